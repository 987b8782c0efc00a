#include "PairDecision.h"

#include "files/Volumes.h"

namespace {

// Whether the disk a recorded side was on is not mounted: nothing may be
// made where it was. `folder`: the side's folder.
bool diskAway(FileSystem &fs, QString folder, const SideState &recorded)
{
    FileStat here = fs.stat(folder);
    while (!here.exists) {
        const QString above = FileSystem::GetParentFolderName(folder);
        if (above.isEmpty() || above == folder)
            return true;
        folder = above;
        here = fs.stat(folder);
    }
    // The disk is here: a folder deleted on it is made again.
    if (SameVolume(recorded, here))
        return false;
    // Another disk where the recorded one was mounted (two backup disks in
    // turn): a disk of its own, which this record does not speak for.
    return !(here.volume && recorded.mountPoint && VolumeOfDevice(here.device).mountPoint == recorded.mountPoint);
}

PairDecision decide(PairAction action, ItemStatus status, PairReason reason, bool sourceSide = false)
{
    return {action, status, reason, sourceSide};
}

PairDecision asRecorded(PairDecision d)
{
    d.asRecorded = true;
    return d;
}

PairDecision refuse(ItemStatus status, PairReason reason, bool sourceSide)
{
    return {PairAction::Refuse, status, reason, sourceSide};
}

// The side chosen to keep is not a file: nothing is copied.
PairDecision chosenMissing(const FileStat &chosen, ItemStatus status, bool sourceSide)
{
    return refuse(status, chosen.exists ? PairReason::NotRegular : PairReason::ChosenMissing, sourceSide);
}

// A side chosen by the user goes over the other, unless they hold the same
// bytes already. A file left half-written is never copied from.
PairDecision keep(const PairFacts &f, KeepSide side, ItemStatus status, PairReason reason)
{
    const bool source = side == KeepSide::Source;
    if ((source ? f.source : f.target).torn)
        return refuse(status, PairReason::Torn, source);
    if (f.source.size == f.target.size) {
        if (!f.sameBytes)
            return decide(PairAction::CompareBytes, status, reason);
        if (*f.sameBytes)
            return decide(PairAction::SameEdit, status, reason);
    }
    return decide(source ? PairAction::KeepSource : PairAction::KeepTarget, status, reason);
}

bool sameTimeAsKept(qint64 recordedNs, const FileStat &now)
{
    return TimeKeptStepNs(recordedNs, now) >= 0;
}

// How a side stands against its record. TimeOnly: its size is the one
// recorded but its time moved, or it is another file now (put in place by
// another program, an editor's save by rename): its bytes decide.
enum class Change { None, TimeOnly, Bytes };

Change changeOf(const SideState &recorded, const FileStat &now)
{
    if (now.torn || now.size != recorded.size)
        return Change::Bytes;
    const bool sameFile = !now.inodesStable || now.inode == recorded.inode;
    return sameFile && sameTimeAsKept(recorded.mtimeNs, now) ? Change::None : Change::TimeOnly;
}

// A side whose time alone moved, settled by its own bytes where the record
// keeps their hash: the ones recorded, or others. Unreadable: left open.
std::optional<PairDecision> settleByHash(Change &change, const std::optional<quint64> &hash, quint64 recorded,
                                         ItemStatus shown, bool sourceSide)
{
    if (change != Change::TimeOnly || !recorded)
        return {};
    if (!hash)
        return decide(PairAction::HashBytes, shown, PairReason::InStep, sourceSide);
    if (*hash == recorded)
        change = Change::None;
    else if (*hash)
        change = Change::Bytes;
    return {};
}

} // namespace

bool SameTimes(const FileStat &a, const FileStat &b)
{
    return sameTimeAsKept(SideOf(a).mtimeNs, b) || sameTimeAsKept(SideOf(b).mtimeNs, a);
}

