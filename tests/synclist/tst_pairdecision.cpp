#include "synclist/PairDecision.h"

#include <QTest>

Q_DECLARE_METATYPE(PairAction)
Q_DECLARE_METATYPE(ItemStatus)
Q_DECLARE_METATYPE(KeepSide)

namespace {

constexpr qint64 Base = 1'760'000'000;
constexpr quint64 Disk = 41, OtherDisk = 42;

// A side as a short word: "-" missing, "dir", "fifo", or "SIZE@SECONDS"
// with "+torn" or "@dev2" (on another device) after it.
FileStat side(const QString &word, quint64 inode)
{
    FileStat st;
    if (word == u"-")
        return st;
    st.exists = true;
    st.device = Disk;
    if (word == u"dir") {
        st.isDir = true;
        return st;
    }
    if (word == u"fifo")
        return st;
    if (word == u"denied") {
        st.exists = false;
        st.denied = true;
        return st;
    }
    st.isRegular = true;
    st.inode = inode;
    const QStringList parts = word.split(u'@');
    st.size = parts.value(0).toLongLong();
    st.mtimeSec = Base + parts.value(1).toLongLong();
    if (parts.contains(QStringLiteral("dev2")))
        st.device = OtherDisk;
    if (parts.contains(QStringLiteral("ino9")))
        st.inode = 9;
    if (word.endsWith(QStringLiteral("+torn"))) {
        st.torn = true;
        st.mtimeSec = TornTime / 1'000'000'000;
    }
    return st;
}

FileStat folder(bool there, quint64 device = Disk)
{
    FileStat st;
    st.exists = there;
    st.isDir = there;
    st.device = device;
    return st;
}

} // namespace

class TestPairDecision : public QObject
{
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
    void comparesOnlyWhereTheSizesLeaveItOpen();
    void coarseTimesAreNoChange_data();
    void coarseTimesAreNoChange();
};

