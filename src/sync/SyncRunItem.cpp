#include "SyncRun.h"

namespace SyncRunning {

// One enabled item: the outline of the cases.
Next SyncRun::item(int i)
{
    sourcePath = items.SourcePath(i);
    targetPath = items.TargetPath(i);
    copyFrom.clear();
    itemRefused = false;
    decidedAgain = false;
    recorded = s.state ? s.state->Find(sourcePath, targetPath, i - keysFirst) : nullptr;
    // "/" or an empty cell names no file: nothing may be written elsewhere.
    for (const QString &path : {sourcePath, targetPath}) {
        if (FileSystem::GetFileName(path).isEmpty() || path.endsWith(u'/'))
            return refuse(path.isEmpty() ? QStringLiteral("(empty path)") : path, FileSystem::NoNameReason());
    }
    if (QString::compare(sourcePath, targetPath, Qt::CaseInsensitive) == 0)
        return pairedWithItself();
    // What was read ahead holds unless this run wrote one of the files since.
    FileStat src, tgt;
    knownTarget.reset();
    if (ahead)
        std::tie(src, tgt) = ahead->get(i - aheadFirst);
    if (ahead && readAheadHolds(i) && !writtenPaths.contains(sourcePath) && !writtenPaths.contains(targetPath))
        knownTarget = tgt;
    else
        src = s.fs.stat(sourcePath);
    return decided(src);
}

Next SyncRun::pairedWithItself()
{
    outcome('I', QStringLiteral("Cannot copy a file to itself."));
    if (passOver() == Next::Stop)
        return Next::Stop;
    return ask(QStringLiteral("Cannot copy a file to itself."), Msg::Critical | Msg::OKCancel,
                       QStringLiteral("Synchronize"))
            == Msg::Cancel
        ? Next::LeaveLoop
        : Next::Go;
}

// The item is not synchronized: say which path and why; Cancel leaves the
// loop. It counts as passed over.
Next SyncRun::refuse(const QString &path, const QString &reason)
{
    itemRefused = true;
    outcome('X', path + QStringLiteral(": ") + reason);
    if (passOver() == Next::Stop)
        return Next::Stop;
    return ask(path + QStringLiteral("\r\r") + reason, Msg::Critical | Msg::OKCancel,
                       QStringLiteral("Synchronize"))
            == Msg::Cancel
        ? Next::LeaveLoop
        : Next::Go;
}

// An item passed over is counted, and its row shows the state its files
// are in, not the state an earlier run left.
Next SyncRun::passOver()
{
    ++tally.Refused;
    itemCounted = true;
    return guarded([&] { items.Refresh(current, nullptr, nullptr); }) == Step::Stopped ? Next::Stop : Next::Go;
}

// The pair's decision (see DecidePair), then what it asks for.
Next SyncRun::decided(const FileStat &readSource)
{
    PairFacts facts;
    facts.source = readSource;
    facts.target = targetStat();
    if (s.state)
        recorded = s.state->ForTargetDisk(recorded, sourcePath, targetPath, facts.target);
    facts.record = recorded;
    facts.forced = s.run.ForcedSide;
    facts.conflictChoice = s.run.ConflictChoice;
    facts.oppositeDisabled = s.options.DisableOppositeSynchro;
    facts.readFolders(s.fs, sourcePath, targetPath);
    PairDecision d = DecidePairOnDisk(facts, s.fs, sourcePath, targetPath);
    // What was read ahead may be seconds old: a copy is decided on the files
    // as they are just before it, so an edit made meanwhile is never
    // overwritten unseen.
    if (knownTarget && Writes(d.action)) {
        const FileStat source = s.fs.stat(sourcePath), target = s.fs.stat(targetPath);
        if (!SameFile(source, facts.source) || !SameFile(target, facts.target)) {
            knownTarget.reset();
            facts.source = source;
            facts.target = target;
            facts.readFolders(s.fs, sourcePath, targetPath);
            facts.sameBytes.reset();
            facts.sameBytesHash = 0;
            facts.sourceHash.reset();
            facts.targetHash.reset();
            d = DecidePairOnDisk(facts, s.fs, sourcePath, targetPath);
        }
    }
    if (s.run.ItemDecided)
        s.run.ItemDecided(current, facts, d);
    const FileStat &src = facts.source;
    const FileStat &tgt = facts.target;
    switch (d.action) {
    case PairAction::Refuse:
        return refuse(d.sourceSide ? sourcePath : targetPath, d.refusal());
    case PairAction::MissingDisk:
        return missingDisk(d.sourceSide ? sourcePath : targetPath);
    case PairAction::SourceMissing:
        return sourceNotFound();
    case PairAction::Restore:
        return restoreOrMissing(tgt, true);
    case PairAction::Add: {
        const Next next = ensureFolder(targetPath);
        if (next != Next::Go)
            return next;
        if (statusAndYield(QStringLiteral("Adding New File:  "), targetPath) == Next::Stop)
            return Next::Stop;
        return copyItem(sourcePath, targetPath, src, tally.Added);
    }
    case PairAction::Update: {
        // U and S: the source is newer, or of another size at the same time.
        const QString text =
            d.reason == PairReason::OtherSize ? QStringLiteral("Changed size, updating File:  ") : UpdatingText;
        if (statusAndYield(text, targetPath) == Next::Stop)
            return Next::Stop;
        return copyItem(sourcePath, targetPath, src, tally.Updated);
    }
    case PairAction::TargetNewer:
        return targetNewer(src, tgt);
    case PairAction::KeepTarget:
        // Keep Target with the source missing makes it anew, unasked.
        if (!src.isFile())
            return restoreOrMissing(tgt, false);
        [[fallthrough]];
    case PairAction::KeepSource: {
        const bool source = d.action == PairAction::KeepSource;
        if (statusAndYield(UpdatingText, source ? targetPath : sourcePath) == Next::Stop)
            return Next::Stop;
        return source ? copyItem(sourcePath, targetPath, src, tally.Updated)
                      : copyItem(targetPath, sourcePath, tgt, tally.Updated);
    }
    case PairAction::SameEdit:
        return sameEdit(src, tgt, facts.sameBytesHash);
    case PairAction::Conflict:
        ++tally.Conflicts;
        itemCounted = true;
        items.MarkConflict(current);
        outcome('C', QStringLiteral("both changed since the last synchronization, left as they are"));
        return Next::Go;
    case PairAction::Skip:
    case PairAction::CompareBytes: // settled by the bytes read
    case PairAction::HashBytes:
        break;
    }
    // K: in step.
    status(QStringLiteral("Skiping, File not changed:  "), targetPath);
    ++tally.Unchanged;
    itemCounted = true;
    // In step by the tolerance alone is no proof the bytes agree: a pair
    // is first recorded so only when they do (a copy keeps the time exact,
    // so this reads only pairs a copy did not make).
    quint64 hash = d.asRecorded && recorded ? recorded->hash : facts.sameBytesHash;
    if (d.asRecorded || d.reason != PairReason::InStep || SameTimes(src, tgt)
        || (src.isFile() && tgt.isFile() && s.fs.SameContent(sourcePath, targetPath, &hash)))
        record(src, tgt, hash);
    items.ShowInStep(current, src, tgt);
    outcome('K');
    return Next::Go;
}

// R, unless No leaves the source missing (M).
Next SyncRun::restoreOrMissing(const FileStat &tgt, bool askFirst)
{
    const Next next = restoreSource(tgt, askFirst);
    if (next != Next::Go || itemRefused)
        return next;
    if (s.fs.stat(sourcePath).isFile())
        return Next::Go;
    return sourceNotFound();
}

// R: copy the target back over the missing source. No leaves the source
// missing (M follows); Cancel leaves the loop.
Next SyncRun::restoreSource(const FileStat &tgt, bool askFirst)
{
    if (statusAndYield(UpdatingText, targetPath) == Next::Stop)
        return Next::Stop;
    if (askFirst && !s.options.DisablePromptOppositeSynchro) {
        const int answer = ask(QStringLiteral("Target File appears newer (i.e. more recent) than Source File because\r"
                                              "the source does not exist. If you choose NO, the final file will "
                                              "still be missing.\r\rAllow opposite update, from Target to Source?"),
                               Msg::Exclamation | Msg::YesNoCancel, QStringLiteral("Target Newer"));
        if (answer == Msg::Cancel)
            return Next::LeaveLoop;
        if (answer != Msg::Yes)
            return Next::Go;
    }
    const Next next = ensureFolder(sourcePath);
    if (next != Next::Go)
        return next;
    return copyItem(targetPath, sourcePath, tgt, tally.Updated);
}

// M: the source is missing; mark it and log it.
Next SyncRun::sourceNotFound()
{
    items.MarkSourceMissing(current);
    ++tally.NotFound;
    itemCounted = true;
    if (logged([&] { writeLog(logLine(tally.NotFound, sourcePath)); }) == Step::Stopped)
        return Next::Stop;
    outcome('M');
    return statusAndYield(QStringLiteral("Skiping, File not found:  "), sourcePath);
}

// Both sides were changed to the same bytes: nothing to copy. The target
// takes the source's time, so the pair reads in step.
Next SyncRun::sameEdit(const FileStat &src, const FileStat &tgt, quint64 hash)
{
    FileStat touched = tgt;
    const Step step = guarded([&] { s.fs.SetModifiedTime(targetPath, src.mtimeSec, src.mtimeNsec); });
    if (step == Step::Stopped)
        return Next::Stop;
    if (step == Step::Done) {
        touched.mtimeSec = src.mtimeSec;
        touched.mtimeNsec = src.mtimeNsec;
        record(src, touched, hash);
        ++tally.Unchanged;
        itemCounted = true;
        outcome('K');
    }
    if (guarded([&] { items.Refresh(current, &src, step == Step::Done ? &touched : nullptr); }) == Step::Stopped)
        return Next::Stop;
    return Next::Go;
}

Next SyncRun::missingDisk(const QString &path)
{
    const QString folder = FileSystem::GetParentFolderName(path);
    const bool source = path == sourcePath;
    const QString text = folder
        + QStringLiteral(" is missing since the last synchronization \u2014 is its disk mounted? Mount it and "
                         "synchronize again; to make the folder where it was instead, choose %1 for the item.")
              .arg(source ? QStringLiteral("Keep Target") : QStringLiteral("Keep Source"));
    itemRefused = true;
    outcome('X', text);
    if (passOver() == Next::Stop)
        return Next::Stop;
    // Once per folder; its other items are passed over quietly.
    if (missingFolders.contains(folder))
        return Next::Go;
    missingFolders.insert(folder);
    return ask(text, Msg::Critical | Msg::OKCancel, QStringLiteral("Synchronize")) == Msg::Cancel
        ? Next::LeaveLoop
        : Next::Go;
}

// The pair is in step now: its record is renewed unless it says so already.
void SyncRun::record(const FileStat &src, const FileStat &tgt, quint64 hash)
{
    if (!s.state || !s.state->Available())
        return;
    const PairState now{SideOf(src), SideOf(tgt), hash};
    if (recorded && !SideChanged(recorded->source, src) && !SideChanged(recorded->target, tgt)
        && recorded->hash == hash
        && recorded->source.volume == now.source.volume && recorded->target.volume == now.target.volume
        && recorded->source.mountPoint == now.source.mountPoint && recorded->target.mountPoint == now.target.mountPoint)
        return;
    s.state->Record(sourcePath, targetPath, now);
}

// N: the target is newer than the source.
Next SyncRun::targetNewer(const FileStat &src, const FileStat &tgt)
{
    if (s.options.DisableOppositeSynchro) {
        outcome('N');
        if (!OppositeNoticeShown) {
            OppositeNoticeShown = true;
            ask(QStringLiteral("This update is disabled from Options menu:\ri.e. ''"
                                       "Disable opposite synchronize''  menu is checked."),
                        Msg::Information, AppTitle);
        }
        return Next::Go;
    }
    if (statusAndYield(UpdatingText, targetPath) == Next::Stop)
        return Next::Stop;
    bool backwards = true;
    if (!s.options.DisablePromptOppositeSynchro)
        backwards = ask(QStringLiteral("Target File is newer (i.e. more recent) than Source file,\r"
                                               "if you choose NO, Source file will be less recent than "
                                               "Target file.\r\rAllow opposite update, from Target to Source?"),
                                Msg::Exclamation | Msg::YesNo, QStringLiteral("Target Newer"))
            == Msg::Yes;
    return backwards ? copyItem(targetPath, sourcePath, tgt, tally.Updated)
                     : copyItem(sourcePath, targetPath, src, tally.Updated);
}

// Copies `from` over `to`, then refreshes the item from what the copy
// wrote. `counter` counts only a copy that happened.
Next SyncRun::copyItem(const QString &from, const QString &to, const FileStat &fromStat, int &counter)
{
    if (fromStat.torn)
        return refuse(from, FileSystem::TornReason());
    FileStat written;
    quint64 hash = 0;
    copyFrom = from;
    const Step step = guarded([&] { written = s.fs.CopyFile(from, to, true, &hash); });
    if (step == Step::Stopped)
        return Next::Stop;
    // A file changed while it was copied: decided again from what it is
    // now (once; a file that keeps changing is left for the next run).
    if (step == Step::Refused && refusal->reason() == FileSystem::ChangedMeanwhileReason() && !decidedAgain) {
        decidedAgain = true;
        knownTarget.reset();
        return decided(s.fs.stat(sourcePath));
    }
    if (step == Step::Refused)
        return refuse(refusal->detail(), refusal->reason());
    const bool copied = step == Step::Done;
    if (copied) {
        ++counter;
        itemCounted = true;
        tally.BytesCopied += fromStat.size;
        if (ahead)
            writtenPaths.insert(to);
    }
    const bool forward = to == targetPath;
    const FileStat *source = copied ? (forward ? &fromStat : &written) : nullptr;
    const FileStat *target = copied ? (forward ? &written : &fromStat) : nullptr;
    if (copied)
        record(*source, *target, hash);
    if (guarded([&] { items.Refresh(current, source, target); }) == Step::Stopped)
        return Next::Stop;
    if (step == Step::Skipped) {
        // Write protection kept: passed over, its row refreshed above.
        ++tally.Refused;
        itemCounted = true;
        outcome('P', to + QStringLiteral(": write protection kept, nothing copied"));
    } else {
        outcome(forward ? 'U' : 'B');
    }
    return Next::Go;
}

// Creates a missing parent folder of `path`.
Next SyncRun::ensureFolder(const QString &path)
{
    const QString folder = FileSystem::GetParentFolderName(path);
    if (folder.isEmpty() || s.fs.FolderExists(folder))
        return Next::Go;
    bool created = false;
    const Step step = guarded([&] { created = CreateFolderPath(s, folder); });
    if (step == Step::Stopped)
        return Next::Stop;
    if (step == Step::Refused)
        return refuse(refusal->detail(), refusal->reason());
    if (!created) {
        endRun(false);
        return Next::Stop;
    }
    return Next::Go;
}

} // namespace SyncRunning
