/*
 * Keeps the Source and Target lists' selection, scroll position and check pictures in step for one
 * item row; row 0 holds no item. Each change runs under Suppress, which sets SuppressGridEvents
 * for its scope and restores the earlier value, even on an early return. alignTopRows then gives
 * both grids the top row of the focused one: the Target List's when it has focus, the Source
 * List's otherwise.
 */
#include "ListRows.h"

#include "Session.h"
#include "platform/WindowPort.h"

#include <algorithm>

namespace {

// Sets SuppressGridEvents for a scope and restores what it was.
class Suppress
{
public:
    explicit Suppress(Session &s) : m_s(s), m_was(s.events.SuppressGridEvents) { s.events.SuppressGridEvents = true; }
    ~Suppress() { m_s.events.SuppressGridEvents = m_was; }

private:
    Session &m_s;
    bool m_was;
};

void selectRowIn(GridModel &g, int row)
{
    // Drawing is held off while selecting and scrolling, then set back to what it was.
    const bool redraw = g.Redraw();
    g.SetRedraw(false);
    g.SetSelection(row, 0, row, g.Cols() - 1);
    if (!g.RowIsVisible(row))
        g.SetTopRow(row);
    g.SetRedraw(redraw);
}

void alignTopRows(Session &s)
{
    GridModel &g1 = s.lists.SourceGrid, &g2 = s.lists.TargetGrid;
    if (g1.TopRow() == g2.TopRow())
        return;
    Suppress suppress(s);
    if (s.port && s.port->FocusedList() == 1)
        g1.SetTopRow(g2.TopRow());
    else
        g2.SetTopRow(g1.TopRow());
}

} // namespace

void SelectItemRow(Session &s, int row, int scope)
{
    if (row <= 0)
        return;
    // While a list loads without AutoScrollLoading, rows past row 1 are not selected.
    if (s.run.ListLoading && !s.options.AutoScrollLoading && row >= 2)
        return;
    GridModel &g1 = s.lists.SourceGrid, &g2 = s.lists.TargetGrid;
    {
        Suppress suppress(s);
        if (scope != 2) {
            row = std::min(row, g1.Rows() - 1);
            if (row >= 1)
                selectRowIn(g1, row);
        }
        // A row past the Target List's end leaves only the Source List selected and skips
        // alignTopRows.
        if (row < 1 || row > g2.Rows() - 1)
            return;
        selectRowIn(g2, row);
    }
    alignTopRows(s);
}

void RevealItemRow(Session &s, int row)
{
    if (row <= 0)
        return;
    GridModel &g1 = s.lists.SourceGrid, &g2 = s.lists.TargetGrid;
    row = std::min(row, g1.Rows() - 1);
    {
        Suppress suppress(s);
        if (row >= 1 && !g1.RowIsVisible(row))
            g1.SetTopRow(row);
        if (row >= 1 && row <= g2.Rows() - 1 && !g2.RowIsVisible(row))
            g2.SetTopRow(row);
    }
    alignTopRows(s);
}

void SetItemCheck(Session &s, int row, bool checked)
{
    GridModel &g1 = s.lists.SourceGrid;
    if (row < 1 || row >= g1.Rows())
        return;
    const bool redraw = g1.Redraw();
    g1.SetRedraw(false);
    const bool single = g1.Row() == g1.RowSel();
    const int remembered = g1.Row();
    g1.SetPictureAt(row, SourceCol::Check, checked ? CheckedPicture() : UncheckedPicture());
    // A single selected row past row 1 is selected again across all columns, with events
    // suppressed, unless AutoScrollLoading is on.
    if (single && remembered > 1 && !s.options.AutoScrollLoading) {
        Suppress suppress(s);
        g1.SetSelection(remembered, 0, remembered, g1.Cols() - 1);
    }
    SelectItemRow(s, row, 0);
    g1.SetRedraw(redraw);
    // Checks set while a list loads do not mark the document modified.
    if (!s.run.ListLoading) {
        s.document.Modified = true;
        if (s.port)
            s.port->SetSaveEnabled(true);
    }
}

void ToggleItemChecks(Session &s, int first, int last)
{
    GridModel &g1 = s.lists.SourceGrid;
    if (last == -1)
        last = g1.Rows() - 1;
    // Clamped to item rows: with 5 rows, first 0 and last -1 become 1..4.
    first = std::max(first, 1);
    last = std::min(last, g1.Rows() - 1);
    const bool many = last > first;
    const bool redraw = g1.Redraw();
    // Drawing is turned off and the busy cursor shown only for more than one row.
    if (many) {
        if (s.port)
            s.port->SetBusyCursor(true);
        g1.SetRedraw(false);
    }
    for (int r = first; r <= last; ++r)
        g1.SetPictureAt(r, SourceCol::Check,
                        g1.PictureAt(r, SourceCol::Check) == CheckedPicture() ? UncheckedPicture() : CheckedPicture());
    if (many) {
        g1.SetRedraw(redraw);
        if (s.port)
            s.port->SetBusyCursor(false);
    }
    SelectItemRow(s, last, 0);
    // Unlike SetItemCheck, this marks the document modified whether or not a list is loading.
    s.document.Modified = true;
    if (s.port)
        s.port->SetSaveEnabled(true);
}

void SetStatusCell(Session &s, int list, int row, Rgb back, Rgb)
{
    GridModel &g = list == 0 ? s.lists.SourceGrid : s.lists.TargetGrid;
    // Rows outside 1..Rows()-1 are ignored.
    if (row < 1 || row >= g.Rows())
        return;
    // Painted in place: the selection stays where it is.
    g.SetBackColorAt(row, list == 0 ? int(SourceCol::Status) : int(TargetCol::Status), back);
}
