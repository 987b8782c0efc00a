/*
 * Tests DecidePair, which turns a PairFacts into a PairDecision made of an action and a status. A
 * PairFacts holds each side's current stat, an optional record of the last in-step pair, disk-away
 * flags, optional byte-comparison and hash results, and a forced side or settled conflict choice.
 * Helpers build FileStat values from short words and records in step at a chosen time, so each
 * data row reads as one scenario. Rows expecting CompareBytes or HashBytes are the decision asking
 * for bytes; the next rows feed sameBytes or a side hash back to settle them. DecidePairOnDisk is
 * run against a counting file system to show which reads it makes. The last test uses a real
 * temporary folder and SetVolumeForTest to judge whether the target's disk is away.
 */
#include "synclist/PairDecision.h"

#include "files/Volumes.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Registering the enums lets them be table columns and QFETCH values; the checks then compare them
// as ints.
Q_DECLARE_METATYPE(PairAction)
Q_DECLARE_METATYPE(ItemStatus)
Q_DECLARE_METATYPE(KeepSide)

namespace {

// Every time in a word counts from this whole second. inStepAt scales it to nanoseconds, while
// FileStat keeps seconds, so the two use different units.
constexpr qint64 Base = 1'760'000'000;
// Two distinct device numbers without VolumeIdBit. A record holding Disk in its volume slot is
// read as earlier builds wrote it, and OtherDisk is a new number for the same disk or another one.
constexpr quint64 Disk = 41, OtherDisk = 42;
// The file systems, as a record keeps them.
constexpr quint64 Volume1 = VolumeIdBit | 1, Volume2 = VolumeIdBit | 2;

// A side as a short word: "-" missing, "dir", "fifo", or "SIZE@SECONDS"
// with "+torn", "@dev2" (the same file system under another device number:
// a disk plugged in again), "@vol2" (another file system) or "@fat" (inode
// numbers made up at each mount) after it.
FileStat side(const QString &word, quint64 inode)
{
    // The default FileStat is the missing side, which "-" returns as it is.
    FileStat st;
    if (word == u"-")
        return st;
    // Every present side starts on Disk and Volume1, and the suffixes below move it.
    st.exists = true;
    st.device = Disk;
    st.volume = Volume1;
    if (word == u"dir") {
        st.isDir = true;
        return st;
    }
    // A pipe exists but is neither a folder nor a regular file; the "source a pipe" row expects it
    // to be refused.
    if (word == u"fifo")
        return st;
    // An out-of-reach side is not seen as existing and has denied set. The rows expect it to be
    // refused rather than taken as missing.
    if (word == u"denied") {
        st.exists = false;
        st.denied = true;
        return st;
    }
    st.isRegular = true;
    st.inode = inode;
    // For example, "100@0@ino9@fat" splits into 100, 0, ino9 and fat, giving size 100, time
    // Base+0, inode 9 and unstable inodes. A word with no second part reads its time as Base.
    const QStringList parts = word.split(u'@');
    st.size = parts.value(0).toLongLong();
    st.mtimeSec = Base + parts.value(1).toLongLong();
    if (parts.contains(QStringLiteral("dev2")))
        st.device = OtherDisk;
    if (parts.contains(QStringLiteral("vol2"))) {
        st.device = OtherDisk;
        st.volume = Volume2;
    }
    // Only "fat" marks inode numbers unstable; the "inodes renumbered at a remount" row expects a
    // changed inode there to read as in step.
    st.inodesStable = !parts.contains(QStringLiteral("fat"));
    if (parts.contains(QStringLiteral("ino9")))
        st.inode = 9;
    // A torn side takes TornTime, cut from nanoseconds to whole seconds, as its time.
    if (word.endsWith(QStringLiteral("+torn"))) {
        st.torn = true;
        st.mtimeSec = TornTime / 1'000'000'000;
    }
    return st;
}

// A record of both sides in step at 100 bytes, `ns` after Base; inodes 1
// and 2 on `volume` (a device number, as earlier builds kept).
PairState inStepAt(qint64 ns, quint64 volume, quint64 hash = 0)
{
    // Times here are nanoseconds, Base*10^9+ns. Inodes 1 and 2 match what the tests pass to side()
    // for source and target, so an untouched pair does not read as replaced.
    return {{100, Base * 1'000'000'000 + ns, volume, 1}, {100, Base * 1'000'000'000 + ns, volume, 2}, hash};
}

// The bytes of the recorded pair hash to this.
constexpr quint64 RecordedHash = 0x5eed;

// A side's hash as a table gives it: -1 not read, 0 unreadable, 1 the
// recorded one, 2 another.
std::optional<quint64> hashOf(int word)
{
    // For example, 1 gives RecordedHash, 2 gives RecordedHash+1 (a differing hash), and -1 leaves
    // the side unread, which can make the decision ask for HashBytes.
    if (word < 0)
        return std::nullopt;
    return word == 0 ? 0 : word == 1 ? RecordedHash : RecordedHash + 1;
}

// Answers what the decision reads with set values, and counts the reads.
class ReadCounting : public LocalFileSystem
{
public:
    // Chooses SameContent's answer.
    bool same = true;
    // Both what SameContent reports on a match and what HashContent returns.
    quint64 hash = RecordedHash;
    // Number of SameContent calls made.
    int compared = 0;
    // Paths in the order HashContent was called.
    QStringList hashed;
    // The hash is written only on a match and only if the caller passed a pointer, so a mismatch
    // leaves the caller's value as it was.
    bool SameContent(const QString &, const QString &, quint64 *h) override
    {
        ++compared;
        if (same && h)
            *h = hash;
        return same;
    }
    quint64 HashContent(const QString &path) override
    {
        hashed << path;
        return hash;
    }
};

} // namespace

