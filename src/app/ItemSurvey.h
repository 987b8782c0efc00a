#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "synclist/Session.h"

class SyncState;

class FileSystem;
class ItemArray;
class BatchItems;

// --check: prints the state of every item of rows first..last by the same
// rule as the lists, copying nothing. True when every enabled item is in
// step; `interrupted` ends the reading early (the result is then moot).
// `state`: the record of the last synchronized state (pairs changed on both
// sides read "conflict"), or null.
bool CheckItems(FileSystem &fs, const SyncState *state, const ItemArray &items, const std::vector<int> &order,
                int first, int last, const std::function<bool()> &interrupted);

// What a run would do with one item, by the run's own rules.
struct PlannedAction
{
    enum Kind { Disabled, InStep, Add, Update, CopyBack, Overwrite, SkipNewer, MissingSource, KeepProtection, Refuse,
                StopRun, Conflict };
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

// The actions of rows first..last; a StopRun ends the list.
std::vector<PlannedAction> PlanItems(FileSystem &fs, const BatchItems &items, int first, int last,
                                     const PlanRules &rules, const std::function<bool()> &interrupted);
