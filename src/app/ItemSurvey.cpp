#include "ItemSurvey.h"

#include "BatchItems.h"
#include "platform/FileSystem.h"
#include "platform/StatAhead.h"
#include "synclist/ItemStatus.h"
#include "template/ItemArray.h"

#include <cstdio>

namespace {

// A path on one line of --check: the bytes on disk, with the characters that
// would break the line or the fields escaped.
QByteArray checkField(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        switch (ch) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += ch;
        }
    }
    return out;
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
    for (int k = 0; k < n && !interrupted(); ++k) {
        const auto [src, tgt] = ahead.get(k);
        if (!use(k, src, tgt))
            break;
    }
}

} // namespace

bool CheckItems(FileSystem &fs, const SyncState *state, const ItemArray &items, const std::vector<int> &order,
                int first, int last, const std::function<bool()> &interrupted)
{
    struct State
    {
        bool source = false;
        ItemStatus status = ItemStatus::Missing;
    };
    const int n = std::max(0, last - first + 1);
    std::vector<State> states(static_cast<size_t>(n));
    statRange(
        fs, n,
        [&](int k, QString &source, QString &target) {
            const int i = order[size_t(first - 1 + k)];
            source = items.Source(i);
            target = items.Target(i);
            return true;
        },
        [&](int k, const FileStat &src, const FileStat &tgt) {
            const int i = order[size_t(first - 1 + k)];
            states[size_t(k)] = {src.isFile(), CompareItem(fs, state, items.Source(i), src, items.Target(i), tgt, i)};
            return true;
        },
        interrupted);
    if (interrupted())
        return false;

    bool allInStep = true;
    std::printf("row\tenabled\tsource\ttarget\tsource_path\ttarget_path\n");
    for (int k = 0; k < n; ++k) {
        const int i = order[size_t(first - 1 + k)];
        const State &st = states[size_t(k)];
        const bool enabled = items.Enabled(i);
        if (enabled && (st.status != ItemStatus::InStep || !st.source))
            allInStep = false;
        const char *target = st.status == ItemStatus::Missing ? "missing"
            : st.status == ItemStatus::Older                  ? "older"
            : st.status == ItemStatus::Newer                  ? "newer"
            : st.status == ItemStatus::ChangedSize            ? "changed size"
            : st.status == ItemStatus::Conflict               ? "conflict"
                                                              : "in step";
        std::printf("%d\t%d\t%s\t%s\t%s\t%s\n", first + k, enabled ? 1 : 0, st.source ? "present" : "missing", target,
                    checkField(items.SourceBytes(i)).constData(), checkField(items.TargetBytes(i)).constData());
    }
    return allInStep;
}

namespace {

using Kind = PlannedAction::Kind;

PlannedAction refusal(const QString &path, const QString &reason)
{
    return {Kind::Refuse, 0, path, reason};
}

// The run's outline of one enabled item (see the run itself), on what was read.
PlannedAction plan(const QString &source, const QString &target, const FileStat &src, const FileStat &tgt,
                   const PlanRules &rules)
{
    for (const QString &path : {source, target}) {
        if (FileSystem::GetFileName(path).isEmpty() || path.endsWith(u'/'))
            return refusal(path.isEmpty() ? QStringLiteral("(empty path)") : path, FileSystem::NoNameReason());
    }
    if (QString::compare(source, target, Qt::CaseInsensitive) == 0)
        return refusal(source, QStringLiteral("Cannot copy a file to itself."));
    // A copy over a write-protected file keeps the protection unless told.
    const auto copy = [&](Kind kind, const FileStat &from, const FileStat &to, const QString &toPath) {
        if (from.torn)
            return refusal(kind == Kind::CopyBack ? target : source, FileSystem::TornReason());
        if (to.exists && !to.isRegular)
            return refusal(toPath, FileSystem::NotAFileReason());
        if (to.isFile() && (to.attributes & FileStat::ReadOnly) && !rules.unprotect)
            return PlannedAction{Kind::KeepProtection, 0, toPath, QStringLiteral("write protection kept")};
        return PlannedAction{kind, from.size, {}, {}};
    };
    if (!src.isFile()) {
        if (src.exists)
            return refusal(source, FileSystem::NotAFileReason());
        if (rules.disableOpposite || !tgt.isFile())
            return {Kind::MissingSource, 0, source, {}};
        if (rules.askOpposite && !rules.copyBack)
            return {Kind::StopRun, 0, source, QStringLiteral("missing source, and newer targets overwrite")};
        return copy(Kind::CopyBack, tgt, src, source);
    }
    if (!tgt.exists)
        return copy(Kind::Add, src, tgt, target);
    if (!tgt.isFile())
        return refusal(target, FileSystem::NotAFileReason());
    const qint64 ahead = ModifiedAheadNs(src, tgt);
    if (ahead > TimeToleranceNs || (ahead >= -TimeToleranceNs && src.size != tgt.size))
        return copy(Kind::Update, src, tgt, target);
    if (ahead < -TimeToleranceNs) {
        if (rules.disableOpposite)
            return {Kind::SkipNewer, 0, target, {}};
        if (rules.askOpposite && !rules.copyBack)
            return copy(Kind::Overwrite, src, tgt, target);
        return copy(Kind::CopyBack, tgt, src, source);
    }
    return {Kind::InStep, 0, {}, {}};
}

} // namespace

std::vector<PlannedAction> PlanItems(FileSystem &fs, const BatchItems &items, int first, int last,
                                     const PlanRules &rules, const std::function<bool()> &interrupted)
{
    const int n = std::max(0, last - first + 1);
    std::vector<PlannedAction> out(static_cast<size_t>(n));
    int planned = 0;
    statRange(
        fs, n,
        [&](int k, QString &source, QString &target) {
            if (!items.Enabled(first + k))
                return false;
            source = items.SourcePath(first + k);
            target = items.TargetPath(first + k);
            return true;
        },
        [&](int k, const FileStat &src, const FileStat &tgt) {
            const int row = first + k;
            planned = k + 1;
            if (!items.Enabled(row))
                return true;
            const QString source = items.SourcePath(row), target = items.TargetPath(row);
            // Both sides changed since the record, to other bytes: the run's
            // choice for conflicts decides, as in the run.
            if (CompareItem(fs, rules.state, source, src, target, tgt) == ItemStatus::Conflict) {
                out[size_t(k)] = rules.conflicts == KeepSide::Source ? PlannedAction{Kind::Update, src.size, {}, {}}
                    : rules.conflicts == KeepSide::Target
                    ? PlannedAction{Kind::CopyBack, tgt.size, {}, {}}
                    : PlannedAction{Kind::Conflict, 0, target,
                                    QStringLiteral("both changed since the last synchronization")};
                return true;
            }
            out[size_t(k)] = plan(source, target, src, tgt, rules);
            return out[size_t(k)].kind != Kind::StopRun;
        },
        interrupted);
    out.resize(size_t(planned));
    return out;
}