class TestPairDecision : public QObject
{
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
    void settledByTheRecordedHash_data();
    void settledByTheRecordedHash();
    void readsOnlyWhatTheDecisionNeeds();
    void coarseTimesAreNoChange_data();
    void coarseTimesAreNoChange();
    void recordOfAnEarlierBuild();
    void diskAwayIsToldByTheVolume_data();
    void diskAwayIsToldByTheVolume();
};

void TestPairDecision::decide_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("recorded"); // in step at 100@0 on both sides, on Disk
    QTest::addColumn<bool>("disksThere");
    QTest::addColumn<int>("sameBytes"); // -1: not compared yet
    QTest::addColumn<KeepSide>("forced");
    QTest::addColumn<KeepSide>("conflictChoice");
    QTest::addColumn<bool>("oppositeDisabled");
    QTest::addColumn<PairAction>("action");
    QTest::addColumn<ItemStatus>("status");

    // These fill both the forced-side column and the settled-conflict-choice column.
    const KeepSide no = KeepSide::Neither, src = KeepSide::Source, tgt = KeepSide::Target;
    using A = PairAction;
    using S = ItemStatus;
    // Without a record: times with a 3-second tolerance, then sizes.
    QTest::newRow("in step") << "100@0" << "100@0" << false << true << -1 << no << no << false << A::Skip << S::InStep;
    // Three seconds apart is still in step and four seconds apart (next row) is an update, so the
    // tolerance includes 3.
    QTest::newRow("within the tolerance") << "100@3" << "100@0" << false << true << -1 << no << no << false << A::Skip << S::InStep;
    QTest::newRow("source newer") << "100@4" << "100@0" << false << true << -1 << no << no << false << A::Update << S::Older;
    // Once times are within tolerance, sizes decide: 120 against 100 one second apart gives
    // ChangedSize.
    QTest::newRow("other size, same time") << "120@1" << "100@0" << false << true << -1 << no << no << false << A::Update << S::ChangedSize;
    QTest::newRow("target newer") << "100@0" << "100@4" << false << true << -1 << no << no << false << A::TargetNewer << S::Newer;
    QTest::newRow("target missing") << "100@0" << "-" << false << true << -1 << no << no << false << A::Add << S::Missing;
    QTest::newRow("source missing") << "-" << "100@0" << false << true << -1 << no << no << false << A::Restore << S::Newer;
    // With the opposite direction off, a missing source is reported instead of restored from the
    // target.
    QTest::newRow("source missing, opposite off") << "-" << "100@0" << false << true << -1 << no << no << true << A::SourceMissing << S::Newer;
    QTest::newRow("both missing") << "-" << "-" << false << true << -1 << no << no << false << A::SourceMissing << S::Missing;
    QTest::newRow("source a folder") << "dir" << "100@0" << false << true << -1 << no << no << false << A::Refuse << S::Newer;
    QTest::newRow("source out of reach") << "denied" << "100@0" << false << true << -1 << no << no << false << A::Refuse << S::Newer;
    QTest::newRow("keep target, target a folder") << "100@0" << "dir" << false << true << -1 << tgt << no << false << A::Refuse << S::Missing;
    QTest::newRow("source a pipe") << "fifo" << "-" << false << true << -1 << no << no << false << A::Refuse << S::Missing;

    // A file half-written by a write in place is never copied from.
    QTest::newRow("torn target, source there") << "100@0" << "50+torn" << false << true << -1 << no << no << false << A::Update << S::Older;
    QTest::newRow("torn target, source missing") << "-" << "50+torn" << false << true << -1 << no << no << false << A::Refuse << S::Newer;
    // A torn source is not copied from, so the pair goes the target's way as TargetNewer.
    QTest::newRow("torn source") << "50+torn" << "100@0" << false << true << -1 << no << no << false << A::TargetNewer << S::Newer;
    QTest::newRow("keep a torn target") << "100@0" << "50+torn" << false << true << -1 << tgt << no << false << A::Refuse << S::Older;
    QTest::newRow("keep a torn target, source missing") << "-" << "50+torn" << false << true << -1 << tgt << no << false << A::Refuse << S::Newer;

    // Keep Source / Keep Target keep the chosen side, or say it is missing.
    QTest::newRow("keep source") << "100@0" << "120@9" << false << true << -1 << src << no << false << A::KeepSource << S::Newer;
    QTest::newRow("keep target") << "120@9" << "100@0" << false << true << -1 << tgt << no << false << A::KeepTarget << S::Older;
    // Forcing a side with equal sizes still asks for a byte comparison. With sameBytes true (next
    // row) the result is SameEdit rather than a copy.
    QTest::newRow("keep source, same size: compare") << "100@0" << "100@9" << false << true << -1 << src << no << false << A::CompareBytes << S::Newer;
    QTest::newRow("keep source, same bytes") << "100@0" << "100@9" << false << true << 1 << src << no << false << A::SameEdit << S::Newer;
    QTest::newRow("keep source, source missing") << "-" << "100@0" << false << true << -1 << src << no << false << A::Refuse << S::Newer;
    QTest::newRow("keep target, target missing") << "100@0" << "-" << false << true << -1 << tgt << no << false << A::Refuse << S::Missing;
    QTest::newRow("keep target, source missing") << "-" << "100@0" << false << true << -1 << tgt << no << true << A::KeepTarget << S::Newer;
    QTest::newRow("keep source, target missing") << "100@0" << "-" << false << true << -1 << src << no << false << A::Add << S::Missing;
    QTest::newRow("keep target, both missing") << "-" << "-" << false << true << -1 << tgt << no << false << A::Refuse << S::Missing;

    // With a record of 100@0 on both sides.
    QTest::newRow("recorded, in step") << "100@0" << "100@0" << true << true << -1 << no << no << false << A::Skip << S::InStep;
    // Against the record of 100@0 only the source moved, so the source travels.
    QTest::newRow("recorded, source changed") << "120@60" << "100@0" << true << true << -1 << no << no << false << A::Update << S::Older;
    QTest::newRow("both changed, other sizes") << "120@60" << "130@70" << true << true << -1 << no << no << false << A::Conflict << S::Conflict;
    // Both sides moved to the same size, so the bytes decide: CompareBytes asks for them, then 1
    // gives SameEdit and 0 a conflict.
    QTest::newRow("both changed, same size: compare") << "120@60" << "120@70" << true << true << -1 << no << no << false << A::CompareBytes << S::Conflict;
    QTest::newRow("both changed, same bytes") << "120@60" << "120@70" << true << true << 1 << no << no << false << A::SameEdit << S::Newer;
    QTest::newRow("both changed, other bytes") << "120@60" << "120@70" << true << true << 0 << no << no << false << A::Conflict << S::Conflict;
    QTest::newRow("conflict settled for the target") << "120@60" << "130@70" << true << true << -1 << no << tgt << false << A::KeepTarget << S::Conflict;
    QTest::newRow("conflict settled, same bytes") << "120@60" << "120@70" << true << true << 1 << no << src << false << A::SameEdit << S::Newer;
    // The side that changed travels, whatever its time says.
    QTest::newRow("target edited alone, dated in the past") << "100@0" << "120@-3600" << true << true << -1 << no << no << false << A::TargetNewer << S::Newer;
    // The source's size left the record, so it travels although its time is an hour behind the
    // target's.
    QTest::newRow("source edited alone, dated in the past") << "120@-3600" << "100@0" << true << true << -1 << no << no << false << A::Update << S::Older;
    // The target moved 2 s from the recorded time. That is inside the no-record tolerance, yet the
    // record makes it a possible change to check by bytes.
    QTest::newRow("target edited within the tolerance: compare") << "100@0" << "100@2" << true << true << -1 << no << no << false << A::CompareBytes << S::InStep;
    QTest::newRow("target edited within the tolerance") << "100@0" << "100@2" << true << true << 0 << no << no << false << A::TargetNewer << S::Newer;
    QTest::newRow("target touched, same bytes") << "100@0" << "100@2" << true << true << 1 << no << no << false << A::Skip << S::InStep;
    QTest::newRow("target an hour ahead, same bytes") << "100@0" << "100@3600" << true << true << 1 << no << no << false << A::Skip << S::InStep;
    QTest::newRow("source an hour back, same bytes") << "100@-3600" << "100@0" << true << true << 1 << no << no << false << A::Skip << S::InStep;
    QTest::newRow("source an hour back, other bytes") << "100@-3600" << "100@0" << true << true << 0 << no << no << false << A::Update << S::Older;
    QTest::newRow("target an hour ahead, conflict choice") << "100@0" << "100@3600" << true << true << 0 << no << src << false << A::TargetNewer << S::Newer;
    // ino9 gives the target a new inode with the recorded size and time: a replaced file, settled
    // by bytes. The same bytes with an older time are still in step.
    QTest::newRow("target replaced, same size and time: compare") << "100@0" << "100@0@ino9" << true << true << -1 << no << no << false << A::CompareBytes << S::InStep;
    QTest::newRow("target replaced by other bytes") << "100@0" << "100@0@ino9" << true << true << 0 << no << no << false << A::TargetNewer << S::Newer;
    QTest::newRow("target replaced by the same bytes, older") << "100@0" << "100@-3600@ino9" << true << true << 1 << no << no << false << A::Skip << S::InStep;
    // Volumes by identity: a device number says nothing of the disk.
    QTest::newRow("target's disk plugged in again") << "100@0" << "100@0@dev2" << true << true << -1 << no << no << false << A::Skip << S::InStep;
    QTest::newRow("target's disk plugged in again, edited in the past") << "100@0" << "120@-60@dev2" << true << true << -1 << no << no << false << A::TargetNewer << S::Newer;
    QTest::newRow("another disk at the target's place") << "100@0" << "120@-60@vol2" << true << true << -1 << no << no << false << A::Update << S::Older;
    QTest::newRow("another disk, target newer") << "100@0" << "100@60@vol2" << true << true << -1 << no << no << false << A::TargetNewer << S::Newer;
    // The inode changed, but on a side with unstable inodes that alone is no change.
    QTest::newRow("inodes renumbered at a remount") << "100@0" << "100@0@ino9@fat" << true << true << -1 << no << no << false << A::Skip << S::InStep;
    // A recorded pair with a side gone and its disk away is held back as MissingDisk. Forcing a
    // side (next rows) acts on the side that is there.
    QTest::newRow("target's disk away") << "100@0" << "-" << true << false << -1 << no << no << false << A::MissingDisk << S::DiskMissing;
    QTest::newRow("keep source, target's disk away") << "100@0" << "-" << true << false << -1 << src << no << false << A::Add << S::Missing;
    QTest::newRow("keep target, source's disk away") << "-" << "100@0" << true << false << -1 << tgt << no << false << A::KeepTarget << S::Newer;
    // With the disk present, a missing target is added back.
    QTest::newRow("target missing, folder there") << "100@0" << "-" << true << true << -1 << no << no << false << A::Add << S::Missing;
    QTest::newRow("source's disk away") << "-" << "100@0" << true << false << -1 << no << no << false << A::MissingDisk << S::DiskMissing;
    QTest::newRow("source's disk away, opposite off") << "-" << "100@0" << true << false << -1 << no << no << true << A::SourceMissing << S::Newer;
}

