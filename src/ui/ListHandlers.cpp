/*
 * Wires both lists of the main window to the session. For each list the constructor connects the
 * model's SelChange and Scroll signals and the view's mouse, key and double-click signals to
 * handlers that receive the list index, and it makes the Source List accept dropped files. The
 * handlers keep the two lists on matching rows and top rows, setting
 * session().events.SuppressGridEvents so a change made to the other list does not bounce back
 * through that list's own signals. A mouse press records header clicks and anchor rows that the
 * matching release then uses to restore the selection, and status text shown on a press is hidden
 * on a later release.
 */
#include "ListHandlers.h"

#include "GridView.h"
#include "MainMenus.h"
#include "MainWindow.h"
#include "QtWindowPort.h"
#include "synclist/AddCommands.h"
#include "synclist/ListRows.h"

#include <QAction>
#include <QCursor>
#include <QDropEvent>
#include <QTimer>
#include <QMenu>

#include <algorithm>

namespace {

// Which list a popup command acts on.
QString popupSourceOf(int list)
{
    // Any list other than the Source List gives "T".
    return list == MainWindow::SourceList ? QStringLiteral("S") : QStringLiteral("T");
}

} // namespace

ListHandlers::ListHandlers(MainWindow &window)
    : m_window(window)
{
    for (int list : {MainWindow::SourceList, MainWindow::TargetList}) {
        GridView *v = window.view(list);
        // While the window reports busy, the view ignores presses and releases entirely.
        v->ignoreMouse = [&window] { return window.isBusy(); };
        // The list index is captured by value, so each connection knows which list raised it.
        connect(&grid(list), &GridModel::SelChange, this, [this, list] { GridSelChange(list); });
        connect(&grid(list), &GridModel::Scroll, this, [this, list] { GridScroll(list); });
        connect(v, &GridView::MouseDown, this,
                [this, list](int b, int s, int x, int y) { GridMouseDown(list, b, s, x, y); });
        connect(v, &GridView::MouseUp, this, [this, list](int b, int s, int x, int y) { GridMouseUp(list, b, s, x, y); });
        connect(v, &GridView::KeyDown, this, [this, list](int k, int s) { GridKeyDown(list, k, s); });
        // The handler's result decides whether the view swallows the key.
        connect(v, &GridView::KeyPress, this, [this, list](int a, bool &consumed) { consumed = GridKeyPress(list, a); });
        connect(v, &GridView::DblClick, this, [this, list] { GridDblClick(list); });
    }
    // Files may be dropped on the Source List.
    GridView *source = window.view(MainWindow::SourceList);
    source->setAcceptDrops(true);
    source->viewport()->setAcceptDrops(true);
    // Drag and drop events of a scroll area arrive at its viewport, so the filter watches the
    // viewport rather than the view.
    source->viewport()->installEventFilter(this);
}

bool ListHandlers::eventFilter(QObject *watched, QEvent *event)
{
    // Events of any other watched object pass on untouched.
    if (watched != m_window.view(MainWindow::SourceList)->viewport())
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *e = static_cast<QDropEvent *>(event);
        // Enter and move only test whether the data yields any path and the window is idle;
        // returning true keeps the view's own drag handling out.
        if (!FileListFromMimeData(e->mimeData(), nullptr).isEmpty() && !m_window.isBusy())
            e->acceptProposedAction();
        else
            e->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        // The paths are read now, while the drop's data exists, and copied into the deferred call.
        const QStringList paths = FileListFromMimeData(e->mimeData(), &session().fs);
        e->acceptProposedAction();
        // The drop ends in the file manager before the files are added.
        QTimer::singleShot(0, this, [this, paths] {
            // The user looks at the file manager: the questions of the add
            // come up over a window in front.
            if (m_window.isMinimized())
                m_window.showNormal();
            m_window.raise();
            m_window.activateWindow();
            AddDroppedFiles(session(), paths);
        });
        return true;
    }
    default:
        return false;
    }
}

Session &ListHandlers::session() const
{
    return m_window.session();
}

