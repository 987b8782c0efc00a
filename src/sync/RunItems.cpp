/*
 * Serves a run's items straight from the window's two lists. Row counts, enabled checks and paths
 * come from the source grid and the session's list helpers. Marks and refreshes go to cells of
 * both grids through the shared status helpers. Row numbers pass through unchanged, so run row r
 * is grid row r.
 */
#include "RunItems.h"

#include "synclist/ItemStatus.h"
#include "synclist/ListRows.h"
#include "synclist/Session.h"

bool ListRunItems::CountsMatch(WindowPort &port)
{
    return s.lists.RowCountsMatch(port);
}

int ListRunItems::LastRow() const
{
    // Rows() also counts row 0, which holds no item, so a grid of 5 rows gives items 1..4.
    return s.lists.SourceGrid.Rows() - 1;
}

int ListRunItems::SelectedRow() const
{
    return s.lists.SourceGrid.RowSel();
}

bool ListRunItems::Enabled(int row) const
{
    // Any picture but the unchecked one counts as enabled.
    return s.lists.SourceGrid.PictureAt(row, SourceCol::Check) != UncheckedPicture();
}

QString ListRunItems::SourcePath(int row) const
{
    return s.lists.SourcePath(row);
}

QString ListRunItems::TargetPath(int row) const
{
    return s.lists.TargetPath(row);
}

void ListRunItems::Select(int row)
{
    SelectItemRow(s, row, 0);
}

void ListRunItems::MarkSourceMissing(int row)
{
    s.lists.SourceGrid.SetTextMatrix(row, SourceCol::Date, MissingWord);
    SetStatusCell(s, 0, row, s.colors.MissingBackColor, s.colors.MissingForeColor);
}

void ListRunItems::MarkConflict(int row)
{
    s.lists.TargetGrid.SetTextMatrix(row, TargetCol::Date, ConflictWord);
    // A conflict concerns both files, so both lists' status cells take the conflict colors; a
    // missing source colors only list 0.
    SetStatusCell(s, 0, row, s.colors.ConflictBackColor, s.colors.ConflictForeColor);
    SetStatusCell(s, 1, row, s.colors.ConflictBackColor, s.colors.ConflictForeColor);
}

void ListRunItems::Refresh(int row, const FileStat *source, const FileStat *target)
{
    UpdateItemStatus(s, row, source, target);
}

void ListRunItems::ShowInStep(int row, const FileStat &source, const FileStat &target)
{
    // Only a row showing a status word or a missing source is read again:
    // an in-step run touches no cell.
    if (s.lists.TargetGrid.TextMatrix(row, TargetCol::Date).startsWith(u'(')
        || s.lists.SourceGrid.TextMatrix(row, SourceCol::Date) == MissingWord)
        UpdateItemStatus(s, row, &source, &target);
}
