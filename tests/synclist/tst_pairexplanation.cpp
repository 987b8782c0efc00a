/*
 * Tests how a source/target file pair is decided and explained. The helpers build FileStat values.
 * `sentence()` puts them, with an optional recorded PairState, into PairFacts, runs DecidePair and
 * then ExplainPair, and compares the exact sentence. The row lambda gives the source inode 1 and
 * the target inode 2 on the device Disk, so an unchanged side matches the record; a changed inode
 * or device stands for a replaced file or another disk. Other tests check SpanText's wording of
 * nanosecond spans, TabulatePair's side-by-side rows, and ExplainPairOnDisk reading real files
 * made by TestFiles.
 */
#include "TestFiles.h"
#include "synclist/PairExplanation.h"

#include <QFile>
#include <QTest>

#include <climits>

// Registering these types lets FileStat and KeepSide serve as QTest data columns and be read back
// with QFETCH.
Q_DECLARE_METATYPE(FileStat)
Q_DECLARE_METATYPE(KeepSide)

namespace {

// Nanoseconds per second. PairState times are whole nanoseconds (Base * Sec), while FileStat
// splits a time into seconds and nanoseconds.
constexpr qint64 Sec = 1'000'000'000;
// The reference time in seconds: file() adds its offset to it, and the record sits exactly at it.
constexpr qint64 Base = 1'760'000'000; // seconds
// Device ids: Disk is where each side and the record live; OtherDisk marks a side or folder found
// on a device other than the recorded one.
constexpr quint64 Disk = 7, OtherDisk = 8;

// A regular file of `size` bytes, modified `sec` seconds after Base.
FileStat file(qint64 size, qint64 sec, qint32 nsec = 0)
{
    // The inode is left at its default here; with() or the row lambda sets it, so the same helper
    // serves both sides.
    FileStat f;
    f.exists = f.isRegular = true;
    f.device = Disk;
    f.size = size;
    f.mtimeSec = Base + sec;
    f.mtimeNsec = nsec;
    return f;
}

// A default FileStat stands for a missing side in every row that uses it.
FileStat none()
{
    return {};
}

// A folder on the given device. As the `folders` column, the default Disk means both sides'
// folders are present where the record says.
FileStat folderStat(quint64 device = Disk)
{
    FileStat f;
    f.exists = f.isDir = true;
    f.device = device;
    return f;
}

// It exists but is neither a regular file nor a folder, which the explanation words as a pipe,
// socket or device.
FileStat pipe()
{
    FileStat f;
    f.exists = true;
    f.device = Disk;
    return f;
}

// Only `denied` is set, so the side's existence cannot be told and the explanation refuses the
// item.
FileStat outOfReach()
{
    FileStat f;
    f.denied = true;
    return f;
}

// A half-written file whose seconds come from TornTime divided by Sec. Its size is kept, so only
// the torn flag and the time tell it apart.
FileStat torn(qint64 size)
{
    FileStat f = file(size, 0);
    f.torn = true;
    f.mtimeSec = TornTime / Sec;
    return f;
}

// Returns the copy with its device and inode replaced; rows use inode 9 or OtherDisk to stand for
// a replaced file or a move to another device.
FileStat with(FileStat f, quint64 device, quint64 inode)
{
    f.device = device;
    f.inode = inode;
    return f;
}

// The record used: 100 bytes on both sides at Base (the target's time
// `recordTargetNs` later), source inode 1, target inode 2. With the hash of
// its bytes: not read yet, read from each side as recorded, or as other.
enum Record { NoRecord, Recorded, HashNotRead, HashAsRecorded, HashOther };
// Stored as the record's hash for the Hash* rows. HashOther reads RecordedHash + 1, so it is
// always a different value.
constexpr quint64 RecordedHash = 0x5eed;

} // namespace

// A Qt Test object: each private slot runs as a test, and each `_data` slot feeds rows to the slot
// of the same name.
class TestPairExplanation : public QObject
{
    Q_OBJECT

private slots:
    void sentence_data();
    void sentence();
    void spans_data();
    void spans();
    void factsSideBySide();
    void readFromTheDisk();
};

