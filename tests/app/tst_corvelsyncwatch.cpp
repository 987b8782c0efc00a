#include "TestFiles.h"
#include "files/PathCodec.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstdio>

// corvel-sync --watch as a user runs it: a real process over real folders.
// Each test waits on what the watch does, never for a fixed time.

namespace {

const qint64 T0 = 1750000000LL * 1000000000LL;
const qint64 Second = 1000000000LL;
constexpr int Patience = 15000; // ms: a loaded machine may be slow to copy
// The line that ends each run of the watch.
const QString Ran = QStringLiteral(" item(s) looked at, ");

struct Watch
{
    TestFiles files;
    QStringList lines{QStringLiteral("[Files]")};
    QProcess p;
    QString out, err;

    void item(const QString &name, const QByteArray &src, const QByteArray &tgt)
    {
        files.create("s/" + name, src, T0);
        files.create("t/" + name, tgt, T0);
        lines << QStringLiteral("1>%1=%2").arg(files.file("s/" + name), files.file("t/" + name));
    }
    QString writeTemplate()
    {
        return files.create("t.syn", PathToBytes(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
    // Starts the watch and waits for its first run.
    bool start(const QStringList &options = {})
    {
        const QString syn = writeTemplate();
        p.start(QStringLiteral(CORVEL_SYNC_EXE), QStringList{QStringLiteral("--watch")} + options + QStringList{syn});
        return p.waitForStarted() && waitOut(Ran, 1);
    }
    void read()
    {
        out += QString::fromUtf8(p.readAllStandardOutput());
        err += QString::fromUtf8(p.readAllStandardError());
    }
    // Waits until standard output holds `text` `times` times.
    bool waitOut(const QString &text, int times)
    {
        QElapsedTimer t;
        t.start();
        for (read(); out.count(text) < times; read()) {
            if (t.elapsed() > Patience || p.state() != QProcess::Running)
                return false;
            p.waitForReadyRead(200);
        }
        return true;
    }
    bool waitErr(const QString &text)
    {
        QElapsedTimer t;
        t.start();
        for (read(); !err.contains(text); read()) {
            if (t.elapsed() > Patience || p.state() != QProcess::Running)
                return false;
            p.waitForReadyRead(200);
        }
        return true;
    }
    // Ends it as systemd stops it; its exit status.
    int stop(int signal = SIGTERM)
    {
        ::kill(pid_t(p.processId()), signal);
        if (!p.waitForFinished(Patience))
            return -1;
        read();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    ~Watch()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    }
};

void writeFile(const QString &path, const QByteArray &data, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile f(path);
    QVERIFY2(f.open(mode), qPrintable(path));
    QCOMPARE(f.write(data), data.size());
}

void renameOver(const QString &from, const QString &to)
{
    QCOMPARE(std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
}

QStringList temporariesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".corvel-tmp-"));
}

} // namespace

class TestCorvelSyncWatch : public QObject
{
    Q_OBJECT

private slots:
    void editorSaves_data();
    void editorSaves();
    void twoFilesSavedTogetherInOneRun();
    void targetEditedAloneIsLeft();
    void conflictDuringTheWatch_data();
    void conflictDuringTheWatch();
    void savedTemplateIsReadAnew();
    void folderRemovedAndMadeAgain();
    void endsAfterTheCopyInFlight_data();
    void endsAfterTheCopyInFlight();
    void notWithCheckDryRunOrRows_data();
    void notWithCheckDryRunOrRows();
};

void TestCorvelSyncWatch::editorSaves_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("truncate and write") << "truncate";
    QTest::newRow("by rename, the old file kept as a backup") << "backup";
    QTest::newRow("through a temporary file") << "temporary";
}

