#include "FaultyFolderWatch.h"
#include "TestFiles.h"
#include "files/PathCodec.h"
#include "sync/PairWatch.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <vector>

namespace {

// The watch's clock is the test's: times in ms, moved by hand.
constexpr qint64 Quiet = 1000;

// Pairs s/NAME -> t/NAME, and u/NAME -> t/NAME for names starting with
// "u", under a real inotify watch with faults on demand.
struct Fixture
{
    TestFiles files;
    InotifyFolderWatch inotify;
    FaultyFolderWatch watch{inotify};
    LocalFileSystem fs;
    PairWatch pairs{watch, fs};
    QStringList names;

    explicit Fixture(const QStringList &pairNames, int watchLimit = -1) : names(pairNames)
    {
        for (const QString &name : names) {
            files.create(sourceOf(name), "old");
            files.create("t/" + name, "old");
        }
        files.create("t.syn", "template");
        if (watchLimit >= 0)
            watch.limitAfter(watchLimit);
        pairs.watch(
            int(names.size()),
            [this](int pair, int side) {
                return PathToBytes(files.file(side == 0 ? sourceOf(names[pair]) : "t/" + names[pair]));
            },
            [](int) { return true; }, PathToBytes(files.file("t.syn")), 0);
    }
    static QString sourceOf(const QString &name) { return (name.startsWith(u'u') ? "u/" : "s/") + name; }
    QString source(const QString &name) const { return files.file(sourceOf(name)); }
    // Takes the events at `now`, and what is due then.
    std::vector<int> at(qint64 now)
    {
        pairs.take(now);
        return pairs.due(now);
    }
};

void writeFile(const QString &path, const QByteArray &data, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile f(path);
    QVERIFY2(f.open(mode), qPrintable(path));
    QCOMPARE(f.write(data), data.size());
}

} // namespace

class TestPairWatch : public QObject
{
    Q_OBJECT

private slots:
    void editorSaves_data();
    void editorSaves();
    void fileStillBeingWrittenWaits();
    void fileSeenMidWriteIsReadAgainWhenItsEventsStop();
    void changesGoingOnWaitNoLongerThanTheLongest();
    void aRunsOwnWritesWakeNothing();
    void overflowLooksAtEveryPair();
    void watchLimitPollsTheRestAndSaysSoOnce();
    void folderRemovedAndMadeAgain();
    void templateChangeToldApart();
};

// Each way an editor saves is one change of its pair, told once it has
// held still for the quiet time, and of no other pair.
void TestPairWatch::editorSaves_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("truncate and write") << "truncate";
    QTest::newRow("by rename, the old file kept as a backup") << "backup";
    QTest::newRow("through a temporary file") << "temporary";
    QTest::newRow("target edited alone") << "target";
    QTest::newRow("removed") << "remove";
}

void TestPairWatch::editorSaves()
{
    QFETCH(QString, how);
    Fixture f({"a", "b", "c"});
    const QString b = how == u"target" ? f.files.file("t/b") : f.source("b");
    if (how == u"truncate") {
        writeFile(b, "new contents");
    } else if (how == u"backup") {
        QVERIFY(QFile::rename(b, b + "~"));
        writeFile(b, "new contents");
    } else if (how == u"temporary") {
        writeFile(b + ".tmp1234", "new contents");
        QCOMPARE(std::rename(QFile::encodeName(b + ".tmp1234").constData(), QFile::encodeName(b).constData()), 0);
    } else if (how == u"target") {
        writeFile(b, "edited", QIODevice::Append);
    } else {
        QVERIFY(QFile::remove(b));
    }
    QCOMPARE(f.at(100), std::vector<int>{});
    QCOMPARE(f.pairs.wakeAt(), 100 + Quiet);
    QCOMPARE(f.at(100 + Quiet - 1), std::vector<int>{});
    QCOMPARE(f.at(100 + Quiet), std::vector<int>{1});
    QCOMPARE(f.pairs.wakeAt(), -1); // asleep again
}