// Each row gives both sides, the record mode and the user's choices, plus the exact sentence
// ExplainPair must produce.
void TestPairExplanation::sentence_data()
{
    QTest::addColumn<FileStat>("source");
    QTest::addColumn<FileStat>("target");
    QTest::addColumn<int>("record");
    QTest::addColumn<qint64>("recordTargetNs");
    QTest::addColumn<FileStat>("folders"); // both sides' folders: not there, or on another disk, is a disk away
    QTest::addColumn<int>("sameBytes");    // -1: not compared
    QTest::addColumn<KeepSide>("forced");
    QTest::addColumn<KeepSide>("conflictChoice");
    QTest::addColumn<bool>("oppositeDisabled");
    QTest::addColumn<int>("links"); // 1: the source is a link, 2: the target
    QTest::addColumn<QString>("expected");

    // Short aliases keep the rows that pass KeepSide arguments readable.
    const KeepSide no = KeepSide::Neither, src = KeepSide::Source, tgt = KeepSide::Target;
    // The trailing parameters default to the common case. The source always gets inode 1; the
    // target keeps a nonzero inode it already has (9 for a replacement) and gets 2 otherwise. The
    // values must be streamed in the same order as the addColumn calls.
    auto row = [&](const char *name, FileStat s, FileStat t, int record, int same, QString expected,
                   KeepSide forced = KeepSide::Neither, KeepSide choice = KeepSide::Neither, bool oppositeOff = false,
                   int links = 0, qint64 recordTargetNs = 0, FileStat folders = folderStat()) {
        QTest::newRow(name) << with(s, s.device, 1) << with(t, t.device, t.inode ? t.inode : 2) << record
                            << recordTargetNs << folders << same << forced << choice << oppositeOff << links
                            << expected;
    };

    // Without a record: the times with their tolerance, then the sizes.
    row("in step", file(100, 1), file(100, 0), NoRecord, -1,
        "Same size, and times within the 3 s tolerance (1 s apart): in step, nothing to copy.");
    // 7384 s is 2 h 3 min 4 s. Once hours are shown the seconds are dropped, hence "2 h 3 min".
    row("source newer", file(100, 7384), file(100, 0), NoRecord, -1,
        "The source is 2 h 3 min newer than the target (beyond the 3 s tolerance): it goes over the target.");
    // 1.5 s apart is inside the 3 s tolerance, so the sizes alone (120 against 100) decide for the
    // source.
    row("other size, close times", file(120, 1, 500'000'000), file(100, 0), NoRecord, -1,
        "The times are within the 3 s tolerance (1.5 s apart) but the sizes differ (source 120 bytes, target 100 "
        "bytes): the source goes over the target.");
    // 4 s is past the 3 s tolerance, so without a record the target is newer.
    row("target newer", file(100, 0), file(100, 4), NoRecord, -1,
        "The target is 4 s newer than the source (beyond the 3 s tolerance).");
    row("target missing", file(100, 0), none(), NoRecord, -1, "The target is missing: it is made from the source.");
    row("source missing", none(), file(100, 0), NoRecord, -1,
        "The source is missing and the target is there: the target is copied back when allowed.");
    // The eighth argument turns opposite synchronization off, which changes the copy-back into
    // logging the source as missing.
    row("source missing, opposite off", none(), file(100, 0), NoRecord, -1,
        "The source is missing, and with opposite synchronization off the target is not copied back: the source is "
        "logged as missing.",
        no, no, true);
    row("both missing", none(), none(), NoRecord, -1,
        "The source and the target are both missing: nothing to copy, the source is logged as missing.");
    row("source missing, target a folder", none(), folderStat(), NoRecord, -1,
        "The source is missing and the target is a folder, not a regular file: nothing to copy, the source is "
        "logged as missing.");

    // Refusals.
    row("source a folder", folderStat(), file(100, 0), NoRecord, -1,
        "The source is a folder, not a regular file: the item is not synchronized.");
    row("source a pipe", pipe(), none(), NoRecord, -1,
        "The source is not a regular file (a pipe, socket or device): the item is not synchronized.");
    row("source out of reach", outOfReach(), file(100, 0), NoRecord, -1,
        "The source cannot be examined: this user may not enter a folder on its way, so whether it exists cannot be "
        "told; the item is not synchronized.");
    row("torn target, source missing", none(), torn(50), NoRecord, -1,
        "The target was left half-written by an interrupted copy and is never copied from: the item is not "
        "synchronized.");
    row("keep a torn source", torn(50), file(100, 0), NoRecord, -1,
        "The source was left half-written by an interrupted copy and is never copied from: the item is not "
        "synchronized.",
        src);
    // links = 2 marks the target as a link. The refusal wins even though the source is a minute
    // newer.
    row("target a link, to be updated", file(100, 60), file(100, 0), NoRecord, -1,
        "The target is a symbolic link: Corvel never writes through a link or replaces it, the item is not "
        "synchronized.",
        no, no, false, 2);
    // A source link is only read, so the ordinary time comparison applies: 60 s is shown as "1
    // min".
    row("source a link, only read", file(100, 60), file(100, 0), NoRecord, -1,
        "The source is 1 min newer than the target (beyond the 3 s tolerance): it goes over the target.", no, no,
        false, 1);
    // With the source missing, the source would have to be made anew at the link, so the item is
    // refused.
    row("source a link, to be made anew", none(), file(100, 0), NoRecord, -1,
        "The source is a symbolic link: Corvel never writes through a link or replaces it, the item is not "
        "synchronized.",
        no, no, false, 1);

    // A half-written file is never copied from.
    row("torn target, source there", file(100, 0), torn(50), NoRecord, -1,
        "The target was left half-written by an interrupted copy: the source goes over it.");
    // The torn source is never read, so the intact target wins regardless of times.
    row("torn source, target there", torn(50), file(100, 0), NoRecord, -1,
        "The source was left half-written by an interrupted copy and is never copied from: the target is newer.");

    // Keep Source / Keep Target.
    row("keep source", file(100, 0), file(120, 9), NoRecord, -1,
        "Keep Source was chosen: the source goes over the target, whatever the times say.", src);
    // With equal sizes and sameBytes of -1 (not compared yet), Keep Source first asks for a byte
    // comparison.
    row("keep source, same size: compare", file(100, 0), file(100, 9), NoRecord, -1,
        "Keep Source was chosen, and both are the same size: their bytes are compared first.", src);
    row("keep source, same bytes", file(100, 0), file(100, 9), NoRecord, 1,
        "Keep Source was chosen, and both hold the same bytes: only the target's time is set to the source's.", src);
    row("keep target, target missing", file(100, 0), none(), NoRecord, -1,
        "Keep Target was chosen and the target is missing: nothing is copied.", tgt);
    // Keep Target still makes the source even with opposite synchronization off, because the
    // forced choice overrides that setting.
    row("keep target, source missing", none(), file(100, 0), NoRecord, -1,
        "Keep Target was chosen and the source is missing: it is made anew from the target.", tgt, no, true);
    // A folder on the target refuses the item even when Keep Target is forced.
    row("keep target, target a folder", file(100, 0), folderStat(), NoRecord, -1,
        "The target is a folder, not a regular file: the item is not synchronized.", tgt);

    // With the record of the last synchronization.
    row("recorded, in step", file(100, 0), file(100, 0), Recorded, -1,
        "Neither side changed since the last synchronization: in step, nothing to copy.");
    // Against the record (100 bytes at Base), the target is now 340 bytes at +37 s, while the
    // source matches.
    row("target changed", file(100, 0), file(340, 37), Recorded, -1,
        "The target changed since the last synchronization (size 100 \u2192 340 bytes, time +37 s); the source did "
        "not: the target is newer.");
    // The source is 1 h behind its recorded time, yet because it alone changed it wins over the
    // times.
    row("source changed, dated in the past", file(120, -3600), file(100, 0), Recorded, -1,
        "The source changed since the last synchronization (size 100 \u2192 120 bytes, time -1 h); the target did "
        "not: the source goes over the target, though its time is 1 h older.");
    // Same size and time, but inode 9 instead of the recorded 2, so the target counts as replaced
    // and the bytes must be compared.
    row("target replaced, same size and time", file(100, 0), with(file(100, 0), Disk, 9), Recorded, -1,
        "The target was replaced by another file of the same size since the last synchronization: its bytes are "
        "compared with the source's to tell.");
    row("target replaced by other bytes", file(100, 0), with(file(100, 0), Disk, 9), Recorded, 0,
        "The target changed since the last synchronization (replaced by another file, other content); the source "
        "did not: the target is newer.");
    row("target replaced by the same bytes", file(100, 0), with(file(100, 0), Disk, 9), Recorded, 1,
        "The target was replaced by another file of the same size since the last synchronization: it holds the same "
        "bytes as the source, in step, nothing to copy.");
    // The sizes differ from each other, so both changing is a conflict without reading any bytes.
    row("both changed, other sizes", file(120, 60), file(130, 70), Recorded, -1,
        "Both sides changed since the last synchronization (source: size 100 \u2192 120 bytes, time +1 min; target: "
        "size 100 \u2192 130 bytes, time +1 min 10 s) and hold other bytes: a conflict, nothing is copied.");
    row("both changed, other bytes", file(120, 60), file(120, 70), Recorded, 0,
        "Both sides changed since the last synchronization (source: size 100 \u2192 120 bytes, time +1 min; target: "
        "size 100 \u2192 120 bytes, time +1 min 10 s) and hold other bytes: a conflict, nothing is copied.");
    row("both changed, same size: compare", file(120, 60), file(120, 70), Recorded, -1,
        "Both sides changed since the last synchronization (source: size 100 \u2192 120 bytes, time +1 min; target: "
        "size 100 \u2192 120 bytes, time +1 min 10 s) to the same size: their bytes are compared to tell a "
        "conflict.");
    row("both changed, same bytes", file(120, 60), file(120, 70), Recorded, 1,
        "Both sides changed since the last synchronization (source: size 100 \u2192 120 bytes, time +1 min; target: "
        "size 100 \u2192 120 bytes, time +1 min 10 s) to the same bytes: only the target's time is set to the "
        "source's.");
    // conflictChoice set to Target settles the same conflict for the target.
    row("conflict settled for the target", file(120, 60), file(130, 70), Recorded, -1,
        "Both sides changed since the last synchronization (source: size 100 \u2192 120 bytes, time +1 min; target: "
        "size 100 \u2192 130 bytes, time +1 min 10 s); --conflicts=target settles it: the target goes over the "
        "source, whatever the times say.",
        no, tgt);
    // +2 s is inside the tolerance, but with a record any time change counts, so equal sizes lead
    // to a comparison.
    row("target touched: compare", file(100, 0), file(100, 2), Recorded, -1,
        "Only the target's time moved since the last synchronization (+2 s) and the sizes are equal: their bytes are "
        "compared to tell.");
    row("target touched, same bytes", file(100, 0), file(100, 2), Recorded, 1,
        "Only the target's time moved since the last synchronization (+2 s), and it holds the same bytes as the "
        "source: in step, nothing to copy.");
    row("target touched, other bytes", file(100, 0), file(100, 2), Recorded, 0,
        "The target changed since the last synchronization (time +2 s, other content); the source did not: the "
        "target is newer.");
    // The target's disk keeps times to 2 s: its time read back rounded is
    // no change.
    row("coarse target, in step", file(100, 0), file(100, 0), Recorded, -1,
        "Neither side changed since the last synchronization (the target's time as its file system keeps it, to "
        "2 s): in step, nothing to copy.",
        no, no, false, 0, 1'700'000'000);
    // The record has the target at Base + 1.7 s, while the disk reports Base. The 2 s granularity
    // makes that no change, so only the source changed.
    row("coarse target, source changed", file(120, 60), file(100, 0), Recorded, -1,
        "The source changed since the last synchronization (size 100 \u2192 120 bytes, time +1 min); the target did "
        "not (its time as its file system keeps it, to 2 s): the source goes over the target.",
        no, no, false, 0, 1'700'000'000);
    // Recorded an hour apart (renewed from equal bytes), neither changed.
    row("apart since the record: compare", file(100, 0), file(100, 3600), Recorded, -1,
        "Neither side changed since the last synchronization, yet their times are 1 h apart: their bytes are "
        "compared to tell.",
        no, no, false, 0, 3600 * Sec);
    // recordTargetNs places the recorded target at +1 h, so neither side changed. The 1 h gap then
    // calls for a comparison, and equal bytes settle it as in step.
    row("apart since the record, same bytes", file(100, 0), file(100, 3600), Recorded, 1,
        "Neither side changed since the last synchronization, and both hold the same bytes though their times are "
        "1 h apart: in step, nothing to copy.",
        no, no, false, 0, 3600 * Sec);

    // A target on another disk than recorded is a pair the record does not
    // speak for; a recorded side whose disk is away gets nothing made.
    row("target on another disk than recorded", file(120, 60), with(file(100, 0), OtherDisk, 2), Recorded, -1,
        "The source is 1 min newer than the target (beyond the 3 s tolerance): it goes over the target.");
    // The `folders` value none() sets both disk-away flags. The target is the missing side, so the
    // sentence names the target's folder from the places.
    row("target's disk away", file(100, 0), none(), Recorded, -1,
        "The target's folder /media/backup/docs is missing since the last synchronization, and the disk it was on is "
        "not mounted: nothing is made there. Mount it, or choose Keep Source to make the folder where it was.",
        no, no, false, 0, 0, none());
    // A folder on OtherDisk also counts as a disk away; here the missing side is the source.
    row("source's disk away", none(), file(100, 0), Recorded, -1,
        "The source's folder /home/u/docs is missing since the last synchronization, and the disk it was on is not "
        "mounted: nothing is made there. Mount it, or choose Keep Target to make the folder where it was.",
        no, no, false, 0, 0, folderStat(OtherDisk));
    // With the default folders present, the missing target is simply made from the source.
    row("target missing, its folder there", file(100, 0), none(), Recorded, -1,
        "The target is missing: it is made from the source.");

    // A side whose time alone moved, told by the hash of the recorded bytes.
    row("target touched: read", file(100, 0), file(100, 3600), HashNotRead, -1,
        "The target kept its size but its time moved (+1 h) since the last synchronization: its bytes are read to "
        "tell whether they are the ones recorded.");
    // Both read hashes equal RecordedHash, so the moved time alone is no change.
    row("target touched, bytes as recorded", file(100, 0), file(100, 3600), HashAsRecorded, -1,
        "The target kept its size but its time moved (+1 h) since the last synchronization, and its bytes are the "
        "ones recorded: in step, nothing to copy.");
    // The target's bytes match the record, so only the source changed. Its time is 3600 − 60 =
    // 3540 s behind, shown as "59 min older".
    row("source edited, target touched", file(120, 60), file(100, 3600), HashAsRecorded, -1,
        "The source changed since the last synchronization (size 100 \u2192 120 bytes, time +1 min); the target did "
        "not (its time moved, +1 h, but its bytes are the ones recorded): the source goes over the target, though "
        "its time is 59 min older.");
    // Both hashes are RecordedHash + 1, so the touched target counts as changed too, which makes a
    // conflict.
    row("source edited, target touched to other bytes", file(120, 60), file(100, 3600), HashOther, -1,
        "Both sides changed since the last synchronization (source: size 100 \u2192 120 bytes, time +1 min; target: "
        "time +1 h, other content) and hold other bytes: a conflict, nothing is copied.");
    // Both sides are touched, but both hashes match the record, so nothing is copied.
    row("both touched, bytes as recorded", file(100, -3600), file(100, 3600), HashAsRecorded, -1,
        "Both sides' times moved since the last synchronization, and both hold the bytes recorded: in step, nothing "
        "to copy.");
}

void TestPairExplanation::sentence()
{
    QFETCH(FileStat, source);
    QFETCH(FileStat, target);
    QFETCH(int, record);
    QFETCH(qint64, recordTargetNs);
    QFETCH(FileStat, folders);
    QFETCH(int, sameBytes);
    QFETCH(KeepSide, forced);
    QFETCH(KeepSide, conflictChoice);
    QFETCH(bool, oppositeDisabled);
    QFETCH(int, links);
    QFETCH(QString, expected);

    // The record is 100 bytes per side at Base with inodes 1 and 2, given as size, time in ns,
    // device and inode. Only the target's time shifts, by recordTargetNs.
    PairState recorded;
    recorded.source = {100, Base * Sec, Disk, 1};
    recorded.target = {100, Base * Sec + recordTargetNs, Disk, 2};
    PairFacts facts;
    // A null record means no record of a synchronization exists.
    facts.record = record == NoRecord ? nullptr : &recorded;
    // The Record order matters: `>= HashNotRead` covers the three hash modes, which store a hash
    // in the record.
    if (record >= HashNotRead)
        recorded.hash = RecordedHash;
    // Only HashAsRecorded and HashOther fill in the read hashes; HashNotRead leaves them unread,
    // so the explanation asks for a read.
    if (record >= HashAsRecorded)
        facts.sourceHash = facts.targetHash = record == HashAsRecorded ? RecordedHash : RecordedHash + 1;
    facts.source = source;
    facts.target = target;
    // One folder stat stands for both sides: absent, or on a device other than Disk, sets both
    // disk-away flags.
    facts.sourceDiskAway = facts.targetDiskAway = !folders.exists || folders.device != Disk;
    // A sameBytes of -1 leaves facts.sameBytes untouched, meaning the bytes were not compared.
    if (sameBytes >= 0)
        facts.sameBytes = sameBytes == 1;
    facts.forced = forced;
    facts.conflictChoice = conflictChoice;
    facts.oppositeDisabled = oppositeDisabled;
    // The paths are fixed; bit 1 of `links` makes the source a link and bit 2 the target.
    const PairPlaces places{QStringLiteral("/home/u/docs/a.txt"), QStringLiteral("/media/backup/docs/a.txt"),
                            (links & 1) != 0, (links & 2) != 0};
    // The decision comes from the same facts, so the sentence always explains DecidePair's own
    // verdict.
    QCOMPARE(ExplainPair(facts, DecidePair(facts), places), expected);
}

void TestPairExplanation::spans_data()
{
    QTest::addColumn<qint64>("ns");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << 0LL << "0 s";
    QTest::newRow("nanoseconds") << 300LL << "300 ns";
    QTest::newRow("milliseconds") << 400'000'000LL << "400 ms";
    QTest::newRow("tenths") << 2'500'000'000LL << "2.5 s";
    // 2.96 s is rounded to a whole "3 s" rather than shown with a tenth.
    QTest::newRow("rounded up to a whole second") << 2'960'000'000LL << "3 s";
    QTest::newRow("seconds") << 37 * Sec << "37 s";
    // 59.9 s shows as "59 s" and does not roll over into a minute.
    QTest::newRow("just under a minute") << 59 * Sec + 900'000'000 << "59 s";
    QTest::newRow("minutes") << (2 * 60 + 5) * Sec << "2 min 5 s";
    // 2 h 3 min 4 s shows as "2 h 3 min": from hours up, only the two largest units appear.
    QTest::newRow("hours") << (2 * 3600 + 3 * 60 + 4) * Sec << "2 h 3 min";
    QTest::newRow("whole hours") << 3600 * Sec << "1 h";
    QTest::newRow("days") << (3 * 86400 + 2 * 3600) * Sec << "3 d 2 h";
    // A negative span is shown by its size alone; the direction is worded by the sentence.
    QTest::newRow("backwards") << -3600 * Sec << "1 h";
    // LLONG_MIN has no positive counterpart in qint64, so the text is that of the largest span.
    QTest::newRow("saturated") << qint64(LLONG_MIN) << "106751 d 23 h";
}

void TestPairExplanation::spans()
{
    QFETCH(qint64, ns);
    QFETCH(QString, text);
    QCOMPARE(SpanText(ns), text);
}

// The Why? box: both sides now and as recorded, with the decision.
void TestPairExplanation::factsSideBySide()
{
    // The record has both sides unchanged at Base; the target is now 340 bytes at +37.25 s.
    PairState recorded;
    recorded.source = {100, Base * Sec, Disk, 1};
    recorded.target = {100, Base * Sec, Disk, 2};
    PairFacts facts;
    facts.record = &recorded;
    facts.source = with(file(100, 0), Disk, 1);
    facts.target = with(file(340, 37, 250'000'000), Disk, 2);
    // The facts are tabulated with paths; each row is joined as label|source|target for one
    // comparison.
    const PairFactTable t = TabulatePair(facts, DecidePair(facts), {QStringLiteral("/s/a"), QStringLiteral("/t/a")});
    QStringList rows;
    for (const PairFactTable::Row &r : t.rows)
        rows << r.label + u'|' + r.source + u'|' + r.target;
    // The expected times use the same local-time format. The nanoseconds are appended only when
    // they are nonzero, as the ".250000000" on the target shows.
    const QString now = QDateTime::fromSecsSinceEpoch(Base).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString later = QDateTime::fromSecsSinceEpoch(Base + 37).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(rows, (QStringList{QStringLiteral("Path|/s/a|/t/a"), QStringLiteral("File|a file|a file"),
                                QStringLiteral("Size|100 bytes|340 bytes"),
                                QStringLiteral("Modified|%1|%2.250000000").arg(now, later),
                                QStringLiteral("Recorded size|100 bytes|100 bytes"),
                                QStringLiteral("Recorded time|%1|%1").arg(now),
                                QStringLiteral("Since then|unchanged|size 100 \u2192 340 bytes, time +37 s")}));
    QCOMPARE(t.status, QStringLiteral("newer"));
    QCOMPARE(t.decision, QStringLiteral("Copy the newer target back to the source, when allowed."));
    QVERIFY2(t.sentence.startsWith(QStringLiteral("The target changed since the last synchronization")),
             qPrintable(t.sentence));

    // Without a record the box says so, and a missing side has no size.
    facts.record = nullptr;
    // Second pass: no record, target missing, and no paths, so the table starts at "File" without
    // a Path row.
    facts.target = none();
    const PairFactTable missing = TabulatePair(facts, DecidePair(facts));
    QCOMPARE(missing.rows.front().label, QStringLiteral("File"));
    // rows[1] is the Size row, and a missing side shows no size.
    QCOMPARE(missing.rows[1].target, QString());
    QCOMPARE(missing.rows.back().source, QStringLiteral("no record of a synchronization"));
    QCOMPARE(missing.decision, QStringLiteral("Make the target from the source."));
}

// Read from the disk: a target that is a link is named, as the copy would
// refuse it; once a file, its time speaks.
void TestPairExplanation::readFromTheDisk()
{
    // TestFiles provides the files; create() takes a relative name, the contents and a time in
    // nanoseconds.
    TestFiles files;
    LocalFileSystem fs(files.file("notes"));
    const QString source = files.create("s/a", "abc", Base * Sec + 60 * Sec);
    const QString real = files.create("t/real", "xyz", Base * Sec);
    const QString target = files.file("t/a");
    // The target becomes a symbolic link to `real`; the explanation refuses it before any time
    // comparison.
    QVERIFY(QFile::link(real, target));
    QCOMPARE(ExplainPairOnDisk(fs, source, target, {}).sentence,
             QStringLiteral("The target is a symbolic link: Corvel never writes through a link or replaces it, the "
                            "item is not synchronized."));
    // The link is replaced by a regular file 59 s older than the source, so the ordinary rule
    // applies.
    QFile::remove(target);
    files.create("t/a", "abc", Base * Sec + 1 * Sec);
    QCOMPARE(ExplainPairOnDisk(fs, source, target, {}).sentence,
             QStringLiteral("The source is 59 s newer than the target (beyond the 3 s tolerance): it goes over the "
                            "target."));
}

// Generates main() for this test object; the .moc include provides the code that Q_OBJECT needs.
QTEST_MAIN(TestPairExplanation)
#include "tst_pairexplanation.moc"