// The saved pair is copied, once, in a run of its own; the other is not
// touched.
void TestCorvelSyncWatch::editorSaves()
{
    QFETCH(QString, how);
    Watch w;
    w.item("a", "a", "a");
    w.item("b", "b", "b");
    QVERIFY2(w.start(), qPrintable(w.err));
    const QString a = w.files.file("s/a");
    if (how == u"truncate") {
        writeFile(a, "saved");
    } else if (how == u"backup") {
        renameOver(a, a + "~");
        writeFile(a, "saved");
    } else {
        writeFile(w.files.file("s/.a.swp"), "saved");
        renameOver(w.files.file("s/.a.swp"), a);
    }
    QVERIFY2(w.waitOut(Ran, 2), qPrintable(w.out + w.err));
    QCOMPARE(w.files.read("t/a"), QByteArray("saved"));
    QCOMPARE(w.out.count(QStringLiteral(": 1 item(s) looked at, 1 copied, 0 not in step.")), 1);
    QCOMPARE(w.files.read("t/b"), QByteArray("b"));
    QCOMPARE(QFileInfo(w.files.file("t/b")).lastModified().toMSecsSinceEpoch(), T0 / 1000000);
    QCOMPARE(w.stop(), 0);
    QCOMPARE(w.out.count(Ran), 2); // its own writes woke no run
}

void TestCorvelSyncWatch::twoFilesSavedTogetherInOneRun()
{
    Watch w;
    for (const char *name : {"a", "b", "c"})
        w.item(name, name, name);
    QVERIFY2(w.start(), qPrintable(w.err));
    writeFile(w.files.file("s/a"), "saved a");
    writeFile(w.files.file("s/c"), "saved c");
    QVERIFY2(w.waitOut(Ran, 2), qPrintable(w.out + w.err));
    QCOMPARE(w.out.count(QStringLiteral(": 2 item(s) looked at, 2 copied, 0 not in step.")), 1);
    QCOMPARE(w.files.read("t/a"), QByteArray("saved a"));
    QCOMPARE(w.files.read("t/c"), QByteArray("saved c"));
    QCOMPARE(w.files.read("t/b"), QByteArray("b"));
    QCOMPARE(w.stop(), 0);
}

// A target edited alone is never overwritten by its unchanged source: the
// newer-target case, decided by the options as in a run.
void TestCorvelSyncWatch::targetEditedAloneIsLeft()
{
    Watch w;
    w.item("a", "a", "a");
    QVERIFY2(w.start(), qPrintable(w.err));
    writeFile(w.files.file("t/a"), "edited on the target");
    QVERIFY2(w.waitErr(QStringLiteral("target newer, left as it is")), qPrintable(w.out + w.err));
    QCOMPARE(w.files.read("t/a"), QByteArray("edited on the target"));
    QCOMPARE(w.files.read("s/a"), QByteArray("a"));
    QCOMPARE(w.stop(), 0);
}

void TestCorvelSyncWatch::conflictDuringTheWatch_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("left alone") << QStringList() << QByteArray("source's") << QByteArray("target's");
    QTest::newRow("--conflicts=source") << QStringList{QStringLiteral("--conflicts=source")} << QByteArray("source's")
                                        << QByteArray("source's");
}

// Both sides saved since the pair was last in step: as in a run, the
// conflict is left and named, or settled as the option says.
void TestCorvelSyncWatch::conflictDuringTheWatch()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, target);
    Watch w;
    w.item("a", "a", "a");
    QVERIFY2(w.start(options), qPrintable(w.err)); // the pair's record
    w.files.create("s/a", "source's", T0 + 10 * Second);
    w.files.create("t/a", "target's", T0 + 20 * Second);
    QVERIFY2(w.waitOut(Ran, 2), qPrintable(w.out + w.err));
    QCOMPARE(w.files.read("s/a"), source);
    QCOMPARE(w.files.read("t/a"), target);
    QCOMPARE(w.err.contains(QStringLiteral("both changed since the last synchronization")), options.isEmpty());
    QCOMPARE(w.stop(), 0);
}