// A coarse file system drops what it cannot store (FAT 2 s, whole seconds
// as ext4 with small inodes after a remount, exFAT 10 ms), and the value
// shows which. Coarsest first: a time on a 2 s step is tried against 2 s.
qint64 TimeKeptStepNs(qint64 recordedNs, const FileStat &now)
{
    constexpr qint64 Second = 1'000'000'000;
    if (now.mtimeSec < -(qint64(1) << 32) || now.mtimeSec > (qint64(1) << 32))
        return SideOf(now).mtimeNs == recordedNs ? 0 : -1;
    const qint64 nowNs = now.mtimeSec * Second + now.mtimeNsec;
    if (nowNs == recordedNs)
        return 0;
    for (const qint64 step : {2 * Second, Second, Second / 100}) {
        if (nowNs % step != 0)
            continue;
        const qint64 kept = recordedNs - ((recordedNs % step) + step) % step;
        if (kept == nowNs)
            return step;
    }
    return -1;
}

void PairFacts::readFolders(FileSystem &fs, const QString &sourcePath, const QString &targetPath)
{
    if (needsSourceFolder())
        sourceDiskAway = diskAway(fs, FileSystem::GetParentFolderName(sourcePath), record->source);
    if (needsTargetFolder())
        targetDiskAway = diskAway(fs, FileSystem::GetParentFolderName(targetPath), record->target);
}

QString PairDecision::refusal() const
{
    switch (reason) {
    case PairReason::Denied: return FileSystem::DeniedReason();
    case PairReason::NotRegular: return FileSystem::NotAFileReason();
    case PairReason::Torn: return FileSystem::TornReason();
    case PairReason::ChosenMissing:
        return sourceSide ? QStringLiteral("The source file to keep is missing: nothing is copied.")
                          : QStringLiteral("The target file to keep is missing: nothing is copied.");
    default: return {};
    }
}

bool Writes(PairAction action)
{
    switch (action) {
    case PairAction::Add:
    case PairAction::Update:
    case PairAction::TargetNewer:
    case PairAction::Restore:
    case PairAction::KeepSource:
    case PairAction::KeepTarget:
    case PairAction::SameEdit:
        return true;
    default:
        return false;
    }
}

bool SameFile(const FileStat &a, const FileStat &b)
{
    return a.exists == b.exists && a.isRegular == b.isRegular && a.device == b.device && a.inode == b.inode
        && a.size == b.size && a.mtimeSec == b.mtimeSec && a.mtimeNsec == b.mtimeNsec && a.torn == b.torn;
}

