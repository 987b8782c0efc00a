#pragma once

#include "ItemStatus.h"
#include "Session.h"
#include "files/FileSystem.h"
#include "record/SyncState.h"

#include <optional>

// What a run does with one pair, decided from facts alone (no disk, no
// window), so that the lists, --check, -n and the run never disagree.
enum class PairAction {
    Skip,          // in step: nothing to copy (the record is renewed)
    Add,           // the target is missing: made from the source
    Update,        // the source goes over the target
    TargetNewer,   // the target is newer: the options, a prompt or --opposite decide
    Restore,       // the source is missing, the target is there: copied back when allowed
    SourceMissing, // neither side can be copied from
    KeepSource,    // a side chosen by the user goes over the other
    KeepTarget,
    ChosenSideMissing, // the side to keep is not there: nothing is copied
    ChosenSideTorn,    // the side to keep was left half-written: nothing is copied
    SameEdit,      // both changed to the same bytes: only the time is settled
    Conflict,      // both changed to other bytes: left as they are
    MissingDisk,   // a side's recorded folder is gone or on another device
    NotAFile,      // the source is a folder, pipe or device
    CompareBytes,  // the sizes leave it open: decide again with the bytes compared
};

// Why: the facts the decision rested on, for messages and explanations.
enum class PairReason {
    InStep,        // same size, times within the tolerance
    TargetMissing,
    SourceNewer,   // beyond the tolerance
    OtherSize,     // times within the tolerance, sizes differ
    TargetIsNewer,
    SourceGone,
    Chosen,        // Keep Source / Keep Target or --conflicts
    BothChanged,   // since the last synchronization
    FolderGone,
    NotRegular,
    Torn,          // a side was left half-written by a write in place
};

struct PairFacts
{
    const PairState *record = nullptr; // the pair's record, or none
    FileStat source, target;
    // The folder of a missing side; only asked for with a record, where a
    // folder that is gone, or on another device, is a disk not mounted.
    FileStat sourceFolder, targetFolder;
    // Whether the two files hold the same bytes, when that was compared.
    std::optional<bool> sameBytes;
    KeepSide forced = KeepSide::Neither;        // Keep Source / Keep Target
    KeepSide conflictChoice = KeepSide::Neither; // --conflicts
    bool oppositeDisabled = false; // a missing source is never restored
};

struct PairDecision
{
    PairAction action;
    ItemStatus status; // how the lists show the pair meanwhile
    PairReason reason;
    bool sourceSide = false; // MissingDisk, ChosenSideMissing: the source's side (else the target's)
};

PairDecision DecidePair(const PairFacts &facts);
// The same, comparing the two files' bytes with `compare` where the
// decision needs them.
template<typename Compare>
PairDecision DecidePair(PairFacts facts, Compare &&compare)
{
    PairDecision d = DecidePair(facts);
    if (d.action == PairAction::CompareBytes) {
        facts.sameBytes = compare();
        d = DecidePair(facts);
    }
    return d;
}
