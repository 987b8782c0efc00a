#include "RunPlan.h"

#include "synclist/ItemStatus.h"

namespace {

using Kind = PlannedAction::Kind;

PlannedAction refusal(const QString &path, const QString &reason)
{
    return {Kind::Refuse, 0, path, reason};
}

} // namespace

// The run's outline of one enabled item (see the run itself).
PlannedAction PlanItem(const QString &source, const QString &target, const FileStat &src, const FileStat &tgt,
                       bool conflict, const PlanRules &rules)
{
    // The run's choice for conflicts decides, as in the run.
    if (conflict) {
        return rules.conflicts == KeepSide::Source ? PlannedAction{Kind::Update, src.size, {}, {}}
            : rules.conflicts == KeepSide::Target
            ? PlannedAction{Kind::CopyBack, tgt.size, {}, {}}
            : PlannedAction{Kind::Conflict, 0, target, QStringLiteral("both changed since the last synchronization")};
    }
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
        if (src.denied)
            return refusal(source, FileSystem::DeniedReason());
        if (src.exists)
            return refusal(source, FileSystem::NotAFileReason());
        // No to the restore question leaves the source missing.
        if (rules.disableOpposite || !tgt.isFile() || (rules.askOpposite && !rules.copyBack))
            return {Kind::MissingSource, 0, source, {}};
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