GridModel &ListHandlers::grid(int list) const
{
    return m_window.grid(list);
}

// The flag lets GridMouseUp hide the box again.
void ListHandlers::showStatusText(const QString &text)
{
    m_window.port().ShowStatusBox(text);
    StatusBoxShown = true;
}

void ListHandlers::showItemState(int list, int row)
{
    // The states a status cell's colour tells, in the order they are told
    // apart; the Source List shows only the first and the last.
    struct State
    {
        Rgb StatusColors::*colour;
        const char *label;
        bool inSourceList;
    };
    static const State states[] = {{&StatusColors::MissingBackColor, "Missing File: ", true},
                                   {&StatusColors::OlderBackColor, "Older File: ", false},
                                   {&StatusColors::NewerBackColor, "More recent Target File: ", false},
                                   {&StatusColors::DiffSizeBackColor, "Different Size File: ", true}};
    const GridModel &g = grid(list);
    const bool source = list == MainWindow::SourceList;
    // The status cell's back colour is compared with the current colours; the first match wins,
    // and no match shows nothing.
    const Rgb back = g.BackColorAt(row, source ? int(SourceCol::Status) : int(TargetCol::Status));
    for (const State &state : states) {
        // In the Source List, for example, the Older and Newer colours are skipped.
        if ((state.inSourceList || !source) && back == session().colors.*state.colour) {
            showStatusText(QString::fromLatin1(state.label)
                           + g.TextMatrix(row, source ? int(SourceCol::File) : int(TargetCol::File)));
            return;
        }
    }
}

void ListHandlers::synchronizeOnlyThis(int list)
{
    // Tells the triggered menu action which list it acts on.
    session().events.PopupSource = popupSourceOf(list);
    m_window.menus().action(QStringLiteral("mnuOnlyThis2"))->trigger();
}

int ListHandlers::RowFromY(int list, int y) const
{
    const GridModel &g = grid(list);
    // Maps a control y in twips to a row, 0 meaning the header or no row; rows are assumed as tall
    // as the header.
    const int h = g.RowHeight(0);
    const int last = g.Rows() - 1;
    // y inside the header, or a list without data rows, gives 0.
    if (y <= h || last < 1)
        return 0;
    const int cur = g.Row();
    // When the current row holds y, it is returned without any division.
    if (cur != last) {
        if (cur >= 1 && y > g.RowPos(cur) && y < g.RowPos(cur + 1))
            return cur;
        if (y / h > last)
            return last;
    } else {
        // When the current row is the last one, y below it is empty space and gives 0.
        const int top = g.RowPos(cur), bottom = top + g.RowHeight(cur);
        if (y > bottom)
            return 0;
        if (y >= top && y <= bottom)
            return cur;
    }
    // Falls back to dividing by h: with h = 240 and RowPos(1) = 240, y = 600 gives row 2, capped
    // at the last row; when RowPos(1) is not positive, y is first moved by h - RowPos(1).
    const int top1 = g.RowPos(1);
    if (top1 <= 0)
        y = y - top1 + h;
    return std::min(y / h, last);
}

// ---------------------------------------------------------------------------
// List events

void ListHandlers::GridSelChange(int list)
{
    // Re-entry guard: while one list syncs the other, the other's signals return here at once.
    if (session().events.SuppressGridEvents)
        return;
    session().events.SuppressGridEvents = true;
    GridModel &g = grid(list), &other = grid(1 - list);
    m_window.UpdatePathPanel(list);
    // Mirroring needs equal row counts and the mouse over a data row; the stored anchor is where
    // GridMouseUp restores the selection after a header click.
    if (session().lists.SourceGrid.Rows() == session().lists.TargetGrid.Rows() && g.MouseRow() > 0) {
        other.SetSelection(g.Row(), 0, g.RowSel(), other.Cols() - 1);
        (list == MainWindow::SourceList ? SourceAnchorRow : TargetAnchorRow) = g.Row();
    }
    session().events.SuppressGridEvents = false;
}

