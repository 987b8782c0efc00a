#include "PairDecision.h"

namespace {

// A recorded side's folder that is gone, or now on another device, is a
// disk that is not mounted: nothing may be made under it.
bool folderGone(const FileStat &folder, const SideState &recorded)
{
    return !folder.exists || folder.device != recorded.device;
}

PairDecision decide(PairAction action, ItemStatus status, PairReason reason, bool sourceSide = false)
{
    return {action, status, reason, sourceSide};
}

// A side the user chose goes over the other, unless they hold the same bytes.
PairDecision keep(const PairFacts &f, KeepSide side, ItemStatus status, PairReason reason)
{
    // A file left half-written is never copied from.
    if ((side == KeepSide::Source ? f.source : f.target).torn)
        return decide(PairAction::ChosenSideTorn, status, PairReason::Torn, side == KeepSide::Source);
    if (f.source.size == f.target.size) {
        if (!f.sameBytes)
            return decide(PairAction::CompareBytes, status, reason);
        if (*f.sameBytes)
            return decide(PairAction::SameEdit, status, reason);
    }
    return decide(side == KeepSide::Source ? PairAction::KeepSource : PairAction::KeepTarget, status, reason);
}

} // namespace

PairDecision DecidePair(const PairFacts &f)
{
    const PairState *record = f.record;
    // How the lists show the pair unless the record says more.
    const ItemStatus shown = CompareItem(f.source, f.target);

    if (!f.source.isFile()) {
        if (f.source.exists)
            return decide(PairAction::NotAFile, shown, PairReason::NotRegular);
        // Keep Source / Keep Target keep the side chosen, or say it is missing.
        if (f.forced == KeepSide::Source)
            return decide(PairAction::ChosenSideMissing, shown, PairReason::SourceGone, true);
        if (!f.target.isFile())
            return f.forced == KeepSide::Target
                ? decide(PairAction::ChosenSideMissing, shown, PairReason::TargetMissing)
                : decide(PairAction::SourceMissing, shown, PairReason::SourceGone);
        if (f.oppositeDisabled && f.forced == KeepSide::Neither)
            return decide(PairAction::SourceMissing, shown, PairReason::SourceGone);
        // A file left half-written is never copied from.
        if (f.target.torn)
            return decide(f.forced == KeepSide::Target ? PairAction::ChosenSideTorn : PairAction::SourceMissing, shown,
                          PairReason::Torn);
        if (record && folderGone(f.sourceFolder, record->source))
            return decide(PairAction::MissingDisk, shown, PairReason::FolderGone, true);
        if (f.forced == KeepSide::Target)
            return decide(PairAction::KeepTarget, shown, PairReason::Chosen);
        return decide(PairAction::Restore, shown, PairReason::SourceGone);
    }
    if (!f.target.isFile()) {
        if (f.forced == KeepSide::Target)
            return decide(PairAction::ChosenSideMissing, shown, PairReason::TargetMissing);
        if (record && folderGone(f.targetFolder, record->target))
            return decide(PairAction::MissingDisk, shown, PairReason::FolderGone);
        return decide(PairAction::Add, shown, PairReason::TargetMissing);
    }

    if (record && f.target.device != record->target.device)
        return decide(PairAction::MissingDisk, shown, PairReason::FolderGone);
    if (f.forced != KeepSide::Neither)
        return keep(f, f.forced, shown, PairReason::Chosen);
    if (record && BothChanged(*record, f.source, f.target)) {
        if (f.conflictChoice != KeepSide::Neither)
            return keep(f, f.conflictChoice, ItemStatus::Conflict, PairReason::Chosen);
        if (f.source.size == f.target.size) {
            if (!f.sameBytes)
                return decide(PairAction::CompareBytes, ItemStatus::Conflict, PairReason::BothChanged);
            if (*f.sameBytes)
                return decide(PairAction::SameEdit, shown, PairReason::BothChanged);
        }
        return decide(PairAction::Conflict, ItemStatus::Conflict, PairReason::BothChanged);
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
