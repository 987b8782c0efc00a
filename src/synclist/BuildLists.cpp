#include "BuildLists.h"

#include "Discovery.h"

#include "ItemStatus.h"
#include "ListRows.h"
#include "Session.h"
#include "files/NumberedError.h"
#include "files/StatAhead.h"
#include "record/SyncState.h"
#include "platform/WindowPort.h"
#include "ListCommands.h"
#include "SplitFiles.h"

#include <optional>

namespace {

const QString CheckingText = QStringLiteral("Please wait, checking file...    ");

// Appends a row to a list; false when the grid is full.
bool append(GridModel &g, const GridModel::RowCells &text)
{
    try {
        g.AddItem(text);
        return true;
    } catch (const NumberedError &e) {
        if (e.number() != NumberedError::OutOfMemory)
            throw;
        return false;
    }
}

} // namespace

bool BuildListsFromTemplate(Session &s)
{
    WindowPort &port = *s.port;
    SyncLists &lists = s.lists;
    GridModel &g1 = lists.SourceGrid, &g2 = lists.TargetGrid;
    const StatusColors &c = s.colors;
    const int count = int(lists.ItemSource.size());
    const QString ofCount = QStringLiteral(" of ") + QString::number(count);
    int done = 0;
    if (s.state) {
        // Only this template's pairs: the store may hold many others'.
        PairKeys keys(size_t(lists.ItemSource.size()));
        for (qsizetype i = 0; i < lists.ItemSource.size(); ++i)
            keys.Set(size_t(i), lists.ItemSource.view(i), lists.ItemTarget.view(i));
        s.LoadSyncState(std::move(keys));
    }

    // The views hear of new rows at each yield, not per row.
    g1.Reserve(count);
    g2.Reserve(count);
    const bool redraw1 = g1.Redraw(), redraw2 = g2.Redraw();
    g1.SetRedraw(false);
    g2.SetRedraw(false);
    auto restoreRedraw = [&] {
        g1.SetRedraw(redraw1);
        g2.SetRedraw(redraw2);
    };

    // A window keeps the stats of a few thousand items, not of all of them;
    // the rows are built faster than one reader reads.
    std::optional<StatAhead> ahead(
        std::in_place, s.fs, count,
        [&lists](int i, QString &source, QString &target) {
            source = lists.ItemSource[i];
            target = lists.ItemTarget[i];
            return true;
        },
        2048, StatAhead::ReadersForIdleCaller());
    Discovery discovery(s);
    try {
        QString sourceFolder, targetFolder;
        for (int i = 0; i < count; ++i) {
            port.Yield();
            if (s.run.CancelRequested)
                break;
            const QString source = lists.ItemSource[i];
            if (discovery.active())
                discovery.beforeItem(source);
            port.Yield();
            if (s.run.CancelRequested)
                break;

            const QString target = lists.ItemTarget[i];
            if (s.split.Active) {
                NextSplitItem(s);
                WriteSplitItem(s, source, target);
                continue;
            }

            // The grids keep each folder's text once, whatever the order.
            sourceFolder = FolderOf(source);
            targetFolder = FolderOf(target);

            const auto [src, tgt] = ahead->get(i);
            // The readers are past item i: the paths before it can go, and
            // the rows take up the room they leave.
            lists.ItemSource.dropBefore(i);
            lists.ItemTarget.dropBefore(i);
            const QString sourceText = src.isFile() ? DateText(src.mtimeSec) : MissingWord;
            if (!append(g1, SourceRowText(sourceFolder, FileSystem::GetFileName(source), sourceText))) {
                EnterSplitMode(s);
                WriteSplitItem(s, source, target);
                continue;
            }
            const int row = g1.Rows() - 1;
            SetItemCheck(s, row, lists.ItemEnabled[i]);

            const ItemStatus status = CompareItem(s.fs, s.state, source, src, target, tgt, i);
            // A new row is plain: only a missing source or a conflict is painted.
            if (!src.isFile() || status == ItemStatus::Conflict)
                SetSourceStatusCell(s, row, src.isFile(), status);
            const QString targetText = status == ItemStatus::InStep ? DateText(tgt.mtimeSec) : StatusWord(status);
            if (!append(g2, TargetRowText(targetFolder, sourceFolder, FileSystem::GetFileName(target), targetText)))
                throw NumberedError(NumberedError::OutOfMemory, target);
            if (status != ItemStatus::InStep)
                SetStatusCell(s, 1, row, StatusBackColor(c, status), StatusForeColor(c, status));

            lists.FolderTargets.AddIfAbsent(sourceFolder, targetFolder);
            SelectItemRow(s, row, 2);

            ++done;
            port.SetPercent(100.0 * done / count);
            port.PLineDrawing();
            port.ShowStatusBox(CheckingText + QString::number(done) + ofCount);
        }
    } catch (const NumberedError &e) {
        ahead.reset();
        restoreRedraw();
        port.SetPercent(0);
        port.HideStatusBox();
        port.MsgBox(e.description(), Msg::Information, QStringLiteral("Open"));
        return false;
    }
    ahead.reset(); // the reader stops before the arrays go
    restoreRedraw();
    // The rows are the record of the items now.
    lists.ClearItemArrays();

    if (s.run.CancelRequested)
        return !s.run.Closing;
    if (discovery.active() && !discovery.finish())
        return !s.run.Closing;
    port.SetPercent(0);
    if (s.options.SortList) {
        SortLists(s);
        if (s.run.CancelRequested)
            return !s.run.Closing;
    }
    if (g1.Rows() < 2)
        return true;
    g1.SetTopRow(g1.Rows() - 1);
    g2.SetTopRow(g1.TopRow());
    return true;
}
