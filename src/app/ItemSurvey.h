#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "sync/RunPlan.h"

class SyncState;
struct PairWhyRules;

class FileSystem;
class ItemArray;
class BatchItems;

// --check: prints the state of every item of rows first..last by the same
// rule as the lists, copying nothing. True when every enabled item is in
// step; `interrupted` ends the reading early (the result is then moot).
// `state`: the record of the last synchronized state (pairs changed on both
// sides read "conflict"), or null. `explain`: a seventh field, the reason
// in a sentence, decided by these rules; null: none.
bool CheckItems(FileSystem &fs, const SyncState *state, const ItemArray &items, const std::vector<int> &order,
                int first, int last, const std::function<bool()> &interrupted,
                const PairWhyRules *explain = nullptr);

// The actions of rows first..last.
std::vector<PlannedAction> PlanItems(FileSystem &fs, const BatchItems &items, int first, int last,
                                     const PlanRules &rules, const std::function<bool()> &interrupted);