// Saved from the window with one more pair: read anew, and the new pair
// synchronized as at the start.
void TestCorvelSyncWatch::savedTemplateIsReadAnew()
{
    Watch w;
    w.item("a", "a", "a");
    QVERIFY2(w.start(), qPrintable(w.err));
    w.files.create("s/b", "new pair");
    w.lines << QStringLiteral("1>%1=%2").arg(w.files.file("s/b"), w.files.file("t/b"));
    w.writeTemplate();
    QVERIFY2(w.waitOut(Ran, 2), qPrintable(w.out + w.err));
    QCOMPARE(w.files.read("t/b"), QByteArray("new pair"));
    // And it goes on watching both.
    writeFile(w.files.file("s/b"), "saved");
    QVERIFY2(w.waitOut(Ran, 3), qPrintable(w.out + w.err));
    QCOMPARE(w.files.read("t/b"), QByteArray("saved"));
    QCOMPARE(w.stop(), 0);
}

// A source folder removed while watched (a disk unplugged): its pair is
// decided as any run decides a missing source, and its target kept; made
// again, the folder is watched again and its file copied.
void TestCorvelSyncWatch::folderRemovedAndMadeAgain()
{
    Watch w;
    w.item("a", "a", "a");
    QVERIFY2(w.start(), qPrintable(w.err));
    QVERIFY(QDir(w.files.file("s")).removeRecursively());
    QVERIFY2(w.waitOut(Ran, 2), qPrintable(w.out + w.err));
    QVERIFY2(w.err.contains(QStringLiteral("source missing")), qPrintable(w.err));
    QCOMPARE(w.files.read("t/a"), QByteArray("a"));
    w.files.create("s/a", "back");
    QVERIFY2(w.waitOut(Ran, 3), qPrintable(w.out + w.err));
    QCOMPARE(w.files.read("t/a"), QByteArray("back"));
    QCOMPARE(w.stop(), 0);
}

void TestCorvelSyncWatch::endsAfterTheCopyInFlight_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// Asked to end while a large copy is under way: the copy is finished, no
// temporary file is left, the record is written, and the watch ends well.
void TestCorvelSyncWatch::endsAfterTheCopyInFlight()
{
    QFETCH(int, signal);
    Watch w;
    w.item("big", "small", "small");
    QVERIFY2(w.start({QStringLiteral("--fsync")}), qPrintable(w.err));
    QByteArray big(256 << 20, 'b');
    big[0] = 'B';
    writeFile(w.files.file("s/big.new"), big);
    renameOver(w.files.file("s/big.new"), w.files.file("s/big"));
    QElapsedTimer t;
    t.start();
    while (temporariesIn(w.files.file("t")).isEmpty()) {
        QVERIFY2(t.elapsed() < Patience && w.p.state() == QProcess::Running, "no copy under way");
    }
    QCOMPARE(w.stop(signal), 0);
    QCOMPARE(temporariesIn(w.files.file("t")), QStringList());
    QCOMPARE(QFileInfo(w.files.file("t/big")).size(), big.size());
    QVERIFY(w.files.read("t/big") == big);
    // The record holds the pair as copied: both sides edited since are a
    // conflict (by their times alone the target would be newer).
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000000;
    w.files.create("s/big", "source edited", now + 30 * Second);
    w.files.create("t/big", "target edited", now + 60 * Second);
    QProcess check;
    check.start(QStringLiteral(CORVEL_SYNC_EXE), {QStringLiteral("--check"), w.files.file("t.syn")});
    QVERIFY(check.waitForFinished(Patience));
    const QString line = QString::fromUtf8(check.readAllStandardOutput()).split(u'\n').value(1);
    QCOMPARE(line.section(u'\t', 2, 3), QStringLiteral("present\tconflict"));
}

void TestCorvelSyncWatch::notWithCheckDryRunOrRows_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("--check") << "--check";
    QTest::newRow("-n") << "-n";
    QTest::newRow("--rows") << "--rows=1";
}

void TestCorvelSyncWatch::notWithCheckDryRunOrRows()
{
    QFETCH(QString, option);
    Watch w;
    w.item("a", "a", "a");
    QProcess &p = w.p;
    p.start(QStringLiteral(CORVEL_SYNC_EXE), {QStringLiteral("--watch"), option, w.writeTemplate()});
    QVERIFY(p.waitForFinished(Patience));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("--watch goes with neither")));
}

QTEST_GUILESS_MAIN(TestCorvelSyncWatch)
#include "tst_corvelsyncwatch.moc"
