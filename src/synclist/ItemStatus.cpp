/*
 * Works out each item's status from the stats of its source and target files, with the pair's sync
 * record when a state store is open, and shows it as the target row's date or word and as both
 * rows' cell colours. applyStatus is the one painter used by UpdateItemStatus for a single row,
 * whose stats may already be known, and by RefreshItems for a range of rows, whose stats it reads
 * fresh. RefreshItems loads only the records of its rows before comparing, and it turns the exit,
 * start and sync controls off during the pass and back on after it.
 */
#include "ItemStatus.h"

#include "ListRows.h"
#include "Session.h"
#include "files/NumberedError.h"
#include "platform/WindowPort.h"
#include "ListCommands.h"
#include "PairDecision.h"

// The order of the checks matters. A missing target gives Missing even when the source is missing
// too, and a missing source with a target present gives Newer. A time difference beyond
// TimeToleranceNs either way decides by time; within it, equal sizes give InStep and unequal sizes
// give ChangedSize.
ItemStatus CompareItem(const FileStat &source, const FileStat &target)
{
    if (!target.isFile())
        return ItemStatus::Missing;
    if (!source.isFile())
        return ItemStatus::Newer;
    const qint64 diff = ModifiedAheadNs(source, target);
    if (diff > TimeToleranceNs)
        return ItemStatus::Older;
    if (diff < -TimeToleranceNs)
        return ItemStatus::Newer;
    return source.size == target.size ? ItemStatus::InStep : ItemStatus::ChangedSize;
}

ItemStatus CompareItem(FileSystem &fs, const SyncState *state, const QString &sourcePath, const FileStat &source,
                       const QString &targetPath, const FileStat &target, qsizetype hint)
{
    PairFacts facts;
    facts.source = source;
    facts.target = target;
    if (state) {
        facts.record = state->ForTargetDisk(state->Find(sourcePath, targetPath, hint), sourcePath, targetPath, target);
        facts.readFolders(fs, sourcePath, targetPath);
    }
    return DecidePairOnDisk(facts, fs, sourcePath, targetPath).status;
}

// InStep has no word, because both callers show the target's date instead.
QString StatusWord(ItemStatus status)
{
    switch (status) {
    case ItemStatus::Missing: return MissingWord;
    case ItemStatus::Older: return QStringLiteral("(older)");
    case ItemStatus::Newer: return QStringLiteral("(newer)");
    case ItemStatus::ChangedSize: return QStringLiteral("(changed size)");
    case ItemStatus::Conflict: return ConflictWord;
    case ItemStatus::DiskMissing: return DiskMissingWord;
    case ItemStatus::InStep: break;
    }
    return {};
}

// Index 1 is the target list's normal colour, matching column 1 in the SetStatusCell calls;
// SetSourceStatusCell uses index 0 for column 0.
Rgb StatusBackColor(const StatusColors &c, ItemStatus status)
{
    switch (status) {
    case ItemStatus::Missing:
    case ItemStatus::DiskMissing: return c.MissingBackColor;
    case ItemStatus::Older: return c.OlderBackColor;
    case ItemStatus::Newer: return c.NewerBackColor;
    case ItemStatus::ChangedSize: return c.DiffSizeBackColor;
    case ItemStatus::Conflict: return c.ConflictBackColor;
    case ItemStatus::InStep: break;
    }
    return c.NormalBackColor[1];
}

Rgb StatusForeColor(const StatusColors &c, ItemStatus status)
{
    switch (status) {
    case ItemStatus::Missing:
    case ItemStatus::DiskMissing: return c.MissingForeColor;
    case ItemStatus::Older: return c.OlderForeColor;
    case ItemStatus::Newer: return c.NewerForeColor;
    case ItemStatus::ChangedSize: return c.DiffSizeForeColor;
    case ItemStatus::Conflict: return c.ConflictForeColor;
    case ItemStatus::InStep: break;
    }
    return c.NormalForeColor[1];
}

