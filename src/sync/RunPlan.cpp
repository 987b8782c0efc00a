/*
 * Turns one enabled item's pair decision into the action a run would take, without touching the
 * disk. The paths are checked first. Then each decision kind maps to a refusal, a mark or a copy,
 * and every copy passes the same checks on the file it reads and the file it replaces. Questions
 * the run would ask are answered from the rules, so the outline never waits on the user.
 */
#include "RunPlan.h"


namespace {

using Kind = PlannedAction::Kind;

PlannedAction refusal(const QString &path, const QString &reason)
{
    return {Kind::Refuse, 0, path, reason};
}

} // namespace

// The run's outline of one enabled item (see the run itself).
PlannedAction PlanItem(const QString &source, const QString &target, const FileStat &src, const FileStat &tgt,
                       const PairDecision &decision, const PlanRules &rules)
{
    // Both paths need a file name. A path ending in '/' names a folder and is refused, and an
    // empty path is named "(empty path)" in the refusal.
    for (const QString &path : {source, target}) {
        if (FileSystem::GetFileName(path).isEmpty() || path.endsWith(u'/'))
            return refusal(path.isEmpty() ? QStringLiteral("(empty path)") : path, FileSystem::NoNameReason());
    }
    // Compared without case, so "A.txt" and "a.txt" count as one file and are refused.
    if (QString::compare(source, target, Qt::CaseInsensitive) == 0)
        return refusal(source, QStringLiteral("Cannot copy a file to itself."));
    // A copy over a write-protected file keeps the protection unless told.
    const auto copy = [&](Kind kind, const FileStat &from, const FileStat &to, const QString &toPath) {
        // A torn read refuses the side being read from: the target for a copy back, the source
        // otherwise.
        if (from.torn)
            return refusal(kind == Kind::CopyBack ? target : source, FileSystem::TornReason());
        if (to.exists && !to.isRegular)
            return refusal(toPath, FileSystem::NotAFileReason());
        if (to.isFile() && (to.attributes & FileStat::ReadOnly) && !rules.unprotect)
            return PlannedAction{Kind::KeepProtection, 0, toPath, QStringLiteral("write protection kept")};
        return PlannedAction{kind, from.size, {}, {}};
    };
    // A question is answered as the options answer it: copy back, or No.
    const bool backwards = !rules.askOpposite || rules.copyBack;
    switch (decision.action) {
    case PairAction::Refuse:
        return refusal(decision.sourceSide ? source : target, decision.refusal());
    case PairAction::MissingDisk: {
        const QString folder = FileSystem::GetParentFolderName(decision.sourceSide ? source : target);
        return refusal(folder, QStringLiteral("missing since the last synchronization \u2014 is its disk mounted?"));
    }
    case PairAction::SourceMissing:
        return {Kind::MissingSource, 0, source, {}};
    case PairAction::Restore:
        // No to the restore question leaves the source missing.
        return backwards ? copy(Kind::CopyBack, tgt, src, source) : PlannedAction{Kind::MissingSource, 0, source, {}};
    case PairAction::Add:
        return copy(Kind::Add, src, tgt, target);
    case PairAction::Update:
    case PairAction::KeepSource:
        return copy(Kind::Update, src, tgt, target);
    case PairAction::KeepTarget:
        return copy(Kind::CopyBack, tgt, src, source);
    case PairAction::TargetNewer:
        // disableOpposite wins over both the question and copyBack.
        if (rules.disableOpposite)
            return {Kind::SkipNewer, 0, target, {}};
        return backwards ? copy(Kind::CopyBack, tgt, src, source) : copy(Kind::Overwrite, src, tgt, target);
    case PairAction::Conflict:
    case PairAction::CompareBytes: // not read: left as a conflict would be
    case PairAction::HashBytes:
        return {Kind::Conflict, 0, target, QStringLiteral("both changed since the last synchronization")};
    case PairAction::Skip:
    case PairAction::SameEdit:
        break;
    }
    // Skip and SameEdit end here as in step, with nothing to copy.
    return {Kind::InStep, 0, {}, {}};
}