// A file written in pieces is not taken while its size or time moves, even
// when its events are not read yet.
void TestPairWatch::fileStillBeingWrittenWaits()
{
    Fixture f({"a", "b"});
    writeFile(f.source("a"), "first half");
    writeFile(f.source("b"), "whole");
    QCOMPARE(f.at(0), std::vector<int>{});
    writeFile(f.source("a"), " second half", QIODevice::Append);
    QCOMPARE(f.pairs.due(Quiet), std::vector<int>{1}); // its events not taken yet
    QCOMPARE(f.at(Quiet + 1), std::vector<int>{});
    QCOMPARE(f.at(2 * Quiet), std::vector<int>{});
    QCOMPARE(f.at(2 * Quiet + 1), std::vector<int>{0});
}

// A file first seen half-written (its later events taken a moment after)
// is read again as soon as its events stop: it is due a quiet time after
// its last write, not a quiet time after that.
void TestPairWatch::fileSeenMidWriteIsReadAgainWhenItsEventsStop()
{
    Fixture f({"a", "b"});
    writeFile(f.source("a"), "first half");
    QCOMPARE(f.at(0), std::vector<int>{});
    writeFile(f.source("a"), " second half", QIODevice::Append);
    QCOMPARE(f.at(50), std::vector<int>{});
    QCOMPARE(f.pairs.wakeAt(), 150); // the read once its events stopped
    QCOMPARE(f.at(150), std::vector<int>{});
    QCOMPARE(f.pairs.wakeAt(), 50 + Quiet);
    QCOMPARE(f.at(50 + Quiet - 1), std::vector<int>{});
    QCOMPARE(f.at(50 + Quiet), std::vector<int>{0});
    QCOMPARE(f.pairs.wakeAt(), -1);
}

// One pair written on and on does not hold back the others beyond the
// longest wait, and is taken itself once it stops.
void TestPairWatch::changesGoingOnWaitNoLongerThanTheLongest()
{
    Fixture f({"a", "b"});
    writeFile(f.source("a"), "saved once");
    QCOMPARE(f.at(0), std::vector<int>{});
    qint64 t = 0;
    for (int i = 0; t < 10000; ++i) {
        t += Quiet / 2;
        writeFile(f.source("b"), QByteArray::number(i), QIODevice::Append);
        const std::vector<int> due = f.at(t);
        QCOMPARE(due, t >= 10000 ? std::vector<int>{0} : std::vector<int>{});
    }
    QCOMPARE(f.at(t + Quiet), std::vector<int>{1});
}

// What a run copied is settled from its record: the events of its writes
// wake nothing, a later change does.
void TestPairWatch::aRunsOwnWritesWakeNothing()
{
    Fixture f({"a", "b"});
    writeFile(f.source("a"), "saved");
    QCOMPARE(f.at(0), std::vector<int>{});
    QCOMPARE(f.at(Quiet), std::vector<int>{0});
    // The run copies it and records the pair.
    QVERIFY(QFile::remove(f.files.file("t/a")));
    QVERIFY(QFile::copy(f.source("a"), f.files.file("t/a")));
    f.pairs.settle(0, {SideOf(f.fs.stat(f.source("a"))), SideOf(f.fs.stat(f.files.file("t/a")))});
    QCOMPARE(f.at(Quiet + 10), std::vector<int>{});
    QCOMPARE(f.pairs.wakeAt(), -1);
    writeFile(f.source("a"), "saved again");
    QCOMPARE(f.at(2 * Quiet), std::vector<int>{});
    QCOMPARE(f.at(3 * Quiet), std::vector<int>{0});
}