void TestPairDecision::decide_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("recorded"); // in step at 100@0 on both sides, on Disk
    QTest::addColumn<bool>("foldersThere");
    QTest::addColumn<int>("sameBytes"); // -1: not compared yet
    QTest::addColumn<KeepSide>("forced");
    QTest::addColumn<KeepSide>("conflictChoice");
    QTest::addColumn<bool>("oppositeDisabled");
    QTest::addColumn<PairAction>("action");
    QTest::addColumn<ItemStatus>("status");

    const KeepSide no = KeepSide::Neither, src = KeepSide::Source, tgt = KeepSide::Target;
    using A = PairAction;
    using S = ItemStatus;
    // Without a record: times with a 3-second tolerance, then sizes.
    QTest::newRow("in step") << "100@0" << "100@0" << false << true << -1 << no << no << false << A::Skip << S::InStep;
    QTest::newRow("within the tolerance") << "100@3" << "100@0" << false << true << -1 << no << no << false << A::Skip << S::InStep;
    QTest::newRow("source newer") << "100@4" << "100@0" << false << true << -1 << no << no << false << A::Update << S::Older;
    QTest::newRow("other size, same time") << "120@1" << "100@0" << false << true << -1 << no << no << false << A::Update << S::ChangedSize;
    QTest::newRow("target newer") << "100@0" << "100@4" << false << true << -1 << no << no << false << A::TargetNewer << S::Newer;
    QTest::newRow("target missing") << "100@0" << "-" << false << true << -1 << no << no << false << A::Add << S::Missing;
    QTest::newRow("source missing") << "-" << "100@0" << false << true << -1 << no << no << false << A::Restore << S::Newer;
    QTest::newRow("source missing, opposite off") << "-" << "100@0" << false << true << -1 << no << no << true << A::SourceMissing << S::Newer;
    QTest::newRow("both missing") << "-" << "-" << false << true << -1 << no << no << false << A::SourceMissing << S::Missing;
    QTest::newRow("source a folder") << "dir" << "100@0" << false << true << -1 << no << no << false << A::Refuse << S::Newer;
    QTest::newRow("source out of reach") << "denied" << "100@0" << false << true << -1 << no << no << false << A::Refuse << S::Newer;
    QTest::newRow("keep target, target a folder") << "100@0" << "dir" << false << true << -1 << tgt << no << false << A::Refuse << S::Missing;
    QTest::newRow("source a pipe") << "fifo" << "-" << false << true << -1 << no << no << false << A::Refuse << S::Missing;

    // A file half-written by a write in place is never copied from.
    QTest::newRow("torn target, source there") << "100@0" << "50+torn" << false << true << -1 << no << no << false << A::Update << S::Older;
    QTest::newRow("torn target, source missing") << "-" << "50+torn" << false << true << -1 << no << no << false << A::Refuse << S::Newer;
    QTest::newRow("torn source") << "50+torn" << "100@0" << false << true << -1 << no << no << false << A::TargetNewer << S::Newer;
    QTest::newRow("keep a torn target") << "100@0" << "50+torn" << false << true << -1 << tgt << no << false << A::Refuse << S::Older;
    QTest::newRow("keep a torn target, source missing") << "-" << "50+torn" << false << true << -1 << tgt << no << false << A::Refuse << S::Newer;

    // Keep Source / Keep Target keep the chosen side, or say it is missing.
    QTest::newRow("keep source") << "100@0" << "120@9" << false << true << -1 << src << no << false << A::KeepSource << S::Newer;
    QTest::newRow("keep target") << "120@9" << "100@0" << false << true << -1 << tgt << no << false << A::KeepTarget << S::Older;
    QTest::newRow("keep source, same size: compare") << "100@0" << "100@9" << false << true << -1 << src << no << false << A::CompareBytes << S::Newer;
    QTest::newRow("keep source, same bytes") << "100@0" << "100@9" << false << true << 1 << src << no << false << A::SameEdit << S::Newer;
    QTest::newRow("keep source, source missing") << "-" << "100@0" << false << true << -1 << src << no << false << A::Refuse << S::Newer;
    QTest::newRow("keep target, target missing") << "100@0" << "-" << false << true << -1 << tgt << no << false << A::Refuse << S::Missing;
    QTest::newRow("keep target, source missing") << "-" << "100@0" << false << true << -1 << tgt << no << true << A::KeepTarget << S::Newer;
    QTest::newRow("keep source, target missing") << "100@0" << "-" << false << true << -1 << src << no << false << A::Add << S::Missing;
    QTest::newRow("keep target, both missing") << "-" << "-" << false << true << -1 << tgt << no << false << A::Refuse << S::Missing;

    // With a record of 100@0 on both sides.
    QTest::newRow("recorded, in step") << "100@0" << "100@0" << true << true << -1 << no << no << false << A::Skip << S::InStep;
    QTest::newRow("recorded, source changed") << "120@60" << "100@0" << true << true << -1 << no << no << false << A::Update << S::Older;
    QTest::newRow("both changed, other sizes") << "120@60" << "130@70" << true << true << -1 << no << no << false << A::Conflict << S::Conflict;
    QTest::newRow("both changed, same size: compare") << "120@60" << "120@70" << true << true << -1 << no << no << false << A::CompareBytes << S::Conflict;
    QTest::newRow("both changed, same bytes") << "120@60" << "120@70" << true << true << 1 << no << no << false << A::SameEdit << S::Newer;
    QTest::newRow("both changed, other bytes") << "120@60" << "120@70" << true << true << 0 << no << no << false << A::Conflict << S::Conflict;
    QTest::newRow("conflict settled for the target") << "120@60" << "130@70" << true << true << -1 << no << tgt << false << A::KeepTarget << S::Conflict;
    QTest::newRow("conflict settled, same bytes") << "120@60" << "120@70" << true << true << 1 << no << src << false << A::SameEdit << S::Newer;
    // The side that changed travels, whatever its time says.
    QTest::newRow("target edited alone, dated in the past") << "100@0" << "120@-3600" << true << true << -1 << no << no << false << A::TargetNewer << S::Newer;
    QTest::newRow("source edited alone, dated in the past") << "120@-3600" << "100@0" << true << true << -1 << no << no << false << A::Update << S::Older;
    QTest::newRow("target edited within the tolerance: compare") << "100@0" << "100@2" << true << true << -1 << no << no << false << A::CompareBytes << S::InStep;
    QTest::newRow("target edited within the tolerance") << "100@0" << "100@2" << true << true << 0 << no << no << false << A::TargetNewer << S::Newer;
    QTest::newRow("target touched, same bytes") << "100@0" << "100@2" << true << true << 1 << no << no << false << A::Skip << S::InStep;
    QTest::newRow("target an hour ahead, same bytes") << "100@0" << "100@3600" << true << true << 1 << no << no << false << A::Skip << S::InStep;
    QTest::newRow("source an hour back, same bytes") << "100@-3600" << "100@0" << true << true << 1 << no << no << false << A::Skip << S::InStep;
    QTest::newRow("source an hour back, other bytes") << "100@-3600" << "100@0" << true << true << 0 << no << no << false << A::Update << S::Older;
    QTest::newRow("target an hour ahead, conflict choice") << "100@0" << "100@3600" << true << true << 0 << no << src << false << A::TargetNewer << S::Newer;
    QTest::newRow("target replaced, same size and time") << "100@0" << "100@0@ino9" << true << true << -1 << no << no << false << A::TargetNewer << S::Newer;
    QTest::newRow("target's disk elsewhere") << "120@60" << "100@0@dev2" << true << true << -1 << no << no << false << A::MissingDisk << S::Older;
    QTest::newRow("target's folder gone") << "100@0" << "-" << true << false << -1 << no << no << false << A::MissingDisk << S::Missing;
    QTest::newRow("target missing, folder there") << "100@0" << "-" << true << true << -1 << no << no << false << A::Add << S::Missing;
    QTest::newRow("source's folder gone") << "-" << "100@0" << true << false << -1 << no << no << false << A::MissingDisk << S::Newer;
    QTest::newRow("source's folder gone, opposite off") << "-" << "100@0" << true << false << -1 << no << no << true << A::SourceMissing << S::Newer;
}