void TestPairDecision::decide()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, recorded);
    QFETCH(bool, disksThere);
    QFETCH(int, sameBytes);
    QFETCH(KeepSide, forced);
    QFETCH(KeepSide, conflictChoice);
    QFETCH(bool, oppositeDisabled);
    QFETCH(PairAction, action);
    QFETCH(ItemStatus, status);

    const PairState record = inStepAt(0, Volume1);
    PairFacts facts;
    facts.record = recorded ? &record : nullptr;
    facts.source = side(source, 1);
    facts.target = side(target, 2);
    // One column sets both flags, and the row's missing side decides which one matters.
    facts.sourceDiskAway = facts.targetDiskAway = !disksThere;
    // For -1 sameBytes stays unset, the state in which the decision asks for CompareBytes.
    if (sameBytes >= 0)
        facts.sameBytes = sameBytes == 1;
    facts.forced = forced;
    facts.conflictChoice = conflictChoice;
    facts.oppositeDisabled = oppositeDisabled;
    const PairDecision d = DecidePair(facts);
    QCOMPARE(int(d.action), int(action));
    QCOMPARE(int(d.status), int(status));
    // A refusal always has a sentence to name its path with.
    QCOMPARE(d.refusal().isEmpty(), action != PairAction::Refuse);
}

