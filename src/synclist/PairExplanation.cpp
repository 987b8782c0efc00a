/*
 * Puts into words why a pair of files gets the action it does: one sentence for the explanation
 * and a table of facts beside it. ExplainItem and ExplainPairOnDisk gather the facts from disk,
 * let DecidePairOnDisk read any bytes the decision asks for, then hand the facts and the decision
 * to TabulatePair. TabulatePair fills the rows and asks ExplainPair for the sentence. ExplainPair
 * picks the sentence first by action and then by reason. For pairs with a record, changeOf sets
 * each side against its recorded size, time, identity and hash.
 */
#include "PairExplanation.h"

#include "Session.h"
#include "record/SyncState.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <limits>

namespace {

// Nanoseconds in a second. Every time here, and every span SpanText formats, is in nanoseconds.
constexpr qint64 Second = 1'000'000'000;

QString sideName(bool source)
{
    return source ? QStringLiteral("source") : QStringLiteral("target");
}

// Any side other than Source, Neither included, is named "Keep Target".
QString keepName(KeepSide side)
{
    return side == KeepSide::Source ? QStringLiteral("Keep Source") : QStringLiteral("Keep Target");
}

// Only exactly 1 is singular, so 0 reads "0 bytes".
QString bytes(qint64 n)
{
    return n == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(n);
}

// The file's modification time in nanoseconds, as SideOf gives it for the file.
qint64 nsOf(const FileStat &file)
{
    return SideOf(file).mtimeNs;
}

// a - b, saturated: times centuries apart still have a span.
qint64 apart(qint64 a, qint64 b)
{
    // On overflow the result is clamped toward the true sign. For example, a at the largest qint64
    // and b = -1 gives the largest qint64, not a wrapped negative number.
    qint64 d;
    if (__builtin_sub_overflow(a, b, &d))
        return a < b ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return d;
}

// How one side stands against its record.
struct SideChange
{
    // Each entry is one change in words, in this order: torn, size, replaced, time.
    QStringList how;      // "size 100 → 120 bytes", "time +37 s", ...
    QString timeDelta;    // "+37 s"
    // The value TimeKeptStepNs returned. -1 means the time no longer matches the record, 0 means
    // it matches exactly, and a positive value is the coarse step it matched at.
    qint64 timeStep = -1; // TimeKeptStepNs
    bool timeMoved() const { return timeStep < 0; }
    bool bytesMoved = false; // size or a half-written file
    // Set only when inode numbers are stable on that side and differ from the recorded one, so the
    // size alone cannot tell whether the bytes changed.
    bool replaced = false;   // another file of the same size: its bytes decide
    // Its bytes were hashed: the ones recorded (Same) or others.
    enum class Hashed { No, Same, Other } hashed = Hashed::No;
    // Either the time or the file identity changed while the size stayed the same, so only the
    // bytes can tell whether the content changed.
    bool maybeMoved() const { return timeMoved() || replaced; }
};

// Compares one side now with its record, collecting the changes in words and the flags the
// explanation picks sentences by. `hash` is the side's hash if it was read, and `recordedHash` is
// the record's.
SideChange changeOf(const SideState &recorded, const FileStat &now, const std::optional<quint64> &hash = {},
                    quint64 recordedHash = 0)
{
    SideChange c;
    // A zero hash on either side means unknown, so `hashed` stays No unless both hashes are real.
    if (hash && *hash && recordedHash)
        c.hashed = *hash == recordedHash ? SideChange::Hashed::Same : SideChange::Hashed::Other;
    c.timeStep = TimeKeptStepNs(recorded.mtimeNs, now);
    if (now.torn)
        c.how << QStringLiteral("left half-written");
    if (now.size != recorded.size)
        c.how << QStringLiteral("size %1 \u2192 %2").arg(recorded.size).arg(bytes(now.size));
    // A torn file is never counted as replaced; its half-written state already decides.
    c.replaced = !now.torn && now.inodesStable && now.inode != recorded.inode;
    if (c.replaced)
        c.how << QStringLiteral("replaced by another file");
    // A torn file's time is not reported. The delta gets its sign here because SpanText prints
    // only the magnitude. For example, a file 37 s newer than its record reads "+37 s".
    if (!now.torn && c.timeMoved()) {
        const qint64 delta = apart(nsOf(now), recorded.mtimeNs);
        c.timeDelta = (delta < 0 ? u'-' : u'+') + SpanText(delta);
        c.how << QStringLiteral("time ") + c.timeDelta;
    }
    c.bytesMoved = now.torn || now.size != recorded.size;
    return c;
}

// Both sides against the record, with what was read of their bytes.
std::pair<SideChange, SideChange> changesOf(const PairFacts &f)
{
    // Dereferences f.record, so it must only be called for a pair that has a record. The source is
    // first, the target second.
    return {changeOf(f.record->source, f.source, f.sourceHash, f.record->hash),
            changeOf(f.record->target, f.target, f.targetHash, f.record->hash)};
}

// "size 100 → 120 bytes, time +60 s", with "other content" where only the
// time moved and the bytes were found to differ.
QString howList(const SideChange &c, const PairFacts &f)
{
    QStringList how = c.how;
    // `sameBytes == false` holds only when a comparison ran and found a difference; an empty
    // optional does not match. "other content" is added only if size and torn state left the bytes
    // looking unchanged.
    if (!c.bytesMoved && (f.sameBytes == false || c.hashed == SideChange::Hashed::Other))
        how << QStringLiteral("other content");
    return how.join(QStringLiteral(", "));
}

QString howText(const SideChange &c, const PairFacts &f)
{
    const QString how = howList(c, f);
    // With no changes to list, the result is empty rather than "()".
    return how.isEmpty() ? QString() : QStringLiteral(" (") + how + u')';
}

// The unchanged side, with the precision its time was read at when its
// file system keeps less than the record.
QString unchangedText(bool source, const SideChange &c)
{
    QString text = QStringLiteral("the %1 did not").arg(sideName(source));
    // A hash matching the record outweighs a moved time or a replaced file. Without that, a coarse
    // time step is mentioned; an exact match (step 0) adds nothing.
    if (c.hashed == SideChange::Hashed::Same && c.maybeMoved())
        text += QStringLiteral(" (its time moved, %1, but its bytes are the ones recorded)").arg(c.timeDelta);
    else if (c.timeStep > 0)
        text += QStringLiteral(" (its time as its file system keeps it, to %1)").arg(SpanText(c.timeStep));
    return text;
}

QString aheadText(const FileStat &source, const FileStat &target)
{
    // Names the gap between the two times without saying which side is ahead, since SpanText drops
    // the sign.
    const qint64 ahead = ModifiedAheadNs(source, target);
    if (ahead == 0)
        return QStringLiteral("the same time");
    return SpanText(ahead) + QStringLiteral(" apart");
}

// A side that is not a file, in words.
QString notAFile(const FileStat &file)
{
    // Only folders are told apart; every other non-regular file gets one wording.
    return file.isDir ? QStringLiteral("a folder, not a regular file")
                      : QStringLiteral("not a regular file (a pipe, socket or device)");
}

// Lists each side's changes after a common lead sentence. A side with nothing to list is left out,
// and the parentheses appear only if some side has changes.
QString bothChanged(const PairFacts &f)
{
    const auto [s, t] = changesOf(f);
    QString text = QStringLiteral("Both sides changed since the last synchronization");
    QStringList parts;
    for (const auto &[side, c] : {std::pair{true, s}, std::pair{false, t}}) {
        const QString how = howList(c, f);
        if (!how.isEmpty())
            parts << sideName(side) + QStringLiteral(": ") + how;
    }
    if (!parts.isEmpty())
        text += QStringLiteral(" (") + parts.join(QStringLiteral("; ")) + u')';
    return text;
}

// Names the side whose disk is away, with its parent folder when a path is known. As the way out
// it offers the opposite side's Keep, which makes the missing side's folder anew.
QString folderGone(const PairFacts &, const PairDecision &d, const PairPlaces &places)
{
    const bool source = d.sourceSide;
    const QString side = sideName(source);
    const QString path = source ? places.source : places.target;
    const QString folder = path.isEmpty() ? QString() : u' ' + FileSystem::GetParentFolderName(path);
    return QStringLiteral("The %1's folder%2 is missing since the last synchronization, and the disk it was on is not "
                          "mounted: nothing is made there. Mount it, or choose %3 to make the folder where it was.")
        .arg(side, folder, keepName(source ? KeepSide::Target : KeepSide::Source));
}

// Spells out the refusals whose cause lies in the side's own state. Every other reason falls back
// to the decision's own sentence.
QString refusal(const PairFacts &f, const PairDecision &d)
{
    const bool source = d.sourceSide;
    const FileStat &file = source ? f.source : f.target;
    const QString side = sideName(source);
    switch (d.reason) {
    case PairReason::Denied:
        return QStringLiteral("The %1 cannot be examined: this user may not enter a folder on its way, so whether it "
                              "exists cannot be told; the item is not synchronized.")
            .arg(side);
    case PairReason::NotRegular:
        return QStringLiteral("The %1 is %2: the item is not synchronized.").arg(side, notAFile(file));
    case PairReason::Torn:
        return QStringLiteral("The %1 was left half-written by an interrupted copy and is never copied from: the "
                              "item is not synchronized.")
            .arg(side);
    // Here sourceSide names the chosen side, and that side is the one missing.
    case PairReason::ChosenMissing:
        return QStringLiteral("%1 was chosen and the %2 is missing: nothing is copied.")
            .arg(keepName(source ? KeepSide::Source : KeepSide::Target), side);
    default: return d.refusal();
    }
}

// Whether the action writes the source, the target, or either.
enum class Written { None, Source, Target };

// Which side the action would write. Add, Update, KeepSource and SameEdit write the target;
// Restore and KeepTarget write the source. Every other action, TargetNewer among them, counts as
// None.
Written written(PairAction action)
{
    switch (action) {
    case PairAction::Add:
    case PairAction::Update:
    case PairAction::KeepSource:
    case PairAction::SameEdit:
        return Written::Target;
    case PairAction::Restore:
    case PairAction::KeepTarget:
        return Written::Source;
    default:
        return Written::None;
    }
}

// A Keep Source or Keep Target choice takes precedence over --conflicts. Only the --conflicts
// wording repeats the both-changed sentence, so a record is needed there.
QString chosen(const PairFacts &f, const PairDecision &d)
{
    // Keep Source / Keep Target, else --conflicts on a conflict.
    const bool forced = f.forced != KeepSide::Neither;
    const KeepSide side = forced ? f.forced : f.conflictChoice;
    const QString kept = sideName(side == KeepSide::Source), other = sideName(side != KeepSide::Source);
    const QString head = forced ? keepName(side) + QStringLiteral(" was chosen")
                                : bothChanged(f) + QStringLiteral("; --conflicts=%1 settles it").arg(kept);
    switch (d.action) {
    case PairAction::SameEdit:
        return head + QStringLiteral(", and both hold the same bytes: only the target's time is set to the source's.");
    case PairAction::CompareBytes:
        return head + QStringLiteral(", and both are the same size: their bytes are compared first.");
    default:
        // When the side not kept is missing or is not a regular file, it is described as made anew
        // rather than overwritten.
        if (!(side == KeepSide::Source ? f.target : f.source).isFile())
            return head + QStringLiteral(" and the %1 is missing: it is made anew from the %2.").arg(other, kept);
        return head + QStringLiteral(": the %1 goes over the %2, whatever the times say.").arg(kept, other);
    }
}

// Three cases, checked in order: the target is also missing, the target is there but is not a
// file, or the target is a file that opposite synchronization would have copied back.
QString sourceMissing(const PairFacts &f)
{
    if (!f.target.exists)
        return QStringLiteral("The source and the target are both missing: nothing to copy, the source is logged "
                              "as missing.");
    if (!f.target.isFile())
        return QStringLiteral("The source is missing and the target is %1: nothing to copy, the source is logged as "
                              "missing.")
            .arg(notAFile(f.target));
    return QStringLiteral("The source is missing, and with opposite synchronization off the target is not copied "
                          "back: the source is logged as missing.");
}

// Neither side moved its bytes since the record; one side's time may have.
QString inStep(const PairFacts &f, const PairDecision &d)
{
    const QString tolerance = SpanText(TimeToleranceNs);
    if (!f.record)
        return QStringLiteral("Same size, and times within the %1 tolerance (%2): in step, nothing to copy.")
            .arg(tolerance, aheadText(f.source, f.target));
    const auto [s, t] = changesOf(f);
    const bool compare = d.action == PairAction::CompareBytes;
    // The decision wants one side hashed first. That side either was replaced, or kept its size
    // while its time moved.
    if (d.action == PairAction::HashBytes) {
        const SideChange &moved = d.sourceSide ? s : t;
        return QStringLiteral("The %1 %2 since the last synchronization: its bytes are read to tell whether they "
                              "are the ones recorded.")
            .arg(sideName(d.sourceSide),
                 moved.replaced ? QStringLiteral("was replaced by another file of the same size")
                                : QStringLiteral("kept its size but its time moved (%1)").arg(moved.timeDelta));
    }
    const auto asRecorded = [](const SideChange &c) { return c.hashed == SideChange::Hashed::Same; };
    // Both sides moved, but both hashes match the record, so the content is unchanged.
    if (s.maybeMoved() && t.maybeMoved() && asRecorded(s) && asRecorded(t))
        return QStringLiteral("Both sides' times moved since the last synchronization, and both hold the bytes "
                              "recorded: in step, nothing to copy.");
    // Exactly one side moved. A hash matching the record settles it. Otherwise the outcome depends
    // on whether the bytes are still to be compared (CompareBytes) or were found equal.
    if (s.maybeMoved() != t.maybeMoved()) {
        const bool source = s.maybeMoved();
        const SideChange &moved = source ? s : t;
        if (asRecorded(moved))
            return QStringLiteral("The %1 %2 since the last synchronization, and its bytes are the ones recorded: "
                                  "in step, nothing to copy.")
                .arg(sideName(source), moved.replaced
                                           ? QStringLiteral("was replaced by another file of the same size")
                                           : QStringLiteral("kept its size but its time moved (%1)")
                                                 .arg(moved.timeDelta));
        if (moved.replaced)
            return QStringLiteral("The %1 was replaced by another file of the same size since the last "
                                  "synchronization: %2")
                .arg(sideName(source),
                     compare ? QStringLiteral("its bytes are compared with the %1's to tell.").arg(sideName(!source))
                             : QStringLiteral("it holds the same bytes as the %1, in step, nothing to copy.")
                                   .arg(sideName(!source)));
        const QString text = QStringLiteral("Only the %1's time moved since the last synchronization (%2)")
                                 .arg(sideName(source), moved.timeDelta);
        return text + (compare ? QStringLiteral(" and the sizes are equal: their bytes are compared to tell.")
                               : QStringLiteral(", and it holds the same bytes as the %1: in step, nothing to copy.")
                                     .arg(sideName(!source)));
    }
    // Neither side moved against its record, yet the decision still asks for the bytes to be
    // compared.
    if (compare)
        return QStringLiteral("Neither side changed since the last synchronization, yet their times are %1: their "
                              "bytes are compared to tell.")
            .arg(aheadText(f.source, f.target));
    QString text = QStringLiteral("Neither side changed since the last synchronization");
    QStringList kept;
    // A side that matched its record only at a coarse step is noted with that step, so the step
    // can be seen as the reason for "in step".
    for (const auto &[source, c] : {std::pair{true, s}, std::pair{false, t}})
        if (c.timeStep > 0)
            kept << QStringLiteral("the %1's time as its file system keeps it, to %2")
                        .arg(sideName(source), SpanText(c.timeStep));
    if (!kept.isEmpty())
        text += QStringLiteral(" (") + kept.join(QStringLiteral("; ")) + u')';
    return text + QStringLiteral(": in step, nothing to copy.");
}

// The changed side's changes are listed with their details, and the other side is described as
// unchanged. A changed source goes over the target; a changed target is reported as newer.
QString oneChanged(const PairFacts &f, bool source)
{
    const auto [s, t] = changesOf(f);
    const SideChange &changed = source ? s : t, &other = source ? t : s;
    QString text = QStringLiteral("The %1 changed since the last synchronization%2; %3")
                       .arg(sideName(source), howText(changed, f), unchangedText(!source, other));
    text += source ? QStringLiteral(": the source goes over the target") : QStringLiteral(": the target is newer");
    // The side that changed travels, whatever the clocks say.
    const qint64 ahead = source ? ModifiedAheadNs(f.source, f.target) : ModifiedAheadNs(f.target, f.source);
    // The sentence notes when the clocks point the other way. For example, if the source changed
    // but its time is 5 min behind the target's, ahead is -300 s. That is beyond the tolerance, so
    // the sentence adds "though its time is 5 min older".
    if (ahead < -TimeToleranceNs)
        text += QStringLiteral(", though its time is %1 older").arg(SpanText(ahead));
    return text + u'.';
}

// Actions that explain themselves are answered in the first switch. The others depend on the
// reason, so they fall through to the second switch.
QString explain(const PairFacts &f, const PairDecision &d, const PairPlaces &places)
{
    const QString tolerance = SpanText(TimeToleranceNs);
    switch (d.action) {
    case PairAction::Refuse:
        return refusal(f, d);
    case PairAction::MissingDisk:
        return folderGone(f, d, places);
    case PairAction::SourceMissing:
        return sourceMissing(f);
    case PairAction::Restore:
        return QStringLiteral("The source is missing and the target is there: the target is copied back when "
                              "allowed.");
    case PairAction::Add:
        return QStringLiteral("The target is missing: it is made from the source.");
    case PairAction::KeepSource:
    case PairAction::KeepTarget:
        return chosen(f, d);
    case PairAction::Conflict:
        return bothChanged(f) + QStringLiteral(" and hold other bytes: a conflict, nothing is copied.");
    case PairAction::SameEdit:
    case PairAction::CompareBytes:
    case PairAction::HashBytes:
    case PairAction::Skip:
    case PairAction::Update:
    case PairAction::TargetNewer:
        break;
    }
    switch (d.reason) {
    case PairReason::Chosen:
        return chosen(f, d);
    case PairReason::BothChanged:
        return d.action == PairAction::SameEdit
            ? bothChanged(f) + QStringLiteral(" to the same bytes: only the target's time is set to the source's.")
            : bothChanged(f) + QStringLiteral(" to the same size: their bytes are compared to tell a conflict.");
    case PairReason::SourceChanged:
        return oneChanged(f, true);
    case PairReason::TargetChanged:
        return oneChanged(f, false);
    // If a side was hashed, inStep can say which side moved. Otherwise only the comparison of the
    // two files is known.
    case PairReason::SameBytes:
        if (f.sourceHash || f.targetHash)
            return inStep(f, d);
        return QStringLiteral("Neither side changed since the last synchronization, and both hold the same bytes "
                              "though their times are %1: in step, nothing to copy.")
            .arg(aheadText(f.source, f.target));
    case PairReason::SourceNewer:
        // A torn target is overwritten whatever the times say, so its times are not quoted.
        if (f.target.torn)
            return QStringLiteral("The target was left half-written by an interrupted copy: the source goes over "
                                  "it.");
        return QStringLiteral("The source is %1 newer than the target (beyond the %2 tolerance): it goes over the "
                              "target.")
            .arg(SpanText(ModifiedAheadNs(f.source, f.target)), tolerance);
    case PairReason::OtherSize:
        return QStringLiteral("The times are within the %1 tolerance (%2) but the sizes differ (source %3, target "
                              "%4): the source goes over the target.")
            .arg(tolerance, aheadText(f.source, f.target), bytes(f.source.size), bytes(f.target.size));
    case PairReason::TargetIsNewer:
        // A torn source is never copied from, so the target counts as newer without a time gap.
        if (f.source.torn)
            return QStringLiteral("The source was left half-written by an interrupted copy and is never copied "
                                  "from: the target is newer.");
        return QStringLiteral("The target is %1 newer than the source (beyond the %2 tolerance).")
            .arg(SpanText(ModifiedAheadNs(f.target, f.source)), tolerance);
    case PairReason::InStep:
        return inStep(f, d);
    default:
        return d.refusal();
    }
}

// Formats as local date and time, adding nine-digit nanoseconds only when there are any. For
// example, 5,000,000 ns past a second adds ".005000000".
QString timeText(qint64 ns)
{
    // Rounded down: a time before 1970 keeps a fraction from 0 up.
    qint64 sec = ns / Second, frac = ns % Second;
    if (frac < 0) {
        --sec;
        frac += Second;
    }
    QString text = QLocale::c().toString(QDateTime::fromSecsSinceEpoch(sec), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (frac)
        text += QStringLiteral(".%1").arg(frac, 9, 10, QLatin1Char('0'));
    return text;
}

// Checked in order of precedence. "denied" comes first because then nothing else about the file is
// known, and torn is checked only for regular files.
QString kindText(const FileStat &file, bool link)
{
    QString text;
    if (file.denied)
        text = QStringLiteral("out of reach");
    else if (!file.exists)
        text = QStringLiteral("missing");
    else if (file.isDir)
        text = QStringLiteral("a folder");
    else if (!file.isRegular)
        text = QStringLiteral("not a regular file");
    else if (file.torn)
        text = QStringLiteral("half-written");
    else
        text = QStringLiteral("a file");
    return link ? text + QStringLiteral(" (through a symbolic link)") : text;
}

// Says in the imperative what the run would do. Only TargetNewer depends on an option. The
// fallback return covers values outside the enum.
QString actionText(const PairFacts &f, const PairDecision &d)
{
    switch (d.action) {
    case PairAction::Skip: return QStringLiteral("Nothing to copy: in step.");
    case PairAction::Add: return QStringLiteral("Make the target from the source.");
    case PairAction::Update:
    case PairAction::KeepSource: return QStringLiteral("Copy the source over the target.");
    case PairAction::TargetNewer:
        return f.oppositeDisabled ? QStringLiteral("Leave the newer target as it is (opposite synchronization off).")
                                  : QStringLiteral("Copy the newer target back to the source, when allowed.");
    case PairAction::Restore: return QStringLiteral("Copy the target back to the missing source, when allowed.");
    case PairAction::SourceMissing: return QStringLiteral("Log the source as missing.");
    case PairAction::KeepTarget: return QStringLiteral("Copy the target over the source.");
    case PairAction::SameEdit: return QStringLiteral("Set the target's time to the source's.");
    case PairAction::Conflict: return QStringLiteral("Leave both as they are: a conflict.");
    case PairAction::MissingDisk: return QStringLiteral("Nothing: a disk is not mounted.");
    case PairAction::Refuse: return QStringLiteral("Nothing: the item is not synchronized.");
    case PairAction::CompareBytes: return QStringLiteral("Compare the bytes, then decide.");
    case PairAction::HashBytes:
        return QStringLiteral("Read the %1's bytes, then decide.").arg(sideName(d.sourceSide));
    }
    return {};
}

QString statusText(ItemStatus status)
{
    // InStep and any value outside the enum both end at "in step".
    switch (status) {
    case ItemStatus::Missing: return QStringLiteral("missing");
    case ItemStatus::Older: return QStringLiteral("older");
    case ItemStatus::Newer: return QStringLiteral("newer");
    case ItemStatus::ChangedSize: return QStringLiteral("changed size");
    case ItemStatus::Conflict: return QStringLiteral("conflict");
    case ItemStatus::DiskMissing: return QStringLiteral("disk missing");
    case ItemStatus::InStep: break;
    }
    return QStringLiteral("in step");
}

} // namespace

// Formats a span by its magnitude. The unit tier is chosen by size: ns or ms below 1 s, tenths
// below 10 s, whole seconds below 1 min, then two units (min s, h min, d h) with the smaller
// dropped when it is zero. For example, 3,725 s gives "1 h 2 min".
QString SpanText(qint64 ns)
{
    // Saturated spans (centuries apart) have no magnitude to negate.
    const quint64 n = ns < 0 ? quint64(0) - quint64(ns) : quint64(ns);
    constexpr quint64 S = Second, Min = 60 * S, H = 60 * Min, D = 24 * H;
    if (n == 0)
        return QStringLiteral("0 s");
    if (n < S) {
        // Rounded to the nearest millisecond. Below 0.5 ms it rounds to 0, so the span is shown in
        // ns instead; 400,000 ns reads "400000 ns".
        const quint64 ms = (n + 500'000) / 1'000'000;
        return ms == 0 ? QStringLiteral("%1 ns").arg(n) : QStringLiteral("%1 ms").arg(ms);
    }
    if (n < 10 * S && n % S != 0) {
        // Rounded to the nearest tenth. 2.345 s gives 23 tenths, "2.3 s". 9.96 s gives 100 tenths,
        // which has no tenths digit and reads "10 s".
        const quint64 tenths = (n + S / 20) / (S / 10);
        if (tenths % 10 != 0)
            return QStringLiteral("%1.%2 s").arg(tenths / 10).arg(tenths % 10);
        return QStringLiteral("%1 s").arg(tenths / 10);
    }
    auto two = [](quint64 big, const char *bigUnit, quint64 small, const char *smallUnit) {
        QString text = QStringLiteral("%1 %2").arg(big).arg(QLatin1String(bigUnit));
        if (small)
            text += QStringLiteral(" %1 %2").arg(small).arg(QLatin1String(smallUnit));
        return text;
    };
    // Whole seconds, and any span from 10 s up to 1 min, are cut down to whole seconds.
    if (n < Min)
        return QStringLiteral("%1 s").arg(n / S);
    if (n < H)
        return two(n / Min, "min", n % Min / S, "s");
    if (n < D)
        return two(n / H, "h", n % H / Min, "min");
    return two(n / D, "d", n % D / H, "h");
}

QString ExplainPair(const PairFacts &f, const PairDecision &d, const PairPlaces &places)
{
    // A copy never writes through a link: the run refuses the item there.
    const Written side = written(d.action);
    // This check comes before every other explanation. Whatever the decision, an action that would
    // write a side that is a symbolic link gets this sentence.
    if ((side == Written::Target && places.targetIsLink) || (side == Written::Source && places.sourceIsLink))
        return QStringLiteral("The %1 is a symbolic link: Corvel never writes through a link or replaces it, the "
                              "item is not synchronized.")
            .arg(sideName(side == Written::Source));
    return explain(f, d, places);
}

// Builds the facts table for a pair. The Path row appears only when some path is known. Size and
// time are blank for a side that is not a file, and time is also blank for a torn file. The
// recorded rows and "Since then" appear only with a record.
PairFactTable TabulatePair(const PairFacts &f, const PairDecision &d, const PairPlaces &places)
{
    PairFactTable t;
    using Row = PairFactTable::Row;
    if (!places.source.isEmpty() || !places.target.isEmpty())
        t.rows.push_back(Row{QStringLiteral("Path"), places.source, places.target});
    t.rows.push_back(Row{QStringLiteral("File"), kindText(f.source, places.sourceIsLink),
                         kindText(f.target, places.targetIsLink)});
    auto size = [](const FileStat &file) { return file.isFile() ? bytes(file.size) : QString(); };
    auto time = [](const FileStat &file) { return file.isFile() && !file.torn ? timeText(nsOf(file)) : QString(); };
    t.rows.push_back(Row{QStringLiteral("Size"), size(f.source), size(f.target)});
    t.rows.push_back(Row{QStringLiteral("Modified"), time(f.source), time(f.target)});
    if (f.record) {
        const SideState &rs = f.record->source, &rt = f.record->target;
        t.rows.push_back(Row{QStringLiteral("Recorded size"), bytes(rs.size), bytes(rt.size)});
        t.rows.push_back(Row{QStringLiteral("Recorded time"), timeText(rs.mtimeNs), timeText(rt.mtimeNs)});
        // Differs from howList in using only the hashes: "bytes as recorded" whenever a hash
        // matched, and "other content" only when a hash differed while size and torn state had not
        // moved.
        auto since = [](const FileStat &now, const SideChange &c) {
            if (!now.isFile())
                return QStringLiteral("gone");
            QStringList how = c.how;
            if (c.hashed == SideChange::Hashed::Same)
                how << QStringLiteral("bytes as recorded");
            else if (!c.bytesMoved && c.hashed == SideChange::Hashed::Other)
                how << QStringLiteral("other content");
            return how.isEmpty() ? QStringLiteral("unchanged") : how.join(QStringLiteral(", "));
        };
        const auto [sc, tc] = changesOf(f);
        t.rows.push_back(Row{QStringLiteral("Since then"), since(f.source, sc), since(f.target, tc)});
    } else {
        t.rows.push_back(Row{QStringLiteral("Recorded"), QStringLiteral("no record of a synchronization"), QString()});
    }
    t.status = statusText(d.status);
    t.decision = actionText(f, d);
    t.sentence = ExplainPair(f, d, places);
    return t;
}

PairFactTable ExplainPairOnDisk(FileSystem &fs, const QString &source, const FileStat &sourceStat,
                                const QString &target, const FileStat &targetStat, const PairWhyRules &rules)
{
    // The record is looked up only when a state is present and available, so otherwise the pair is
    // explained as never synchronized. `forced` keeps its default, so no Keep Source or Keep
    // Target choice enters here.
    PairFacts facts;
    facts.record = rules.state && rules.state->Available() ? rules.state->Find(source, target, rules.hint) : nullptr;
    facts.source = sourceStat;
    facts.target = targetStat;
    facts.conflictChoice = rules.conflictChoice;
    facts.oppositeDisabled = rules.oppositeDisabled;
    // The folders must be read first, because the decision asks whether a missing side's disk is
    // away.
    facts.readFolders(fs, source, target);
    // This may read bytes into `facts` (comparison, hashes). The table is built after it so that
    // it shows them.
    const PairDecision d = DecidePairOnDisk(facts, fs, source, target);
    PairPlaces places{source, target, fs.IsLink(source), fs.IsLink(target)};
    return TabulatePair(facts, d, places);
}

PairFactTable ExplainPairOnDisk(FileSystem &fs, const QString &source, const QString &target,
                                const PairWhyRules &rules)
{
    // Both paths are stated fresh, then the work is handed to the overload that takes their stats.
    return ExplainPairOnDisk(fs, source, fs.stat(source), target, fs.stat(target), rules);
}

// Explains a row of the lists against the session's record and the opposite-synchronization
// option. `conflictChoice` and `hint` stay at PairWhyRules' defaults.
PairFactTable ExplainItem(Session &s, int row)
{
    PairWhyRules rules;
    rules.state = s.state;
    rules.oppositeDisabled = s.options.DisableOppositeSynchro;
    return ExplainPairOnDisk(s.fs, s.lists.SourcePath(row), s.lists.TargetPath(row), rules);
}
