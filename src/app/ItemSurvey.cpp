/*
 * Reads the source and target files of a range of rows on helper threads and uses each result in
 * row order. CheckItems prints one tab-separated line per item for --check and reports whether
 * every enabled item is in step. PlanItems turns each enabled row into a planned action through
 * the run's pair decision. Both go through statRange, which pairs a path callback (what to read)
 * with a use callback (what to do with the stats). Both stop early when `interrupted` turns true.
 */
#include "ItemSurvey.h"

#include "BatchItems.h"
#include "files/FileSystem.h"
#include "files/StatAhead.h"
#include "record/SyncState.h"
#include "synclist/ItemStatus.h"
#include "synclist/PairDecision.h"
#include "synclist/PairExplanation.h"
#include "files/PathCodec.h"
#include "template/ItemArray.h"

#include <cstdio>
#include <string>

namespace {

// A path on one line of --check: the bytes on disk, with the characters that
// would break the line or the fields escaped.
void appendCheckField(std::string &line, QByteArrayView bytes)
{
    // Only tab, newline, carriage return and backslash are escaped, and all other bytes are copied
    // as they are. For example, the bytes a, tab, b become the five characters a\tb, so a field
    // never splits the line.
    for (const char ch : bytes) {
        switch (ch) {
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        case '\\': line += "\\\\"; break;
        default: line += ch;
        }
    }
}

// Both files of every item of the range, read on other threads; `use`
// returns false to stop.
template<typename Paths, typename Use>
void statRange(FileSystem &fs, int n, Paths paths, Use use, const std::function<bool()> &interrupted)
{
    StatAhead ahead(
        fs, n,
        [&](int k, QString &source, QString &target) {
            return paths(k, source, target) && !interrupted();
        },
        2048, StatAhead::ReadersForIdleCaller());
    // The reading runs ahead of this loop. The loop still takes results strictly for k = 0..n-1,
    // and stops on an interruption or when `use` returns false, so `use` always sees the range in
    // order.
    for (int k = 0; k < n && !interrupted(); ++k) {
        const auto [src, tgt] = ahead.get(k);
        if (!use(k, src, tgt))
            break;
    }
}

} // namespace

bool CheckItems(FileSystem &fs, const SyncState *state, const ItemArray &items, const std::vector<int> &order,
                int first, int last, const std::function<bool()> &interrupted, const PairWhyRules *explain)
{
    // Rows count from 1 and the range includes both ends: first 3 and last 5 give n = 3. A last
    // row before the first gives 0, and then only the header line is printed.
    const int n = std::max(0, last - first + 1);
    bool allInStep = true;
    std::fputs(explain ? "row\tenabled\tsource\ttarget\tsource_path\ttarget_path\treason\n"
                       : "row\tenabled\tsource\ttarget\tsource_path\ttarget_path\n",
               stdout);
    // Each line is written as soon as its item is known, while the next
    // items are still being read.
    std::string line;
    statRange(
        fs, n,
        [&](int k, QString &source, QString &target) {
            // `order` maps a 1-based row to an item index: row first+k is order[first-1+k], so
            // with first 3 and k 0 the item is order[2]. The same lookup is repeated in the use
            // callback.
            const int i = order[size_t(first - 1 + k)];
            source = items.Source(i);
            target = items.Target(i);
            return true;
        },
        [&](int k, const FileStat &src, const FileStat &tgt) {
            const int i = order[size_t(first - 1 + k)];
            const ItemStatus status = CompareItem(fs, state, items.Source(i), src, items.Target(i), tgt, i);
            const bool enabled = items.Enabled(i);
            // A disabled item never clears allInStep. An enabled item also counts as out of step
            // when its source is not a file, whatever CompareItem reports.
            if (enabled && (status != ItemStatus::InStep || !src.isFile()))
                allInStep = false;
            const char *target = status == ItemStatus::Missing ? "missing"
                : status == ItemStatus::Older                  ? "older"
                : status == ItemStatus::Newer                  ? "newer"
                : status == ItemStatus::ChangedSize            ? "changed size"
                : status == ItemStatus::Conflict               ? "conflict"
                : status == ItemStatus::DiskMissing            ? "disk missing"
                                                               : "in step";
            line.clear();
            // The row printed is the 1-based row number, not the item index from `order`.
            line += std::to_string(first + k);
            line += enabled ? "\t1\t" : "\t0\t";
            line += src.isFile() ? "present\t" : "missing\t";
            line += target;
            line += '\t';
            appendCheckField(line, items.SourceBytes(i));
            line += '\t';
            appendCheckField(line, items.TargetBytes(i));
            if (explain) {
                // The rules are copied for each item so that the item index can serve as the hint
                // without touching the caller's rules.
                PairWhyRules rules = *explain;
                rules.hint = i;
                line += '\t';
                appendCheckField(line, PathToBytes(ExplainPairOnDisk(fs, items.Source(i), src, items.Target(i), tgt,
                                                                     rules).sentence));
            }
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), stdout);
            return true;
        },
        interrupted);
    // An interrupted run returns false, because not every row was looked at.
    return allInStep && !interrupted();
}

namespace {

// The run's decision on what was read, with the folders of missing sides
// and the bytes looked at where it needs them.
PairDecision decide(FileSystem &fs, const PlanRules &rules, const QString &source, const FileStat &src,
                    const QString &target, const FileStat &tgt, qsizetype hint)
{
    // The last-synchronized record is looked up only when a state is given and available;
    // otherwise facts.record keeps its default.
    PairFacts facts;
    if (rules.state && rules.state->Available())
        facts.record = rules.state->ForTargetDisk(rules.state->Find(source, target, hint), source, target, tgt);
    facts.source = src;
    facts.target = tgt;
    facts.conflictChoice = rules.conflicts;
    facts.oppositeDisabled = rules.disableOpposite;
    facts.readFolders(fs, source, target);
    return DecidePairOnDisk(facts, fs, source, target);
}

} // namespace

std::vector<PlannedAction> PlanItems(FileSystem &fs, const BatchItems &items, int first, int last,
                                     const PlanRules &rules, const std::function<bool()> &interrupted)
{
    const int n = std::max(0, last - first + 1);
    // There is one slot per row of the range, indexed by k; a disabled row keeps a
    // default-constructed PlannedAction.
    std::vector<PlannedAction> out(static_cast<size_t>(n));
    int planned = 0;
    statRange(
        fs, n,
        [&](int k, QString &source, QString &target) {
            // A disabled row gets no paths. The use callback checks Enabled again and skips it, so
            // its slot stays default.
            if (!items.Enabled(first + k))
                return false;
            source = items.SourcePath(first + k);
            target = items.TargetPath(first + k);
            return true;
        },
        [&](int k, const FileStat &src, const FileStat &tgt) {
            const int row = first + k;
            // `planned` counts the rows reached, disabled ones included. If the run is interrupted
            // after k = 3 of n = 10, the result is cut to 4 entries.
            planned = k + 1;
            if (!items.Enabled(row))
                return true;
            const QString source = items.SourcePath(row), target = items.TargetPath(row);
            out[size_t(k)] = PlanItem(source, target, src, tgt,
                                      decide(fs, rules, source, src, target, tgt, items.index(row)), rules);
            return true;
        },
        interrupted);
    out.resize(size_t(planned));
    return out;
}