// With the hash of the recorded bytes, a side whose time alone moved (a
// touch, a time-zone shift, another program's copy) is settled by its own
// bytes: no longer a conflict when the other side was edited.
void TestPairDecision::settledByTheRecordedHash_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("hashRecorded");
    QTest::addColumn<int>("sourceHash");
    QTest::addColumn<int>("targetHash");
    QTest::addColumn<PairAction>("action");
    QTest::addColumn<ItemStatus>("status");
    QTest::addColumn<bool>("asRecorded");
    QTest::addColumn<bool>("readSource"); // HashBytes: which side

    using A = PairAction;
    using S = ItemStatus;
    // The target's time moved an hour with its size kept, and a hash is recorded, so its bytes are
    // hashed first (HashBytes). RecordedHash then settles it as in step, another hash makes it a
    // target change, and an unreadable 0 falls back to comparing both sides.
    QTest::newRow("target touched: its bytes are read") << "100@0" << "100@3600" << true << -1 << -1 << A::HashBytes << S::Newer << false << false;
    QTest::newRow("target touched, bytes as recorded") << "100@0" << "100@3600" << true << -1 << 1 << A::Skip << S::InStep << true << false;
    QTest::newRow("target touched, other bytes") << "100@0" << "100@3600" << true << -1 << 2 << A::TargetNewer << S::Newer << false << false;
    QTest::newRow("target touched, unreadable: compared") << "100@0" << "100@3600" << true << -1 << 0 << A::CompareBytes << S::Newer << false << false;
    QTest::newRow("no hash recorded: compared") << "100@0" << "100@3600" << false << -1 << -1 << A::CompareBytes << S::Newer << false << false;
    QTest::newRow("source edited, target touched") << "120@60" << "100@3600" << true << -1 << 1 << A::Update << S::Older << false << false;
    QTest::newRow("source edited, target touched to other bytes") << "120@60" << "100@3600" << true << -1 << 2 << A::Conflict << S::Conflict << false << false;
    QTest::newRow("source edited, target touched, no hash recorded") << "120@60" << "100@3600" << false << -1 << -1 << A::Conflict << S::Conflict << false << false;
    // The replaced target still hashes to its recorded bytes, so only the source change counts.
    QTest::newRow("source edited, target replaced by its own bytes") << "120@60" << "100@0@ino9" << true << -1 << 1 << A::Update << S::Older << false << false;
    QTest::newRow("target edited, source an hour back") << "100@-3600" << "120@60" << true << 1 << -1 << A::TargetNewer << S::Newer << false << false;
    // For example, the target's size moved, so it changed. The source kept its size but its time
    // moved an hour, so only its hash can show whether it changed, and readSource says the source
    // is read.
    QTest::newRow("target edited, source touched: source read") << "100@-3600" << "120@60" << true << -1 << -1 << A::HashBytes << S::Newer << false << true;
    QTest::newRow("source touched to other bytes") << "100@-3600" << "100@0" << true << 2 << -1 << A::Update << S::Older << false << false;
    QTest::newRow("both touched, both as recorded") << "100@-3600" << "100@3600" << true << 1 << 1 << A::Skip << S::InStep << true << false;
    // The source is known to be as recorded and the target is unread, so the target is read next
    // and readSource is false.
    QTest::newRow("both touched, target not read yet") << "100@-3600" << "100@3600" << true << 1 << -1 << A::HashBytes << S::Newer << false << false;
    QTest::newRow("in step by the record") << "100@0" << "100@0" << true << -1 << -1 << A::Skip << S::InStep << true << false;
    // Sizes moved are changes without reading anything.
    QTest::newRow("both resized") << "120@60" << "130@70" << true << -1 << -1 << A::Conflict << S::Conflict << false << false;
}