void ListHandlers::GridScroll(int list)
{
    if (session().events.SuppressGridEvents)
        return;
    session().events.SuppressGridEvents = true;
    GridModel &g = grid(list), &other = grid(1 - list);
    // The Target List's top row is always copied; the Source List's only when the other list has a
    // row after it.
    if (list == MainWindow::TargetList || g.TopRow() + 1 < other.Rows())
        other.SetTopRow(g.TopRow());
    session().events.SuppressGridEvents = false;
}

void ListHandlers::GridMouseDown(int list, int button, int shift, int x, int y)
{
    if (m_window.isBusy())
        return;
    GridModel &g = grid(list);
    const int r = RowFromY(list, y);
    const bool plain = shift == 0;
    const bool left = button == GridView::LeftButton, right = button == GridView::RightButton;
    const bool ctrl = shift == GridView::CtrlMask;
    // Right edges of columns 0 to 2 in twips; the strict comparisons below count a click exactly
    // on an edge as in neither column.
    const int c0 = g.ColWidth(0), c1 = c0 + g.ColWidth(1), c2 = c1 + g.ColWidth(2);

    if (list == MainWindow::SourceList) {
        const bool inCheck = x > c0 && x < c1;
        const bool inStatus = x > c1 && x < c2;
        if (r == 0) {
            if (!(plain && left))
                return;
            // A check header click toggles the checks and puts the anchor on the last row for
            // GridMouseUp to select.
            if (inCheck && g.Rows() > 1) {
                ToggleItemChecks(session(), 1, -1);
                SourceAnchorRow = g.Rows() - 1;
                SourceHeaderClicked = true;
            } else if (inStatus && g.MouseRow() == 0) {
                SourceHeaderClicked = true;
                emit m_window.legendRequested();
            }
            return;
        }
        if (ctrl && left) {
            session().events.PopupSource.clear();
            emit m_window.executeFileRequested();
        } else if (plain && right) {
            // A right press moves the selection only when one row is selected, so a multi-row
            // selection survives for the popup.
            if (g.Row() == g.RowSel())
                SelectItemRow(session(), r, 0);
        } else if (ctrl && right) {
            showStatusText(QStringLiteral("Item  #") + QString::number(g.Row()));
        } else if (plain && left && inCheck) {
            // A checked picture gives false, so the click flips the check.
            SetItemCheck(session(), r, g.PictureAt(r, SourceCol::Check) != CheckedPicture());
        } else if (plain && left && inStatus) {
            showItemState(list, r);
        } else if (plain && left) {
            SelectItemRow(session(), r, 0);
            m_window.UpdatePathPanel(list);
        }
        return;
    }

    // In the Target List the status is column 1, and Ctrl+left acts even on the header.
    const bool inStatus = x > c0 && x < c1;
    if (ctrl && left) {
        session().events.PopupSource.clear();
        emit m_window.executeFileRequested();
        return;
    }
    if (r == 0) {
        if (plain && left && inStatus) {
            TargetHeaderClicked = true;
            emit m_window.legendRequested();
        }
        return;
    }
    if (plain && right) {
        if (g.Row() == g.RowSel())
            SelectItemRow(session(), r, 0);
    } else if (ctrl && right) {
        showStatusText(QStringLiteral("Item  #") + QString::number(g.Row()));
    } else if (plain && left && inStatus) {
        showItemState(list, r);
    } else if (plain && left) {
        SelectItemRow(session(), r, 0);
        m_window.UpdatePathPanel(list);
    }
}

