#pragma once

#include "ItemStatus.h"
#include "Session.h"
#include "files/FileSystem.h"
#include "record/SyncState.h"

#include <QString>

#include <optional>

// What a run does with one pair, decided from facts alone (no disk, no
// window), so that the lists, --check, -n and the run never disagree.
enum class PairAction {
    Skip,          // in step: nothing to copy (the record is renewed)
    Add,           // the target is missing: made from the source
    Update,        // the source goes over the target
    TargetNewer,   // the target is newer: the options, a prompt or --opposite decide
    Restore,       // the source is missing, the target is there: copied back when allowed
    SourceMissing, // nothing to copy from: the source is logged as missing
    KeepSource,    // a side chosen by the user goes over the other (KeepTarget
    KeepTarget,    // with the source missing makes it anew, without a question)
    SameEdit,      // both changed to the same bytes: only the time is settled
    Conflict,      // both changed to other bytes: left as they are
    MissingDisk,   // a recorded side's disk is not mounted
    Refuse,        // not synchronized: `refusal` says why, of `sourceSide`'s path
    CompareBytes,  // the sizes leave it open: decide again with the bytes compared
    HashBytes,     // a side's time alone moved: decide again with its bytes hashed (sourceSide: which)
};

// Why, for messages and explanations.
enum class PairReason {
    InStep,        // same size, times within the tolerance
    TargetMissing,
    SourceNewer,   // beyond the tolerance
    OtherSize,     // times within the tolerance, sizes differ
    TargetIsNewer,
    SourceGone,
    Chosen,        // Keep Source / Keep Target or --conflicts
    BothChanged,   // since the last synchronization
    SourceChanged, // alone since the last synchronization
    TargetChanged,
    SameBytes,     // times apart, bytes equal
    FolderGone,
    Denied,        // the user may not reach the file
    NotRegular,    // a folder, pipe or device
    Torn,          // left half-written by a write in place
    ChosenMissing, // the side to keep is not there
};

struct PairFacts
{
    const PairState *record = nullptr; // the pair's record, or none
    FileStat source, target;
    // A missing side's disk is not mounted: its folder is gone, or a
    // folder above it is now on another file system than the one recorded
    // (and not another disk at the recorded mount point). Only looked at
    // with a record.
    bool sourceDiskAway = false, targetDiskAway = false;
    // Whether the two files hold the same bytes, when that was compared,
    // and then their hash (0: not known).
    std::optional<bool> sameBytes;
    quint64 sameBytesHash = 0;
    // The hash of a side's bytes, when read (0: they could not be).
    std::optional<quint64> sourceHash, targetHash;
    KeepSide forced = KeepSide::Neither;         // Keep Source / Keep Target
    KeepSide conflictChoice = KeepSide::Neither; // --conflicts
    bool oppositeDisabled = false; // a missing source is never restored

    // Whether the decision asks whether a side's disk is away.
    bool needsSourceFolder() const { return record && !source.isFile(); }
    bool needsTargetFolder() const { return record && !target.isFile(); }
    // Finds out whether the disks the decision asks about are away: stats
    // a missing side's folder, and those above it while they are missing.
    void readFolders(FileSystem &fs, const QString &sourcePath, const QString &targetPath);
};

struct PairDecision
{
    PairAction action;
    ItemStatus status; // how the lists show the pair meanwhile
    PairReason reason;
    bool sourceSide = false; // MissingDisk, Refuse, HashBytes: the source's path (else the target's)
    // Both sides hold the bytes recorded: the record's hash is still theirs.
    bool asRecorded = false;

    // The sentence a refusal names its path with.
    QString refusal() const;
};

PairDecision DecidePair(const PairFacts &facts);

// The two files' times are one time as the coarser of their file systems
// keeps it (FAT 2 s, whole seconds, exFAT 10 ms).
bool SameTimes(const FileStat &a, const FileStat &b);

// Whether the action writes a file (or its time).
bool Writes(PairAction action);
// How `now` holds a side's recorded time: the same (0), the same as a
// coarse file system keeps it (that step, in nanoseconds), or not (-1).
qint64 TimeKeptStepNs(qint64 recordedNs, const FileStat &now);
// The same file as read before: there or not, same identity, size and time.
bool SameFile(const FileStat &a, const FileStat &b);

// The same, with the bytes read from `fs` where the decision asks for them
// (the two files compared, a side hashed); what was read is left in
// `facts`.
PairDecision DecidePairOnDisk(PairFacts &facts, FileSystem &fs, const QString &sourcePath,
                              const QString &targetPath);