void TestPairDecision::settledByTheRecordedHash()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, hashRecorded);
    QFETCH(int, sourceHash);
    QFETCH(int, targetHash);
    QFETCH(PairAction, action);
    QFETCH(ItemStatus, status);
    QFETCH(bool, asRecorded);
    QFETCH(bool, readSource);

    // When hashRecorded is false, the record keeps inStepAt's default hash, as in the rows without
    // a recorded hash.
    const PairState record = inStepAt(0, Volume1, hashRecorded ? RecordedHash : 0);
    PairFacts facts;
    facts.record = &record;
    facts.source = side(source, 1);
    facts.target = side(target, 2);
    facts.sourceHash = hashOf(sourceHash);
    facts.targetHash = hashOf(targetHash);
    const PairDecision d = DecidePair(facts);
    QCOMPARE(int(d.action), int(action));
    QCOMPARE(int(d.status), int(status));
    QCOMPARE(d.asRecorded, asRecorded);
    // sourceSide is compared only for HashBytes, where it names the side to read.
    if (action == PairAction::HashBytes)
        QCOMPARE(d.sourceSide, readSource);
}

// Bytes are read only where the sizes and the record leave it open, and
// one side is read rather than two where the record allows.
void TestPairDecision::readsOnlyWhatTheDecisionNeeds()
{
    const QString s = QStringLiteral("/s/f"), t = QStringLiteral("/t/f");
    PairState record = inStepAt(0, Volume1);
    // DecidePairOnDisk fills facts with what it reads, so the lambda returns them together with
    // the decision.
    const auto decide = [&](ReadCounting &fs, const char *source, const char *target) {
        PairFacts facts;
        facts.record = &record;
        facts.source = side(QString::fromLatin1(source), 1);
        facts.target = side(QString::fromLatin1(target), 2);
        const PairDecision d = DecidePairOnDisk(facts, fs, s, t);
        return std::pair{d, facts};
    };
    {
        ReadCounting fs;
        // The record has no hash and both sides changed to 120 bytes: one SameContent call settles
        // it as SameEdit.
        auto [d, facts] = decide(fs, "120@60", "120@70");
        QCOMPARE(int(d.action), int(PairAction::SameEdit));
        QCOMPARE(fs.compared, 1);
        QCOMPARE(facts.sameBytesHash, RecordedHash); // what was found is kept for the record
        // The same fs is reused, so counts carry over. Other sizes need no read: compared stays 1
        // and nothing is hashed.
        std::tie(d, facts) = decide(fs, "120@60", "130@70");
        QCOMPARE(int(d.action), int(PairAction::Conflict));
        QCOMPARE(fs.compared, 1);
        QVERIFY(fs.hashed.isEmpty());
    }
    // From here the record carries RecordedHash, so a side can be settled by hashing it alone.
    record.hash = RecordedHash;
    {
        // Both times moved: each side is read once, nothing compared.
        ReadCounting fs;
        const auto [d, facts] = decide(fs, "100@-3600", "100@3600");
        QCOMPARE(int(d.action), int(PairAction::Skip));
        QVERIFY(d.asRecorded);
        QCOMPARE(fs.hashed, (QStringList{s, t}));
        QCOMPARE(fs.compared, 0);
        QCOMPARE(facts.targetHash, std::optional<quint64>(RecordedHash));
    }
    {
        // An unreadable side leaves it to the comparison, as without a hash.
        ReadCounting fs;
        // A hash of 0 stands for the unreadable side, as in hashOf's table; with same false, the
        // comparison that follows finds a difference.
        fs.hash = 0;
        fs.same = false;
        // Only the target's time moved, so only it is hashed. The unreadable result leads to one
        // comparison, and the difference gives TargetNewer.
        const auto [d, facts] = decide(fs, "100@0", "100@3600");
        QCOMPARE(int(d.action), int(PairAction::TargetNewer));
        QCOMPARE(fs.hashed, QStringList{t});
        QCOMPARE(fs.compared, 1);
    }
}

