#include "SyncRun.h"

namespace SyncRunning {

Step SyncRun::guarded(const std::function<void()> &step)
{
    for (;;) {
        try {
            step();
            return Step::Done;
        } catch (const CopyInterrupted &) {
            // The program is being ended: the copy was abandoned.
            s.run.CancelRequested = true;
            endRun(false);
            return Step::Stopped;
        } catch (const NumberedError &e) {
            if (!e.reason().isEmpty()) {
                refusal = e;
                return Step::Refused;
            }
            switch (handleFailure(e)) {
            case Failure::Retry: continue;
            case Failure::Skip: return Step::Skipped;
            case Failure::Refuse: return Step::Refused;
            case Failure::Stop: return Step::Stopped;
            }
        }
    }
}

SyncRun::Failure SyncRun::handleFailure(const NumberedError &e)
{
    port.SetPercent(0);
    port.HideStatusBox();
    auto stop = [&](const QString &text, const QString &title) {
        outcome('F', text);
        ask(text, Msg::Critical, title);
        endRun(true);
        return Failure::Stop;
    };
    // A disk full of kept files says how much the trash holds there, and
    // where: only when that disk is short of room for the copy, which may
    // take twice its size while it keeps the file it replaces.
    auto keptNote = [&]() -> QString {
        if (sourcePath.isEmpty() || targetPath.isEmpty())
            return {};
        // A copy back writes the source's side.
        const bool back = SamePath(copyFrom, targetPath);
        const FileSystem::KeptSpace kept =
            s.fs.KeptOnDisk(FileSystem::GetParentFolderName(back ? sourcePath : targetPath));
        const FileStat source = s.fs.stat(back ? targetPath : sourcePath);
        if (kept.bytes <= 0 || kept.free >= 2 * source.size + (qint64(1) << 20))
            return {};
        return QStringLiteral("\r\rReplaced files are kept in the trash on this disk: ") + kept.trash
            + QStringLiteral(" holds ") + FormatBytes(kept.bytes) + QStringLiteral(". Emptying the trash makes room.");
    };
    auto general = [&] {
        return stop(e.description() + (e.number() == NumberedError::DiskFull ? keptNote() : QString()),
                    QStringLiteral("Start"));
    };
    if (sourcePath.isEmpty() || targetPath.isEmpty())
        return general();
    const FileStat source = s.fs.stat(sourcePath);
    if (source.isFile()) {
        measuredSize = source.size;
        try {
            measuredFree = s.fs.FreeSpace(FileSystem::GetParentFolderName(targetPath));
        } catch (const NumberedError &) {
            measuredFree = std::numeric_limits<qint64>::max();
        }
        measured = true;
    } else if (!measured) {
        return general();
    }
    if (measuredSize >= measuredFree)
        return stop(QStringLiteral("Disk full. Can't continue synchronize.") + keptNote(), AppTitle);
    if (e.number() != NumberedError::PermissionDenied
        || QString::compare(lastProtectionRemoved, targetPath, Qt::CaseInsensitive) == 0)
        return general();
    // Only a target marked read-only has protection to remove; any other
    // denial is named for what it is, and the run goes on.
    const FileStat written = s.fs.stat(targetPath);
    if (!written.isFile() || !(written.attributes & FileStat::ReadOnly)) {
        const QString path = e.detail().isEmpty() ? targetPath : e.detail();
        if (SamePath(path, copyFrom))
            refusal = NumberedError::refused(path, QStringLiteral("This user may not read this file: the item is not "
                                                                  "synchronized."));
        else if (s.fs.stat(path).exists)
            refusal = NumberedError::refused(path, QStringLiteral("This user may not write this file: the item is "
                                                                  "not synchronized."));
        else
            refusal = NumberedError::refused(FileSystem::GetParentFolderName(path),
                                             QStringLiteral("This user may not create files in this folder: the "
                                                            "item is not synchronized."));
        return Failure::Refuse;
    }
    const bool yes = s.options.DisablePromptAttributeChange
        || ask(QStringLiteral("The item ''") + targetPath
                           + QStringLiteral("'' has some write protection in file attribute.\r\rDo you want to "
                                            "overwrite with normal file attribute and remove protection?"),
                       Msg::Question | Msg::YesNo, QStringLiteral("Remove file protection"))
            == Msg::Yes;
    if (!yes)
        return Failure::Skip;
    try {
        RemoveWriteProtection(s, targetPath);
    } catch (const NumberedError &) {
        return general();
    }
    lastProtectionRemoved = targetPath;
    return Failure::Retry;
}

QString logLine(int n, const QString &path)
{
    return QString::number(n) + QStringLiteral("> ") + path;
}

void SyncRun::writeLog(const QString &line)
{
    if (!log) {
        // A resumed run goes on with the log its first stretch began.
        log = LogFiles::Open(s.fs, s.log.AppFolder, s.log.ProgramName + QStringLiteral(".log"), logContinues);
        if (!logContinues)
            log->writeLine(QStringLiteral("Files not found in Source List:"));
    }
    log->writeLine(line);
}

// Runs a step on the log of missing sources. Its failure stops the run and
// names the log, not the item at hand.
Step SyncRun::logged(const std::function<void()> &step)
{
    try {
        step();
        return Step::Done;
    } catch (const NumberedError &e) {
        port.SetPercent(0);
        port.HideStatusBox();
        ask((e.detail().isEmpty() ? MissingLogPath(s) : e.detail())
                        + QStringLiteral("\r\rThe log of files not found could not be written: ") + e.description(),
                    Msg::Critical, QStringLiteral("Start"));
        endRun(true);
        return Step::Stopped;
    }
}

// Closes the log; a failure here is a failed log write, not a detail.
void SyncRun::closeLog()
{
    if (!log)
        return;
    std::unique_ptr<TextWriter> closing = std::move(log);
    closing->close();
}

// The status line: the rows passed since Start, the same count as the
// caption's percentage.
void SyncRun::showProgress(RunProgress::State state)
{
    if (!range)
        return;
    RunProgress p;
    p.state = state;
    p.itemsDone = itemsDone;
    p.itemsTotal = itemsTotal;
    p.bytesCopied = tally.BytesCopied;
    p.bytesToCopy = s.run.BytesToCopy;
    p.surveyTotal = surveyTotal;
    p.surveyed = surveyed.load(std::memory_order_relaxed);
    p.surveyBytes = surveyBytes.load(std::memory_order_relaxed);
    p.bytesBefore = bytesBefore;
    p.elapsedMs = runMs() - tally.AskingMs - askingMs;
    port.ShowRunProgress(p);
}

// A question of the run: the status line says that the run waits, and the
// wait does not count as work for the time left.
int SyncRun::ask(const QString &text, int flags, const QString &title)
{
    showProgress(RunProgress::State::Asking);
    const qint64 from = now();
    const int answer = port.MsgBox(text, flags, title);
    askingMs += now() - from;
    showProgress();
    return answer;
}

// Restores the buttons and menus as a run that ended normally does.
void SyncRun::endRun(bool stoppedByError)
{
    stopAhead();
    s.run.LastTally = tally;
    const bool paused = !stoppedByError && s.run.CancelRequested
        && port.StartCaption().compare(QStringLiteral("Resume"), Qt::CaseInsensitive) == 0;
    if (paused) {
        // The item at hand runs again on Resume, unless it was done.
        s.run.ResumeRow = itemCounted ? current + 1 : current;
        itemsDone = s.run.ResumeRow - tally.FirstRow;
        tally.RunMs = runMs();
        tally.AskingMs += askingMs;
        s.run.Paused = tally;
        // Counted from here on by the next stretch.
        startMs = now();
        askingMs = 0;
        showProgress(RunProgress::State::Paused);
    } else {
        port.ShowRunProgress(RunProgress());
    }
    // The records of the pairs left in step so far; a store lost on the way
    // is told of once.
    if (recordLive) {
        recordLive = false;
        s.state->Flush();
        if (!s.state->Available())
            s.SyncStateLost();
    }
    try {
        closeLog();
    } catch (const NumberedError &) {
        // Ending already: the report, which would claim the log, is not shown.
    }
    if (stoppedByError || !s.run.CancelRequested) {
        port.EnableSyncMenu(true);
        port.SetStartCaption(QStringLiteral("Start"));
        port.SetCancelEnabled(false);
        port.SetExitEnabled(true);
        s.run.ResumeRow = 0;
        if (stoppedByError)
            s.run.CancelRequested = false;
        return;
    }
    port.SetExitEnabled(true);
    if (!paused)
        s.run.ResumeRow = 0;
    s.run.CancelRequested = false;
}

// The start of a run; false when it returned early.
bool SyncRun::begin(int &last)
{
    if (!items.CountsMatch(port) || (s.run.ResumeRow == 0 && CheckSaved(s, QStringLiteral("Start")) == Msg::Cancel)) {
        port.SetStartCaption(QStringLiteral("Start"));
        return false;
    }
    const QString caption = port.Caption();
    if (!caption.contains(u'%'))
        port.SetProgressTitle(caption);
    port.SetExitEnabled(false);
    port.EnableSyncMenu(false);
    port.SetCancelEnabled(true);
    if (last == -1)
        last = items.LastRow();
    if (items.SelectedRow() > 0)
        SavedSelectionRow = items.SelectedRow();
    return true;
}

void SyncRun::run(int first, int last)
{
    const bool showReport = ReadMsgBoxResult(s.store);
    m_clock.start();
    startMs = now();
    // Resume goes on with the counts of the run it resumes.
    const bool resuming = std::exchange(s.run.Resuming, false) && s.run.ResumeRow > 0 && first == s.run.ResumeRow;
    if (!begin(last))
        return;
    if (resuming) {
        tally = s.run.Paused;
        logContinues = tally.NotFound > 0;
    } else {
        tally = RunTally();
        tally.FirstRow = first;
    }
    s.run.Paused = RunTally();
    bytesBefore = tally.BytesCopied;
    range = tally.FirstRow < last;
    itemsTotal = last - tally.FirstRow + 1;
    itemsDone = first - tally.FirstRow;
    // Replaced files go to the trash while the run copies (not the
    // template's own backup, saved elsewhere).
    s.fs.setKeepReplaced(s.options.KeepReplacedFiles);
    struct KeepOff
    {
        FileSystem &fs;
        ~KeepOff() { fs.setKeepReplaced(false); }
    } keepOff{s.fs};
    // A file of the template that merely looks like a stale temporary stays.
    // Looked up only when such a name is found, so a scan will do.
    const ListedPathsScope listed(s.fs, [this](const std::function<bool(const QString &)> &visit) {
        for (int row = 1; row <= items.LastRow(); ++row) {
            if (!visit(items.SourcePath(row)) || !visit(items.TargetPath(row)))
                return;
        }
    });
    // Readers ahead from two items on: a few large files gain from copies
    // written ahead as much as many small ones.
    const bool readAhead = last > first && s.fs.statIsThreadSafe();
    // The records of many items are read while their paths are gathered.
    if (s.state && last - first >= 4096)
        s.state->Prefetch();
    bool aside = true;
    if (readAhead) {
        aside = items.ReadableAside();
        if (!aside) {
            // Items that only this thread may read are handed to the readers
            // as a copy of their paths (shared strings, not duplicated); a
            // row that has changed since is read anew when its turn comes.
            aheadPaths.assign(size_t(last - first + 1), {});
            for (int row = first; row <= last; ++row) {
                if (items.Enabled(row)) {
                    aheadPaths[size_t(row - first)] = {items.SourcePath(row), items.TargetPath(row), true};
                    ++surveyTotal;
                }
            }
        } else if (s.run.BytesToCopy < 0) {
            for (int row = first; row <= last; ++row)
                surveyTotal += items.Enabled(row) ? 1 : 0;
        }
    }
    if (s.state) {
        keysFirst = first;
        // The pairs this run looks up, and no others, each at its row's
        // place (a row left out keeps its place with a key of no pair).
        PairKeys keys(size_t(last - first + 1));
        for (int row = first; row <= last; ++row) {
            const size_t place = size_t(row - first);
            if (!aheadPaths.empty()) {
                const AheadPaths &p = aheadPaths[place];
                if (p.enabled)
                    keys.Set(place, p.source, p.target);
            } else if (items.Enabled(row)) {
                keys.Set(place, items.SourcePath(row), items.TargetPath(row));
            }
        }
        s.LoadSyncState(std::move(keys));
    }
    recordLive = s.state && s.state->Available();
    if (readAhead) {
        // The readers also tell what the items ahead will copy, for the
        // time left, when the caller did not work it out. A question may be
        // answered either way: it is taken to copy.
        const bool survey = s.run.BytesToCopy < 0;
        PlanRules rules;
        rules.disableOpposite = s.options.DisableOppositeSynchro;
        rules.askOpposite = !s.options.DisablePromptOppositeSynchro;
        rules.copyBack = true;
        rules.unprotect = true;
        rules.conflicts = s.run.ConflictChoice;
        const bool forwardOnly = s.run.ForcedSide != KeepSide::Target;
        // Close behind the run, so that what was read is fresh when used.
        aheadFirst = first;
        ahead = std::make_unique<StatAhead>(
            s.fs, last - first + 1,
            [this, first, aside](int index, QString &source, QString &target) {
                if (!aside) {
                    const AheadPaths &paths = aheadPaths[size_t(index)];
                    source = paths.source;
                    target = paths.target;
                    return paths.enabled;
                }
                const int row = first + index;
                if (!items.Enabled(row))
                    return false;
                source = items.SourcePath(row);
                target = items.TargetPath(row);
                return true;
            },
            2048, StatAhead::ReadersForIdleCaller(),
            [this, survey, rules, forwardOnly](int index, const QString &source, const QString &target,
                                               const FileStat &src, const FileStat &tgt) {
                const PairState *r = s.state ? s.state->Find(source, target, index) : nullptr;
                if (survey) {
                    // For the estimate only: no folder is looked at, no bytes read.
                    PairFacts facts;
                    facts.record = r;
                    facts.source = src;
                    facts.target = tgt;
                    facts.conflictChoice = rules.conflicts;
                    facts.oppositeDisabled = rules.disableOpposite;
                    const PlannedAction plan = PlanItem(source, target, src, tgt, DecidePair(facts), rules);
                    if (plan.copies())
                        surveyBytes.fetch_add(plan.bytes, std::memory_order_relaxed);
                    surveyed.fetch_add(1, std::memory_order_relaxed);
                }
                // A source newer than its target, or one without a target,
                // is most likely copied: the file system may write it ahead.
                if (!forwardOnly || !src.isFile() || src.torn || (tgt.exists && !tgt.isFile()))
                    return;
                // A recorded pair whose target moved to another file system
                // (a disk not mounted?) or changed on both sides is the run's
                // to judge first: nothing is written beside it before. A
                // target gone since is written ahead only into its folder on
                // the file system it was recorded on, not onto an empty
                // mount point.
                // A source unchanged since the record is not copied forward
                // either, whatever the times say (at most its bytes are read).
                if (r && tgt.exists) {
                    const bool sourceChanged = SideChanged(r->source, src);
                    if (!SameVolume(r->target, tgt) || (sourceChanged && SideChanged(r->target, tgt))
                        || (!sourceChanged && SameVolume(r->source, src)))
                        return;
                }
                if (r && !tgt.exists) {
                    const FileStat folder = s.fs.stat(FileSystem::GetParentFolderName(target));
                    if (!folder.exists || !folder.isDir || !SameVolume(r->target, folder))
                        return;
                }
                const qint64 newer = tgt.exists ? ModifiedAheadNs(src, tgt) : 0;
                if (!tgt.exists || newer > TimeToleranceNs || (newer >= -TimeToleranceNs && src.size != tgt.size))
                    s.fs.offerCopy(index, source, target, src.size);
            });
    }
    // Whatever was written ahead and not used goes when the run ends, after
    // the readers that offer it.
    struct AheadEnd
    {
        SyncRun &run;
        ~AheadEnd() { run.stopAhead(); }
    } aheadEnd{*this};
    // The window asks for the selection put off before it paints or asks.
    struct Deferred
    {
        SyncRun &run;
        explicit Deferred(SyncRun &r) : run(r) { run.port.ShowDeferred = [&r] { r.selectPending(); }; }
        ~Deferred() { run.port.ShowDeferred = nullptr; }
    } deferred{*this};
    // The rows a run changes reach the views a few times a second, not a
    // signal a cell: the views paint them again then anyway.
    struct Quiet
    {
        GridModel &g1, &g2;
        const bool redraw1 = g1.Redraw(), redraw2 = g2.Redraw();
        Quiet(GridModel &a, GridModel &b) : g1(a), g2(b)
        {
            g1.SetRedraw(false);
            g2.SetRedraw(false);
        }
        ~Quiet()
        {
            g1.SetRedraw(redraw1);
            g2.SetRedraw(redraw2);
        }
    };
    std::optional<Quiet> quiet;
    if (range)
        quiet.emplace(s.lists.SourceGrid, s.lists.TargetGrid);
    // A resumed run's line goes from "paused" to work at once.
    if (resuming)
        showProgress();
    for (int i = first; i <= last; ++i) {
        current = i;
        itemCounted = false;
        if (yieldStops())
            break;
        if (items.Enabled(i)) {
            if (range) {
                // The run moves the selection to each item as the window
                // shows it: when it paints, takes a click or asks.
                pendingSelection = i;
                if (port.EventsDue())
                    selectPending();
                if (yieldStops())
                    break;
            }
            const Next next = item(i);
            if (next == Next::Stop)
                return;
            if (next == Next::LeaveLoop)
                break;
        }
        if (range) {
            // Over the whole run since Start, resumed or not.
            itemsDone = i - tally.FirstRow + 1;
            port.SetPercent(100.0 * itemsDone / itemsTotal);
            port.PLineDrawing();
            showProgress();
        }
    }
    selectPending();
    quiet.reset();
    afterLoop(last, showReport);
}


void SyncRun::afterLoop(int last, bool showReport)
{
    stopAhead();
    if (s.run.CancelRequested && port.StartCaption().compare(QStringLiteral("Resume"), Qt::CaseInsensitive) != 0
        && SavedSelectionRow >= 2)
        items.Select(SavedSelectionRow);
    port.SetPercent(0);
    port.HideStatusBox();
    // The log is complete before the report says it was made.
    if (logged([&] { closeLog(); }) == Step::Stopped)
        return;
    // A resumed run reports from Start: its first row is the run's.
    if (!s.run.CancelRequested && tally.FirstRow != last && showReport) {
        const RunTally &t = tally;
        QLocale locale;
        locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
        QString report = AppTitle + QStringLiteral(" Report:\r\rTotal number files:  ")
            + locale.toString(qlonglong(t.Added) + t.Unchanged + t.Updated) + QStringLiteral("\r\r")
            + QString::number(t.Unchanged) + QStringLiteral("  files not changed, skipped;\r")
            + QString::number(t.Updated) + QStringLiteral("  files changed, updated;\r") + QString::number(t.Added)
            + QStringLiteral("  files new entry, added");
        if (t.NotFound >= 1)
            report += QStringLiteral(";\r") + QString::number(t.NotFound)
                + QStringLiteral("  files not found, skipped (created log file)");
        if (t.Conflicts >= 1)
            report += QStringLiteral(";\r") + QString::number(t.Conflicts)
                + (t.Conflicts == 1 ? QStringLiteral("  conflict left alone") : QStringLiteral("  conflicts left alone"));
        if (t.Refused >= 1)
            report += QStringLiteral(";\r") + QString::number(t.Refused)
                + QStringLiteral("  files refused, not synchronized");
        report += u'.';
        report += QStringLiteral("\r\rTime taken:  ") + FormatDuration(runMs()) + u'.';
        port.MsgBox(report, Msg::Information, QStringLiteral("Synchronize"));
    }
    endRun(false);
}

} // namespace SyncRunning

using namespace SyncRunning;

QString MissingLogPath(const Session &s)
{
    return s.log.AppFolder + s.log.ProgramName + QStringLiteral(".log");
}

QString FallbackMissingLogPath(const Session &s)
{
    return LogFiles::StateFolder() + s.log.ProgramName + QStringLiteral(".log");
}

void RunSynchronize(Session &s, int first, int last)
{
    ListRunItems items(s);
    RunSynchronize(s, items, first, last);
}

void RunSynchronize(Session &s, RunItems &items, int first, int last)
{
    struct Running
    {
        bool &on;
        const bool was = std::exchange(on, true);
        ~Running() { on = was; }
    } running{s.run.Running};
    SyncRun(s, items).run(first, last);
}