// A missing source wins over a conflict. Any other status repaints the normal colours, which
// clears an earlier mark.
void SetSourceStatusCell(Session &s, int row, bool sourceExists, ItemStatus status)
{
    const StatusColors &c = s.colors;
    if (!sourceExists)
        SetStatusCell(s, 0, row, c.MissingBackColor, c.MissingForeColor);
    else if (status == ItemStatus::Conflict)
        SetStatusCell(s, 0, row, c.ConflictBackColor, c.ConflictForeColor);
    else
        SetStatusCell(s, 0, row, c.NormalBackColor[0], c.NormalForeColor[0]);
}

namespace {

// A null stat is read from disk now. Both cells are always painted, unlike a newly built row,
// where only problems are painted.
void applyStatus(Session &s, int row, const FileStat *knownSource, const FileStat *knownTarget)
{
    GridModel &g1 = s.lists.SourceGrid, &g2 = s.lists.TargetGrid;
    const StatusColors &c = s.colors;
    const FileStat source = knownSource ? *knownSource : s.fs.stat(s.lists.SourcePath(row));
    g1.SetTextMatrix(row, SourceCol::Date, source.isFile() ? DateText(source.mtimeSec) : MissingWord);
    const FileStat target = knownTarget ? *knownTarget : s.fs.stat(s.lists.TargetPath(row));
    const ItemStatus status = CompareItem(s.fs, s.state, s.lists.SourcePath(row), source, s.lists.TargetPath(row), target);
    SetSourceStatusCell(s, row, source.isFile(), status);
    g2.SetTextMatrix(row, TargetCol::Date, status == ItemStatus::InStep ? DateText(target.mtimeSec) : StatusWord(status));
    SetStatusCell(s, 1, row, StatusBackColor(c, status), StatusForeColor(c, status));
}

} // namespace

void UpdateItemStatus(Session &s, int row, const FileStat *source, const FileStat *target)
{
    // When the two grids' row counts differ, nothing is painted.
    if (!s.lists.RowCountsMatch(*s.port))
        return;
    applyStatus(s, row, source, target);
}

void RefreshItems(Session &s, int first, int last, bool keepCancelDisabled)
{
    WindowPort &port = *s.port;
    if (!s.lists.RowCountsMatch(port))
        return;
    port.SetExitEnabled(false);
    s.EnableStart(false);
    port.EnableSyncMenu(false);
    if (!keepCancelDisabled)
        port.SetCancelEnabled(true);
    // A `last` of -1 means the single row `first`.
    if (last == -1)
        last = first;
    // Only a range of more than one row scrolls to each row and shows progress.
    const bool many = last > first;
    // The records as they are now: a run since, here or by corvel-sync,
    // renewed them.
    if (s.state) {
        s.state->Flush();
        // The keys are indexed from `first`: rows 3 to 5 give 3 keys at indices 0 to 2.
        PairKeys keys(size_t(last - first + 1));
        for (int row = first; row <= last; ++row)
            keys.Set(size_t(row - first), s.lists.SourcePath(row), s.lists.TargetPath(row));
        s.LoadSyncState(std::move(keys));
    }
    try {
        for (int row = first; row <= last; ++row) {
            port.Yield();
            if (s.run.CancelRequested)
                break;
            if (many) {
                RevealItemRow(s, row);
                port.Yield();
                if (s.run.CancelRequested)
                    break;
            }
            applyStatus(s, row, nullptr, nullptr);
            if (many) {
                port.SetPercent(100.0 * (row - first + 1) / (last - first + 1));
                port.PLineDrawing();
            }
        }
    } catch (const NumberedError &e) {
        // A file that could not be examined ends the pass with its message.
        port.MsgBox(e.description(), Msg::Exclamation, QStringLiteral("Refresh item(s)"));
    }
    port.SetPercent(0);
    // A cancel ends only this pass. The flag is cleared so the next command starts without it.
    if (s.run.CancelRequested)
        s.run.CancelRequested = false;
    port.SetExitEnabled(true);
    port.SetCancelEnabled(false);
    port.EnableSyncMenu(true);
    s.EnableStart(true);
}

void RefreshCommand(Session &s)
{
    const SelectedRange range = GetSelectedRange(s, Msg::Information, QStringLiteral("Select file item(s) you want to refresh."),
                                                 QStringLiteral("Refresh item(s)"));
    // When no rows are selected, nothing is refreshed.
    if (range.found)
        RefreshItems(s, range.first, range.last, false);
}