void TestPairDecision::coarseTimesAreNoChange_data()
{
    QTest::addColumn<qint64>("recordedNs"); // after Base seconds
    QTest::addColumn<qint64>("nowNs");
    QTest::addColumn<bool>("changed");
    constexpr qint64 ms = 1'000'000;
    QTest::newRow("as recorded") << 500 * ms << 500 * ms << false;
    QTest::newRow("whole seconds kept (ext4, small inodes)") << 500 * ms << 0LL << false;
    // The recorded .123456789 s cut to 10 ms steps is .120 s, the time now, so the row expects no
    // change.
    QTest::newRow("10 ms kept (exFAT)") << 123'456'789LL << 120 * ms << false;
    // 1.7 s cut to 2-second steps is 0. The last row shows that a time 2 s later under the same
    // step is a change.
    QTest::newRow("2 s kept (FAT)") << 1'700 * ms << 0LL << false;
    QTest::newRow("one second later") << 500 * ms << 1'000 * ms << true;
    QTest::newRow("another fraction") << 500 * ms << 250 * ms << true;
    QTest::newRow("2 s step, two seconds later") << 0LL << 2'000 * ms << true;
}

// A target whose file system cannot hold the recorded time reads the same
// file, not a changed one.
void TestPairDecision::coarseTimesAreNoChange()
{
    QFETCH(qint64, recordedNs);
    QFETCH(qint64, nowNs);
    QFETCH(bool, changed);
    // Disk, without VolumeIdBit, is the device number side() gives, so the record applies as it
    // does in recordOfAnEarlierBuild.
    const PairState record = inStepAt(recordedNs, Disk);
    PairFacts facts;
    facts.record = &record;
    facts.source = side(QStringLiteral("100@0"), 1);
    // The nanosecond offset is split into whole seconds and a remainder: 1'700 ms gives Base+1 s
    // and 700'000'000 ns.
    facts.source.mtimeNsec = qint32(recordedNs % 1'000'000'000);
    facts.source.mtimeSec += recordedNs / 1'000'000'000;
    facts.target = side(QStringLiteral("100@0"), 2);
    facts.target.mtimeSec += nowNs / 1'000'000'000;
    facts.target.mtimeNsec = qint32(nowNs % 1'000'000'000);
    const PairDecision d = DecidePair(facts);
    // Only two outcomes are expected: a time that the coarse step cannot explain asks for
    // CompareBytes, and anything else is Skip.
    QCOMPARE(d.action == PairAction::CompareBytes, changed);
    if (!changed)
        QCOMPARE(int(d.action), int(PairAction::Skip));
}

// Records of earlier builds hold the device number in the volume's place.
void TestPairDecision::recordOfAnEarlierBuild()
{
    // Disk, without VolumeIdBit, sits in the volume slot. side() puts the same Disk in device,
    // which is what lets the record match.
    const PairState record = inStepAt(0, Disk);
    PairFacts facts;
    facts.record = &record;
    facts.source = side(QStringLiteral("100@0"), 1);
    facts.target = side(QStringLiteral("120@-60"), 2);
    // Same device: the record holds, and the target changed alone.
    QCOMPARE(int(DecidePair(facts).action), int(PairAction::TargetNewer));
    // Another device number: nothing says it is the same disk; as without a record.
    facts.target = side(QStringLiteral("120@-60@dev2"), 2);
    QCOMPARE(int(DecidePair(facts).action), int(PairAction::Update));
}

void TestPairDecision::diskAwayIsToldByTheVolume_data()
{
    QTest::addColumn<QString>("nowIdentity"); // the file system below the folders now
    QTest::addColumn<QString>("nowMountPoint"); // "mnt": the recorded one
    QTest::addColumn<QString>("folder"); // the target's folder now, below the mount point
    QTest::addColumn<bool>("away");
    // By these rows, the target is away exactly when the mount point registered now is not the
    // recorded mnt, whatever folder is left and whatever identity is given.
    QTest::newRow("folder there") << "diskA" << "mnt" << "mnt/backup" << false;
    QTest::newRow("folder deleted on the disk") << "diskA" << "mnt" << "mnt" << false;
    QTest::newRow("disk away, bare mount point") << "root" << "/" << "mnt" << true;
    QTest::newRow("disk away, mount point gone") << "root" << "/" << "" << true;
    QTest::newRow("disk away, folder left on the root") << "root" << "/" << "mnt/backup" << true;
    QTest::newRow("another disk at the mount point") << "diskB" << "mnt" << "mnt" << false;
    QTest::newRow("another disk elsewhere") << "diskB" << "elsewhere" << "mnt" << true;
}

// The recorded target lay in mnt/backup on disk A, mounted at mnt.
void TestPairDecision::diskAwayIsToldByTheVolume()
{
    QFETCH(QString, nowIdentity);
    QFETCH(QString, nowMountPoint);
    QFETCH(QString, folder);
    QFETCH(bool, away);
    // A real folder tree is used because readFolders is given the real file system and the paths.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString mnt = dir.filePath(QStringLiteral("mnt"));
    QVERIFY(QDir().mkpath(mnt + QStringLiteral("/backup")));
    LocalFileSystem fs;
    const quint64 device = fs.stat(mnt).device;
    // Registers the device of mnt as diskA mounted at mnt, so SideOf records a volume identity and
    // a mount point for the target, as the two checks below confirm.
    SetVolumeForTest(device, "diskA", mnt.toUtf8());
    const QString source = dir.filePath(QStringLiteral("s"));
    const QString target = mnt + QStringLiteral("/backup/t");
    // The target file must exist for fs.stat to give a regular file on the registered volume.
    QVERIFY(QFile(target).open(QIODevice::WriteOnly));
    // The source, on a disk of its own.
    FileStat sourceNow = side(QStringLiteral("0@0"), 1);
    // The source is built from a word, so only the target's side depends on the registration.
    PairState record{SideOf(sourceNow), SideOf(fs.stat(target))};
    QVERIFY(record.target.volume & VolumeIdBit);
    QVERIFY(record.target.mountPoint != 0);

    // Removing mnt and recreating only the row's folder leaves the disk's folders in the state the
    // row describes.
    QVERIFY(QDir(mnt).removeRecursively());
    if (!folder.isEmpty())
        QVERIFY(QDir().mkpath(dir.filePath(folder)));
    // The same device is registered again with the row's identity and mount point, and "mnt" maps
    // back to the real path.
    SetVolumeForTest(device, nowIdentity.toUtf8(), nowMountPoint == u"mnt" ? mnt.toUtf8() : nowMountPoint.toUtf8());
    PairFacts facts;
    facts.record = &record;
    facts.source = sourceNow;
    facts.target = fs.stat(target);
    // readFolders sets targetDiskAway from the folders and the registered volume, and the decision
    // gives MissingDisk exactly when it is set.
    facts.readFolders(fs, source, target);
    QCOMPARE(facts.targetDiskAway, away);
    QCOMPARE(DecidePair(facts).action == PairAction::MissingDisk, away);
    SetVolumeForTest(device, {}, {});
}

QTEST_MAIN(TestPairDecision)
#include "tst_pairdecision.moc"