PairDecision DecidePair(const PairFacts &f)
{
    // A side on another file system than recorded (another disk at the same
    // place, a file system made anew) is a pair this record does not know.
    const PairState *record = f.record;
    if (record && ((f.source.exists && !SameVolume(record->source, f.source))
                   || (f.target.exists && !SameVolume(record->target, f.target))))
        record = nullptr;
    // How the lists show the pair unless the record says more.
    const ItemStatus shown = CompareItem(f.source, f.target);

    if (!f.source.isFile()) {
        if (f.source.denied)
            return refuse(shown, PairReason::Denied, true);
        if (f.source.exists)
            return refuse(shown, PairReason::NotRegular, true);
        const bool sourceDiskGone = record && f.sourceDiskAway;
        // Keep Source has nothing to keep.
        if (f.forced == KeepSide::Source)
            return sourceDiskGone ? decide(PairAction::MissingDisk, ItemStatus::DiskMissing, PairReason::FolderGone, true)
                                  : chosenMissing(f.source, shown, true);
        // With opposite synchronization off, the target does not count.
        const bool targetCounts = !f.oppositeDisabled || f.forced == KeepSide::Target;
        const bool target = targetCounts && f.target.isFile();
        // Keep Target makes the source anew wherever it is asked to.
        if (target && sourceDiskGone && f.forced != KeepSide::Target)
            return decide(PairAction::MissingDisk, ItemStatus::DiskMissing, PairReason::FolderGone, true);
        if (f.forced == KeepSide::Target && !target)
            return chosenMissing(f.target, shown, false);
        if (!target)
            return decide(PairAction::SourceMissing, shown, PairReason::SourceGone, true);
        if (f.target.torn)
            return refuse(shown, PairReason::Torn, false);
        return f.forced == KeepSide::Target ? decide(PairAction::KeepTarget, shown, PairReason::Chosen)
                                            : decide(PairAction::Restore, shown, PairReason::SourceGone);
    }
    if (!f.target.isFile()) {
        if (record && f.targetDiskAway && f.forced != KeepSide::Source)
            return decide(PairAction::MissingDisk, ItemStatus::DiskMissing, PairReason::FolderGone);
        if (f.forced == KeepSide::Target)
            return chosenMissing(f.target, shown, false);
        return decide(PairAction::Add, shown, PairReason::TargetMissing);
    }

    if (f.forced != KeepSide::Neither)
        return keep(f, f.forced, shown, PairReason::Chosen);
    if (record) {
        Change source = changeOf(record->source, f.source);
        Change target = changeOf(record->target, f.target);
        // Reading one side is cheaper than comparing two.
        const bool timeMoved = source == Change::TimeOnly || target == Change::TimeOnly;
        if (auto d = settleByHash(source, f.sourceHash, record->hash, shown, true))
            return *d;
        if (auto d = settleByHash(target, f.targetHash, record->hash, shown, false))
            return *d;
        // Both hold the recorded bytes, one of them read to tell: in step
        // however far apart their times are.
        if (timeMoved && source == Change::None && target == Change::None)
            return asRecorded(decide(PairAction::Skip, ItemStatus::InStep, PairReason::SameBytes));
        // Only the time of one side moved (a touch, a time-zone shift, a
        // coarse disk): its bytes decide, against the unchanged other side.
        const bool oneTimeOnly = (source == Change::TimeOnly && target == Change::None)
            || (target == Change::TimeOnly && source == Change::None);
        if (oneTimeOnly) {
            if (f.source.size == f.target.size && !f.sameBytes)
                return decide(PairAction::CompareBytes, shown, PairReason::InStep);
            const Change bytes = f.source.size == f.target.size && *f.sameBytes ? Change::None : Change::Bytes;
            (source == Change::TimeOnly ? source : target) = bytes;
        }
        if (source != Change::None && target != Change::None) {
            if (f.source.size == f.target.size) {
                if (!f.sameBytes)
                    return decide(PairAction::CompareBytes, ItemStatus::Conflict, PairReason::BothChanged);
                if (*f.sameBytes)
                    return decide(PairAction::SameEdit, shown, PairReason::BothChanged);
            }
            if (f.conflictChoice != KeepSide::Neither)
                return keep(f, f.conflictChoice, ItemStatus::Conflict, PairReason::Chosen);
            return decide(PairAction::Conflict, ItemStatus::Conflict, PairReason::BothChanged);
        }
        // The side that changed travels, whatever the clocks say.
        if (source != Change::None)
            return decide(PairAction::Update, ItemStatus::Older, PairReason::SourceChanged);
        if (target != Change::None)
            return decide(PairAction::TargetNewer, ItemStatus::Newer, PairReason::TargetChanged);
        // Neither changed since both were in step, yet they read apart (the
        // record renewed from equal bytes): the bytes say whether they are.
        if (shown != ItemStatus::InStep) {
            if (f.source.size == f.target.size && !f.sameBytes)
                return decide(PairAction::CompareBytes, shown, PairReason::InStep);
            if (f.source.size == f.target.size && *f.sameBytes)
                return asRecorded(decide(PairAction::Skip, ItemStatus::InStep, PairReason::SameBytes));
        }
        if (shown == ItemStatus::InStep)
            return asRecorded(decide(PairAction::Skip, shown, PairReason::InStep));
    }

    switch (shown) {
    case ItemStatus::Older:
        return decide(PairAction::Update, shown, PairReason::SourceNewer);
    case ItemStatus::ChangedSize:
        return decide(PairAction::Update, shown, PairReason::OtherSize);
    case ItemStatus::Newer:
        return decide(PairAction::TargetNewer, shown, PairReason::TargetIsNewer);
    default:
        return decide(PairAction::Skip, shown, PairReason::InStep);
    }
}

PairDecision DecidePairOnDisk(PairFacts &facts, FileSystem &fs, const QString &sourcePath, const QString &targetPath)
{
    // Each round reads what the one before did not, so it ends.
    for (;;) {
        const PairDecision d = DecidePair(facts);
        if (d.action == PairAction::CompareBytes && !facts.sameBytes) {
            facts.sameBytes = fs.SameContent(sourcePath, targetPath, &facts.sameBytesHash);
            continue;
        }
        std::optional<quint64> &hash = d.sourceSide ? facts.sourceHash : facts.targetHash;
        if (d.action != PairAction::HashBytes || hash)
            return d;
        hash = fs.HashContent(d.sourceSide ? sourcePath : targetPath);
    }
}
