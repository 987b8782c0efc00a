/*
 * Commands on the selected rows of the Source and Target lists, which hold an item's two halves on
 * the same row from row 1 on. CommandList and GetSelectedRange choose the list from the popup
 * menu's source ("S" or "T"), else from focus, and GetSelectedRange writes its choice back to
 * PopupSource. RemoveItems drops rows from both grids and from both file sets, with confirmation,
 * progress and Cancel through s.run.CancelRequested; while it runs, Exit, the sync menu and Start
 * are disabled. Sorting and Select All run with SuppressGridEvents set, then restore it.
 */
#include "ListCommands.h"

#include "ListRows.h"
#include "Session.h"
#include "platform/WindowPort.h"

#include <algorithm>

int CommandList(Session &s)
{
    const int focused = s.port->FocusedList();
    // A popup source other than "S" or "T" gives -1 even when a list has focus.
    if (s.events.PopupSource == u"S" || (s.events.PopupSource.isEmpty() && focused == 0))
        return 0;
    if (s.events.PopupSource == u"T" || (s.events.PopupSource.isEmpty() && focused == 1))
        return 1;
    return -1;
}

SelectedRange GetSelectedRange(Session &s, int icon, const QString &prompt, const QString &title)
{
    const int list = CommandList(s);
    if (list < 0) {
        s.port->MsgBox(prompt, icon, title);
        return {};
    }
    const GridModel &g = list == 0 ? s.lists.SourceGrid : s.lists.TargetGrid;
    // A list with no items (row 0 only) or no selected row gives nothing, without a message.
    if (g.Rows() == 1 || g.RowSel() == 0)
        return {};
    if (s.events.PopupSource.isEmpty())
        s.events.PopupSource = list == 0 ? QStringLiteral("S") : QStringLiteral("T");
    // Row and RowSel can be either end of the selection, so the range is ordered: 7 and 3 give
    // 3..7.
    return {true, std::min(g.Row(), g.RowSel()), std::max(g.Row(), g.RowSel())};
}

void RemoveCommand(Session &s)
{
    // Nothing happens on an empty Source List, or when RowCountsMatch says no.
    if (s.lists.SourceGrid.Rows() <= 1 || s.lists.SourceGrid.RowSel() == 0)
        return;
    if (!s.lists.RowCountsMatch(*s.port))
        return;
    const SelectedRange range = GetSelectedRange(s, Msg::Information, QStringLiteral("Select file item(s) you want to remove."),
                                                 QStringLiteral("Remove item(s)"));
    if (range.found)
        RemoveItems(s, range.first, range.last);
}

namespace {

void removeRow(Session &s, int r)
{
    GridModel &g1 = s.lists.SourceGrid, &g2 = s.lists.TargetGrid;
    // The key leaves the set while row r is still there to give its path.
    s.lists.SourceFiles.Remove(s.lists.SourcePath(r));
    // With one item left (row 0 plus one row), the grid is cut to its first row instead of
    // removing the item.
    if (g1.Rows() < 3)
        g1.SetRows(1);
    else
        g1.RemoveItem(r);
    // The Target List may be shorter, so its row r is removed only if it exists.
    if (r < g2.Rows()) {
        s.lists.TargetFiles.Remove(s.lists.TargetPath(r));
        if (g2.Rows() < 3)
            g2.SetRows(1);
        else
            g2.RemoveItem(r);
    }
}

void disableForRemoval(Session &s)
{
    s.port->SetExitEnabled(false);
    s.port->EnableSyncMenu(false);
    s.EnableStart(false);
    s.port->SetCancelEnabled(true);
}

} // namespace