void ListHandlers::GridMouseUp(int list, int button, int shift, int x, int y)
{
    Q_UNUSED(x);
    if (m_window.isBusy())
        return;
    GridModel &g = grid(list), &other = grid(1 - list);
    const bool plain = shift == 0;
    const int r = RowFromY(list, y);
    // A right release on the header opens the columns menu and goes on.
    if (plain && button == GridView::RightButton && r == 0) {
        m_window.menus().columnsPopup(list)->popup(QCursor::pos());
    }
    bool &headerClicked = list == MainWindow::SourceList ? SourceHeaderClicked : TargetHeaderClicked;
    // Re-selects the anchor row a header press stored and scrolls it into view when hidden.
    if (headerClicked) {
        const int anchor = list == MainWindow::SourceList ? SourceAnchorRow : TargetAnchorRow;
        g.SetSelection(anchor, 0, anchor, g.Cols() - 1);
        headerClicked = false;
        if (!g.RowIsVisible(anchor))
            g.SetTopRow(anchor);
    }
    // Lists without data rows and releases on the header end here.
    if (g.Rows() <= 1 || r == 0)
        return;
    if (plain && button == GridView::RightButton) {
        session().events.PopupSource = popupSourceOf(list);
        // The menu opens with the only-this action under the cursor.
        m_window.menus().itemPopup()->popup(QCursor::pos(), m_window.menus().action(QStringLiteral("mnuOnlyThis2")));
    } else if (plain && button == GridView::LeftButton) {
        if (session().lists.SourceGrid.Rows() == session().lists.TargetGrid.Rows()) {
            // The previous guard value is restored rather than false, so a sync already under way
            // stays suppressed.
            const bool suppress = session().events.SuppressGridEvents;
            session().events.SuppressGridEvents = true;
            other.SetTopRow(g.TopRow());
            other.SetSelection(other.Row(), other.Col(), g.RowSel(), other.Cols() - 1);
            session().events.SuppressGridEvents = suppress;
        }
    }
    // Only releases that pass the row checks above hide the box.
    if (StatusBoxShown) {
        m_window.port().HideStatusBox();
        StatusBoxShown = false;
    }
}

void ListHandlers::GridKeyDown(int list, int keyCode, int)
{
    GridModel &g = grid(list), &other = grid(1 - list);
    if (g.Rows() <= 1 || g.RowSel() == 0)
        return;
    // Keyboard moves keep both lists on the same rows.
    if (g.RowSel() < other.Rows()) {
        const bool suppress = session().events.SuppressGridEvents;
        session().events.SuppressGridEvents = true;
        // The other list's start row is clamped to its last row.
        other.SetSelection(std::min(g.Row(), other.Rows() - 1), 0, g.RowSel(), other.Cols() - 1);
        if (other.TopRow() != g.TopRow())
            other.SetTopRow(g.TopRow());
        session().events.SuppressGridEvents = suppress;
    }
    if (keyCode == 112 || keyCode == 93)
        GridMouseUp(list, GridView::RightButton, 0, 0, g.RowPos(g.RowSel()) + g.RowHeight(1) / 2);
}

bool ListHandlers::GridKeyPress(int list, int ascii)
{
    GridModel &g = grid(list);
    if (g.Rows() <= 1 || g.RowSel() == 0)
        return false;
    if (ascii == 32) {
        // Space toggles the checks of the selected rows, whichever end is higher.
        ToggleItemChecks(session(), std::min(g.Row(), g.RowSel()), std::max(g.Row(), g.RowSel()));
    } else if (ascii == 13) {
        const int row = g.RowSel();
        if (session().lists.ItemChecked(row)) {
            // While busy a checked row's Enter is not consumed and nothing moves.
            if (m_window.isBusy())
                return false;
            synchronizeOnlyThis(list);
        }
        // Enter then moves the selection one row down.
        SelectItemRow(session(), row + 1, 0);
    }
    // Any other key is swallowed once a data row is selected.
    return true;
}

void ListHandlers::GridDblClick(int list)
{
    GridModel &g = grid(list);
    // A double click on the Source List's header, or on an unchecked item, does nothing.
    if (g.Rows() <= 1 || g.RowSel() == 0 || (list == MainWindow::SourceList && g.MouseRow() == 0))
        return;
    if (!session().lists.ItemChecked(g.RowSel()))
        return;
    if (m_window.isBusy()) {
        // While busy the about request is raised instead of running the synchronization.
        emit m_window.aboutRequested();
        return;
    }
    synchronizeOnlyThis(list);
}

