/*
 * Handles the Start button and the range commands by choosing rows and handing them to
 * RunSynchronize. The Start caption holds the run's state: Start begins at row 1, Pause asks the
 * run to cancel and offers Resume, and Resume goes on from the saved row. The range commands find
 * their list through rangeList. The one-item, selected and keep-side commands disable the Start
 * button for the length of their run.
 */
#include "SyncCommands.h"

#include "Synchronize.h"
#include "grid/GridModel.h"
#include "platform/WindowPort.h"
#include "synclist/Session.h"

#include <algorithm>

void StartClick(Session &s)
{
    WindowPort &port = *s.port;
    // Nothing starts, pauses or resumes while the two lists' row counts differ.
    if (!s.lists.RowCountsMatch(port))
        return;
    const QString caption = port.StartCaption();
    if (caption.compare(QStringLiteral("Pause"), Qt::CaseInsensitive) == 0) {
        port.SetStartCaption(QStringLiteral("Resume"));
        port.SetCancelEnabled(false);
        // Pause only sets the cancel flag, which the run reads when it yields. Cancel stays
        // disabled until Resume or Start.
        s.run.CancelRequested = true;
    } else if (caption.compare(QStringLiteral("Start"), Qt::CaseInsensitive) == 0) {
        port.SetStartCaption(QStringLiteral("Pause"));
        RunSynchronize(s, 1, -1);
    } else if (caption.compare(QStringLiteral("Resume"), Qt::CaseInsensitive) == 0) {
        port.SetStartCaption(QStringLiteral("Pause"));
        // Resuming is set before the run restarts from the row it saved.
        s.run.Resuming = true;
        RunSynchronize(s, s.run.ResumeRow, -1);
    }
}

namespace {

// The list a range command works on, or -1 (after the prompt when asked).
int rangeList(Session &s, bool popup, const QString &prompt, const QString &title)
{
    int list = -1;
    if (popup) {
        // "S" picks the source list and "T" the target list. Any other source gives -1 without a
        // prompt.
        list = s.events.PopupSource == u"S" ? 0 : s.events.PopupSource == u"T" ? 1 : -1;
    } else {
        list = s.port->FocusedList();
        if (list < 0)
            s.port->MsgBox(prompt, Msg::Information, title);
    }
    if (list < 0)
        return -1;
    const GridModel &g = list == 0 ? s.lists.SourceGrid : s.lists.TargetGrid;
    // One row means the grid holds only row 0 and no items, and RowSel() 0 means nothing is
    // selected.
    if (g.Rows() == 1 || g.RowSel() == 0)
        return -1;
    return list;
}

const GridModel &gridOf(Session &s, int list)
{
    return list == 0 ? s.lists.SourceGrid : s.lists.TargetGrid;
}

} // namespace

void SynchronizeOnlyThis(Session &s, bool popup)
{
    const int list = rangeList(s, popup, QStringLiteral("Select file item you want to synchronize."),
                               QStringLiteral("Synchronize Item"));
    if (list < 0)
        return;
    const int row = gridOf(s, list).RowSel();
    s.port->SetStartButtonEnabled(false);
    RunSynchronize(s, row, row);
    s.port->SetStartButtonEnabled(true);
}

void SynchronizeThisToLast(Session &s, bool popup)
{
    const int list = rangeList(s, popup, QStringLiteral("Select file item from where you want to synchronize."),
                               QStringLiteral("Synchronize Items"));
    if (list < 0)
        return;
    // The caption becomes Pause, as after Start, so the button can pause this run.
    s.port->SetStartCaption(QStringLiteral("Pause"));
    RunSynchronize(s, gridOf(s, list).RowSel(), -1);
}

void KeepSideOfSelected(Session &s, KeepSide side)
{
    const int list = rangeList(s, true, QStringLiteral("Select file item(s) whose file you want to keep."),
                               side == KeepSide::Source ? QStringLiteral("Keep Source") : QStringLiteral("Keep Target"));
    if (list < 0)
        return;
    const GridModel &g = gridOf(s, list);
    s.port->SetStartButtonEnabled(false);
    // ForcedSide holds only for this run and goes back to Neither afterwards, so later runs decide
    // by the times again.
    s.run.ForcedSide = side;
    // Row and RowSel are the selection's two ends in either order. With Row 7 and RowSel 3, rows
    // 3..7 are run.
    RunSynchronize(s, std::min(g.Row(), g.RowSel()), std::max(g.Row(), g.RowSel()));
    s.run.ForcedSide = KeepSide::Neither;
    s.port->SetStartButtonEnabled(true);
}

void SynchronizeSelected(Session &s, bool popup)
{
    const int list = rangeList(s, popup, QStringLiteral("Select file item(s) you want to synchronize."),
                               QStringLiteral("Synchronize selected items"));
    if (list < 0)
        return;
    const GridModel &g = gridOf(s, list);
    s.port->SetStartButtonEnabled(false);
    RunSynchronize(s, std::min(g.Row(), g.RowSel()), std::max(g.Row(), g.RowSel()));
    s.port->SetStartButtonEnabled(true);
}