void RemoveItems(Session &s, int first, int last)
{
    WindowPort &port = *s.port;
    GridModel &g1 = s.lists.SourceGrid, &g2 = s.lists.TargetGrid;
    if (last == -1)
        last = first;
    bool removed = false;
    int selectAfter = 0;

    if (first == last) {
        const int r = first;
        const int answer = port.MsgBox(QStringLiteral("Filename: ") + s.lists.SourcePath(r)
                                           + QStringLiteral("\r\rAre you sure you want to remove selected item ?"),
                                       Msg::Question | Msg::YesNo | Msg::DefaultButton2, QStringLiteral("Remove Item"));
        if (answer == Msg::Yes) {
            disableForRemoval(s);
            // Removing the last row selects the one above it.
            selectAfter = r == g1.Rows() - 1 ? r - 1 : r;
            removeRow(s, r);
            removed = true;
        }
    } else {
        const int answer = port.MsgBox(QStringLiteral("Are you sure you want to remove all selected items ?"),
                                       Msg::Question | Msg::YesNo | Msg::DefaultButton2,
                                       QStringLiteral("Remove item(s)"));
        if (answer == Msg::Yes) {
            disableForRemoval(s);
            // The views hear of the removed block at each yield, not per row.
            const bool redraw1 = g1.Redraw(), redraw2 = g2.Redraw();
            g1.SetRedraw(false);
            g2.SetRedraw(false);
            // Works from the bottom up, so rows not yet removed keep their numbers.
            for (int r = last; r >= first; --r) {
                port.Yield();
                // On Cancel, the rows removed so far stay removed.
                if (s.run.CancelRequested)
                    break;
                removeRow(s, r);
                removed = true;
                // Tracks the row above the last one removed, which is selected at the end.
                selectAfter = r - 1;
                if (g1.Rows() > 1)
                    SelectItemRow(s, r - 1, 0);
                port.SetPercent(100.0 * (r - first + 1) / (last - first + 1));
                port.PLineDrawing();
            }
            g1.SetRedraw(redraw1);
            g2.SetRedraw(redraw2);
            port.SetPercent(0);
        }
    }

    // An emptied Target List with no template path counts as unmodified; otherwise any removal
    // marks the document modified and enables Save.
    if (g2.Rows() <= 1 && s.document.CurrentTemplatePath.isEmpty()) {
        s.document.Modified = false;
    } else if (removed) {
        s.document.Modified = true;
        port.SetSaveEnabled(true);
    }
    // After a cancelled removal, the flag is cleared and Start is enabled, and the function
    // returns before sorting and selecting.
    if (s.run.CancelRequested) {
        s.run.CancelRequested = false;
        s.EnableStart(true);
        return;
    }
    bool select = false;
    // If nothing was removed or the Source List is empty, only the focus goes back to it.
    if (!removed || g1.Rows() <= 1) {
        port.FocusList(0);
    } else {
        if (s.options.SortList)
            SortLists(s);
        select = !s.run.CancelRequested;
    }
    s.run.CancelRequested = false;
    port.SetCancelEnabled(false);
    port.SetExitEnabled(true);
    port.EnableSyncMenu(true);
    s.EnableStart(true);
    // Selected once the lists are out of the loading state, which keeps
    // selections where they are.
    if (select) {
        SelectItemRow(s, selectAfter, 0);
        port.FocusList(0);
    }
}

void CheckCommand(Session &s)
{
    const GridModel &g1 = s.lists.SourceGrid;
    // Acts on the Source List's selection even when the popup came from the Target List.
    if (g1.Rows() <= 1 || g1.RowSel() == 0)
        return;
    if (!s.lists.RowCountsMatch(*s.port))
        return;
    ToggleItemChecks(s, std::min(g1.Row(), g1.RowSel()), std::max(g1.Row(), g1.RowSel()));
}

void SelectAllCommand(Session &s)
{
    GridModel &g1 = s.lists.SourceGrid, &g2 = s.lists.TargetGrid;
    if (g1.Rows() <= 1)
        return;
    if (!s.lists.RowCountsMatch(*s.port))
        return;
    const bool suppress = s.events.SuppressGridEvents;
    s.events.SuppressGridEvents = true;
    // Selects from row 1 across every column in both grids, so row 0 stays out of the selection.
    for (GridModel *g : {&g1, &g2})
        g->SetSelection(1, 0, g->Rows() - 1, g->Cols() - 1);
    // The grid without focus scrolls to the focused grid's top row.
    if (g1.TopRow() != g2.TopRow()) {
        if (s.port->FocusedList() == 1)
            g1.SetTopRow(g2.TopRow());
        else
            g2.SetTopRow(g1.TopRow());
    }
    s.events.SuppressGridEvents = suppress;
}

void SortLists(Session &s)
{
    GridModel &g1 = s.lists.SourceGrid, &g2 = s.lists.TargetGrid;
    // With fewer than three rows there is at most one item, so there is nothing to sort.
    if (g1.Rows() < 3)
        return;
    WindowPort &port = *s.port;
    port.SetStartButtonEnabled(false);
    port.EnableSyncMenu(false);
    port.ShowStatusBox(QStringLiteral("Please wait, sorting Source File List..."));
    // A pending Cancel skips the sort but still goes through the clean-up below.
    if (!s.run.CancelRequested) {
        port.SetCancelEnabled(false);
        const bool suppress = s.events.SuppressGridEvents;
        s.events.SuppressGridEvents = true;
        // Both lists take the Source List's order (source folder, then file
        // name), so an item whose target has another name keeps its halves
        // on one row.
        const int last = g1.Rows() - 1;
        const std::vector<int> order = g1.SortOrder(1, last, SourceCol::Path, SourceCol::File);
        g1.SetSelection(1, SourceCol::Path, last, SourceCol::File);
        g1.ApplyOrder(1, order);
        port.ShowStatusBox(QStringLiteral("Please wait, sorting Target File List..."));
        // The order is computed from the Source List, so the Target List is reordered only when it
        // has as many rows.
        if (g2.Rows() == g1.Rows()) {
            g2.SetSelection(1, TargetCol::SourcePath, last, TargetCol::File);
            g2.ApplyOrder(1, order);
        }
        s.events.SuppressGridEvents = suppress;
    }
    // While closing, the status box stays up and the controls are not enabled again.
    if (s.run.Closing)
        return;
    // Clearing a pending Cancel here also means RemoveItems sees false when it checks the flag
    // after sorting.
    s.run.CancelRequested = false;
    port.SetStartButtonEnabled(true);
    port.HideStatusBox();
    port.EnableSyncMenu(true);
}
