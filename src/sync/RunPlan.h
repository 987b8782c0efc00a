#pragma once

#include "files/FileSystem.h"
#include "synclist/PairDecision.h"
#include "synclist/Session.h"

#include <QString>

class SyncState;

// What a run would do with one item, by the run's own rules.
struct PlannedAction
{
    enum Kind { Disabled, InStep, Add, Update, CopyBack, Overwrite, SkipNewer, MissingSource, KeepProtection, Refuse,
                Conflict };
    Kind kind = Disabled;
    qint64 bytes = 0; // what the copy would write
    QString path;     // the path a refusal names
    QString reason;
    bool copies() const { return kind == Add || kind == Update || kind == CopyBack || kind == Overwrite; }
};

// The answers a run would give, as the options in force decide them.
struct PlanRules
{
    bool disableOpposite = false; // newer targets and missing sources left alone
    bool askOpposite = false;     // else asked, and answered by copyBack
    bool copyBack = false;
    bool unprotect = false;
    const SyncState *state = nullptr; // the record of the last synchronized state
    KeepSide conflicts = KeepSide::Neither;
};

// The action of one enabled item from the pair's decision on what was read
// of its two files (DecidePair), as the options in force answer its
// questions.
PlannedAction PlanItem(const QString &source, const QString &target, const FileStat &src, const FileStat &tgt,
                       const PairDecision &decision, const PlanRules &rules);