void TestPairDecision::decide()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, recorded);
    QFETCH(bool, foldersThere);
    QFETCH(int, sameBytes);
    QFETCH(KeepSide, forced);
    QFETCH(KeepSide, conflictChoice);
    QFETCH(bool, oppositeDisabled);
    QFETCH(PairAction, action);
    QFETCH(ItemStatus, status);

    PairState record;
    record.source = {100, Base * 1'000'000'000, Disk, 1};
    record.target = {100, Base * 1'000'000'000, Disk, 2};
    PairFacts facts;
    facts.record = recorded ? &record : nullptr;
    facts.source = side(source, 1);
    facts.target = side(target, 2);
    facts.sourceFolder = facts.targetFolder = folder(foldersThere);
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

void TestPairDecision::comparesOnlyWhereTheSizesLeaveItOpen()
{
    PairState record;
    record.source = {100, Base * 1'000'000'000, Disk, 1};
    record.target = {100, Base * 1'000'000'000, Disk, 2};
    PairFacts facts;
    facts.record = &record;
    facts.source = side(QStringLiteral("120@60"), 1);
    facts.target = side(QStringLiteral("120@70"), 2);
    int compared = 0;
    QCOMPARE(int(DecidePair(facts, [&] { return ++compared, true; }).action), int(PairAction::SameEdit));
    QCOMPARE(compared, 1);
    facts.target = side(QStringLiteral("130@70"), 2);
    QCOMPARE(int(DecidePair(facts, [&] { return ++compared, true; }).action), int(PairAction::Conflict));
    QCOMPARE(compared, 1);
}

void TestPairDecision::coarseTimesAreNoChange_data()
{
    QTest::addColumn<qint64>("recordedNs"); // after Base seconds
    QTest::addColumn<qint64>("nowNs");
    QTest::addColumn<bool>("changed");
    constexpr qint64 ms = 1'000'000;
    QTest::newRow("as recorded") << 500 * ms << 500 * ms << false;
    QTest::newRow("whole seconds kept (ext4, small inodes)") << 500 * ms << 0LL << false;
    QTest::newRow("10 ms kept (exFAT)") << 123'456'789LL << 120 * ms << false;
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
    PairState record;
    record.source = {100, Base * 1'000'000'000 + recordedNs, Disk, 1};
    record.target = {100, Base * 1'000'000'000 + recordedNs, Disk, 2};
    PairFacts facts;
    facts.record = &record;
    facts.source = side(QStringLiteral("100@0"), 1);
    facts.source.mtimeNsec = qint32(recordedNs % 1'000'000'000);
    facts.source.mtimeSec += recordedNs / 1'000'000'000;
    facts.target = side(QStringLiteral("100@0"), 2);
    facts.target.mtimeSec += nowNs / 1'000'000'000;
    facts.target.mtimeNsec = qint32(nowNs % 1'000'000'000);
    const PairDecision d = DecidePair(facts);
    QCOMPARE(d.action == PairAction::CompareBytes, changed);
    if (!changed)
        QCOMPARE(int(d.action), int(PairAction::Skip));
}

QTEST_MAIN(TestPairDecision)
#include "tst_pairdecision.moc"