// Lost events: every pair is looked at again, and the one that changed
// unseen is taken; those in step as recorded are not.
void TestPairWatch::overflowLooksAtEveryPair()
{
    Fixture f({"a", "b", "c", "ua"});
    for (int pair = 0; pair < 4; ++pair) {
        const QString name = f.names[pair];
        f.pairs.settle(pair, {SideOf(f.fs.stat(f.source(name))), SideOf(f.fs.stat(f.files.file("t/" + name)))});
    }
    writeFile(f.source("ua"), "changed while the events were lost");
    f.watch.overflow();
    QCOMPARE(f.at(0), std::vector<int>{});
    QCOMPARE(f.pairs.pendingPairs(), 1);
    QCOMPARE(f.at(Quiet), std::vector<int>{3});
    // Without a record every pair is run again.
    Fixture g({"a", "b"});
    g.watch.overflow();
    QCOMPARE(g.at(0), std::vector<int>{});
    QCOMPARE(g.at(Quiet), (std::vector<int>{0, 1}));
}

// Past the system's limit the folders left over are looked at every 30 s,
// said once with the setting to raise; the watched ones keep their events.
void TestPairWatch::watchLimitPollsTheRestAndSaysSoOnce()
{
    // Folders in order of first use: s, t, u, and the template's.
    Fixture f({"a", "ua"}, 2);
    QCOMPARE(f.pairs.watchedFolders(), 2);
    QCOMPARE(f.pairs.polledFolders(), 2);
    const QStringList notices = f.pairs.takeNotices();
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices[0].contains(QStringLiteral("sysctl fs.inotify.max_user_watches=")), qPrintable(notices[0]));
    QVERIFY2(notices[0].contains(QStringLiteral("2 folder(s)")), qPrintable(notices[0]));
    QCOMPARE(f.pairs.takeNotices(), QStringList());
    QCOMPARE(f.pairs.wakeAt(), 30000);

    writeFile(f.source("ua"), "in a folder past the limit");
    writeFile(f.source("a"), "in a watched folder");
    QCOMPARE(f.at(100), std::vector<int>{});
    QCOMPARE(f.at(100 + Quiet), std::vector<int>{0});
    QCOMPARE(f.at(29999), std::vector<int>{});
    QCOMPARE(f.at(30000), std::vector<int>{});
    QCOMPARE(f.at(30000 + Quiet), std::vector<int>{1});
    QCOMPARE(f.pairs.wakeAt(), 60000); // in step: only the next look
}

// A folder removed is a change of its pairs (the run decides them, as a
// missing disk or missing files); made again, it is watched again.
void TestPairWatch::folderRemovedAndMadeAgain()
{
    Fixture f({"a", "ua", "ub"});
    QVERIFY(QDir(f.files.file("u")).removeRecursively());
    QCOMPARE(f.at(0), std::vector<int>{});
    QCOMPARE(f.at(Quiet), (std::vector<int>{1, 2}));
    QCOMPARE(f.pairs.polledFolders(), 1);

    f.files.create("u/ua", "back");
    QCOMPARE(f.at(2000), std::vector<int>{});
    QCOMPARE(f.pairs.polledFolders(), 0); // seen made again in its parent, not by looking
    QCOMPARE(f.at(2000 + Quiet), (std::vector<int>{1, 2}));
    // Its events come again.
    writeFile(f.source("ub"), "made after");
    QCOMPARE(f.at(4000), std::vector<int>{});
    QCOMPARE(f.at(4000 + Quiet), std::vector<int>{2});
    QCOMPARE(f.pairs.wakeAt(), -1);
}

void TestPairWatch::templateChangeToldApart()
{
    Fixture f({"a"});
    writeFile(f.files.file("t.syn.new"), "saved from the window");
    QCOMPARE(std::rename(QFile::encodeName(f.files.file("t.syn.new")).constData(),
                         QFile::encodeName(f.files.file("t.syn")).constData()),
             0);
    f.pairs.take(0);
    bool changed = false;
    QCOMPARE(f.pairs.due(Quiet, &changed), std::vector<int>{});
    QVERIFY(changed);
    QCOMPARE(f.pairs.due(2 * Quiet, &changed), std::vector<int>{});
    QVERIFY(!changed);
}

QTEST_GUILESS_MAIN(TestPairWatch)
#include "tst_pairwatch.moc"
