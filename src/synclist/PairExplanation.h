#pragma once

#include "PairDecision.h"

#include <QString>

#include <vector>

class Session;
class SyncState;

// What names a pair's files in words, and what its decision cannot see: a
// side that is a symbolic link (a copy never writes through one).
struct PairPlaces
{
    QString source, target;
    bool sourceIsLink = false, targetIsLink = false;
};

// Why the pair stands as `decision` says, in one sentence: which side
// changed since the last synchronization and how, which is newer and by how
// much, the tolerance or the file system's precision, what is missing, why
// it is refused. Built only when asked; the decision itself never needs it.
QString ExplainPair(const PairFacts &facts, const PairDecision &decision, const PairPlaces &places = {});

// The same facts side by side, for the Why? box.
struct PairFactTable
{
    struct Row
    {
        QString label, source, target;
    };
    std::vector<Row> rows; // the files now, then their record
    QString status;        // as the lists show it
    QString decision;      // what a run does
    QString sentence;      // ExplainPair
};
PairFactTable TabulatePair(const PairFacts &facts, const PairDecision &decision, const PairPlaces &places = {});

// What a run would read of the pair (its files, their folders, its record,
// the bytes where the decision needs them), decided and explained.
struct PairWhyRules
{
    const SyncState *state = nullptr;
    bool oppositeDisabled = false;
    KeepSide conflictChoice = KeepSide::Neither;
    qsizetype hint = -1; // the pair's place among the record's keys
};
PairFactTable ExplainPairOnDisk(FileSystem &fs, const QString &source, const QString &target,
                                const PairWhyRules &rules);
// The same, with the two files as already read.
PairFactTable ExplainPairOnDisk(FileSystem &fs, const QString &source, const FileStat &sourceStat,
                                const QString &target, const FileStat &targetStat, const PairWhyRules &rules);

// Row `row` of the lists, read now as a run of the window would read it.
PairFactTable ExplainItem(Session &s, int row);

// A span of time in words: "37 s", "2 h 3 min", "400 ms".
QString SpanText(qint64 ns);
