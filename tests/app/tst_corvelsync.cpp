/*
 * Tests of the corvel-sync command-line program, which each start the built executable as a child
 * process and judge it by its exit code, its two output streams and the files it leaves on disk.
 * Tree builds a fresh folder of s/ source and t/ target files together with a template that names
 * the pairs, and run() starts one synchronization and collects a Result. Most tests first do a run
 * that records the pairs in the store named by XDG_STATE_HOME, then change files and run again, so
 * that later runs are judged against that record. Tests that need a store of their own point
 * XDG_STATE_HOME at their own folder. Each data function fills a Qt Test table, and the test of
 * the same name runs once per row and reads the columns with QFETCH.
 */
#include "RecordEdits.h"
#include "TestFiles.h"
#include "grid/GridModel.h"
#include "files/PathCodec.h"
#include "files/Volumes.h"
#include "synclist/SyncLists.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QProcess>
#include <QtEndian>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

namespace {

// A fixed file time in nanoseconds (seconds times Second), used as the base for every file time in
// the tests. Items are offset from it by whole multiples of Second, so each pair lands clearly
// inside or outside the 3 s tolerance that the program's reasons report.
const qint64 T0 = 1750000000LL * 1000000000LL;
// Nanoseconds in one second. An offset of 2 * Second stays within the tolerance and reads as in
// step (checkListsEveryStatus); 10 * Second is beyond it.
const qint64 Second = 1000000000LL;

// What one run left behind: the exit code, and standard output and error decoded as UTF-8.
struct Result
{
    // Stays -1 when the program did not exit normally, as after a crash. No expected exit code in
    // the tables equals -1.
    int exit = -1;
    QString out;
    QString err;
};

// Starts the executable at CORVEL_SYNC_EXE with args, waits up to 60 s, then reads both streams
// whole. The default environment is the test process's own, so every run that passes no env shares
// that process's XDG_STATE_HOME store and XDG_DATA_HOME trash.
Result run(const QStringList &args, const QString &workingFolder = {},
           const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    // An empty folder leaves the child in the test's own current folder. commandLine and
    // hostileItems pass a folder so that relative names such as -x.syn resolve there, or so that
    // stray files can be looked for there.
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    p.start(QStringLiteral(CORVEL_SYNC_EXE), args);
    p.waitForFinished(60000);
    // A non-normal exit becomes -1 rather than the undefined code QProcess would report.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A template over s/NAME -> t/NAME items in a fresh folder.
struct Tree
{
    // The temporary folder for one test; s/ and t/ below it hold the sources and targets.
    TestFiles files;
    // The template's lines, starting with the [Files] header. Tests that need settings before
    // [Files] replace or prepend to it before write().
    QStringList lines{QStringLiteral("[Files]")};
    // Adds one pair s/NAME -> t/NAME. A negative time leaves that side out, so srcTime -1 gives a
    // missing source and tgtTime -1 a missing target. For example, item("a", "new", T0 + 10 *
    // Second, "old", T0) makes a source 10 s newer than its 3-byte target.
    void item(const QString &name, const QByteArray &src, qint64 srcTime, const QByteArray &tgt, qint64 tgtTime,
              bool enabled = true)
    {
        // Both folders are always made, so a missing side is a missing file in an existing folder,
        // not a missing folder.
        QDir().mkpath(files.file("s"));
        QDir().mkpath(files.file("t"));
        if (srcTime >= 0)
            files.create("s/" + name, src, srcTime);
        if (tgtTime >= 0)
            files.create("t/" + name, tgt, tgtTime);
        // The line has the shape ENABLED>SOURCE=TARGET: 1 or 0, then the two absolute paths.
        lines << QStringLiteral("%1>%2=%3").arg(enabled ? 1 : 0).arg(files.file("s/" + name), files.file("t/" + name));
    }
    // "S/" and "T/" in an expected text name the two folders, in one pass:
    // a folder's own name may end in "S" or "T".
    QString fill(QString text) const
    {
        // Both markers become control characters first. Replacing S/ and then T/ directly would go
        // wrong: with a temporary folder /tmp/XT, the filled path /tmp/XT/s/ holds "T/", and the
        // second pass would rewrite it.
        text.replace(QStringLiteral("S/"), QStringLiteral("\x01")).replace(QStringLiteral("T/"), QStringLiteral("\x02"));
        // The filled paths end in '/', so "S/a" becomes the full path of s/a.
        return text.replace(u'\x01', files.file("s/")).replace(u'\x02', files.file("t/"));
    }
    QString write(const QString &name = QStringLiteral("t.syn"))
    {
        // Joins the lines with CR LF, puts one more CR LF after the last line, encodes the text
        // with PathToBytes, and returns the path that create() gives back.
        return files.create(name, PathToBytes(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
};

// The run's duration varies: the tests read it as "0 s".
QString fixedDuration(QString out)
{
    // Static, so the pattern is compiled once. It matches everything after "Time taken:  " up to
    // the period before the newline, whatever unit the program printed.
    static const QRegularExpression taken(QStringLiteral("Time taken:  [^\n]*\\.\n"));
    return out.replace(taken, QStringLiteral("Time taken:  0 s.\n"));
}

// The replaced files kept are the updated ones: the trash keeps them unless
// turned off.
QString report(int unchanged, int updated, int added, const QString &opposite, qint64 bytes)
{
    // The expected report. %3, the updated count, appears twice because replaced files kept in the
    // trash are counted as the updated ones, and the total is the sum of the three counts.
    // Example: report(1, 0, 1, NobodyToAsk, 3) gives a total of 2, 1 unchanged, 0 updated, 1
    // added, 3 bytes copied and 0 kept in the trash.
    return QStringLiteral("Corvel Report:\n\nTotal number files:  %1\n\n%2  files not changed, skipped;\n"
                          "%3  files changed, updated;\n%4  files new entry, added.\n\nTime taken:  0 s.\n"
                          "Bytes copied:  %6.\nReplaced files kept in the trash:  %3.\n"
                          "Newer targets and missing sources: %5.\nWrite-protected targets: kept (no --unprotect).\n")
        .arg(unchanged + updated + added)
        .arg(unchanged)
        .arg(updated)
        .arg(added)
        .arg(opposite)
        .arg(bytes);
}

// The items of a template, as "SOURCE=TARGET" below `root`, sorted; its
// lines before [Files] apart.
QStringList templateItems(const QByteArray &text, const QString &root, QStringList *header = nullptr)
{
    // Splits on CR LF and drops empty lines. Lines before [Files] go to header when it is given;
    // the [Files] line itself goes nowhere. Each later line loses its flag and '>', and every
    // "root/" is removed, so 1>/tmp/x/s/a=/tmp/x/t/a becomes s/a=t/a.
    QStringList items;
    bool inFiles = false;
    for (const QString &line : PathFromBytes(text).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (!inFiles) {
            // Once [Files] is seen, inFiles stays true, and every later line is taken as an item.
            inFiles = line == u"[Files]";
            if (header && !inFiles)
                *header << line;
            continue;
        }
        // With no '>' in the line, indexOf gives -1, so remove(0, 0) keeps the line whole.
        items << QString(line).remove(0, line.indexOf(u'>') + 1).replace(root + u'/', QString());
    }
    // Sorted, so a comparison does not depend on the order in which the program wrote the items.
    items.sort();
    return items;
}

// The opposite-mode part of the report when no option settles a newer target and the stored
// options would prompt, which a batch run cannot do.
const QString NobodyToAsk = QStringLiteral("skip (the stored options would ask, and nobody is there to answer)");

} // namespace

// The desktop's notification service, as notify-send finds it.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One entry per Notify call: app name, icon, summary and body joined by '|'. Tests compare the
    // whole list, so an extra or a missing notification fails.
    QStringList received;
    // What GetCapabilities returns to the program. With "body-markup" listed, the expected body
    // carries the template path HTML-escaped.
    QStringList capabilities;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    // Exported through ExportAllSlots. The unnamed parameters are the replaces-id, actions, hints
    // and timeout of the freedesktop Notify call, and they are ignored. The id returned is the
    // 1-based count of calls, so it is never 0.
    uint Notify(const QString &app, uint, const QString &icon, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        received << app + u'|' + icon + u'|' + summary + u'|' + body;
        return uint(received.size());
    }
};

// Qt Test runs each private slot in turn. A slot named X_data fills a table, and X then runs once
// per row of it.
class TestCorvelSync : public QObject
{
    Q_OBJECT

private slots:
    void dryRunAndRunAgreeOnAMissingDisk();
    void realDisksPluggedInAgain_data();
    void realDisksPluggedInAgain();
    void exitStatus_data();
    void exitStatus();
    void checkListsEveryStatus();
    void checkExplains();
    void oppositeModes_data();
    void oppositeModes();
    void unprotect();
    void outputAndQuiet_data();
    void outputAndQuiet();
    void commandLine_data();
    void commandLine();
    void dryRun_data();
    void dryRun();
    void progressOnATerminal_data();
    void progressOnATerminal();
    void notificationOfAScheduledRun_data();
    void notificationOfAScheduledRun();
    void notificationWithoutItsHelper();
    void interruptedBetweenFiles_data();
    void interruptedBetweenFiles();
    void hostileItems_data();
    void hostileItems();
    void checkEscapesNames();
    void oneItemRunSaysWhatHappened();
    void missingSourceNamedOnStandardError_data();
    void missingSourceNamedOnStandardError();
    void laterItemsSeeWhatTheRunWrote();
    void templateBeyondTheWindowsCapacity();
    void everyNameReachesItsOwnFile();
    void sortedTemplateRunsInTheListsOrder();
    void conflictsOfABatchRun();
    void manyItemsOfEveryKind();
    void killedRunLeavesATrueRecord();
    void finishedRunClosesTheRecord_data();
    void finishedRunClosesTheRecord();
    void outputThatCannotBeWrittenFails_data();
    void outputThatCannotBeWrittenFails();
    void relativeTemplateRunFromTwoFolders();
    void checkAndDryRunWriteNothing_data();
    void checkAndDryRunWriteNothing();
    void helpAndManualAgree();
    void newTemplate_data();
    void newTemplate();
    void addNewEntries_data();
    void addNewEntries();
    void templateNameNotUtf8();
};

// Exit codes in this table: 0 everything done, 1 items left out of step, 2 bad usage or a template
// that cannot be used, 3 a run stopped by an error. The setup column picks what exitStatus builds,
// and TEMPLATE in args is replaced by the written template's path.
void TestCorvelSync::exitStatus_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit");
    QTest::newRow("synchronized") << "older" << QStringList{"TEMPLATE"} << 0;
    QTest::newRow("a newer target is skipped") << "newer" << QStringList{"TEMPLATE"} << 1;
    // Row 1 is the older item a and row 2 the newer target b. Running row 1 alone gives 0 even
    // though b stays out of step.
    QTest::newRow("rows outside the newer one") << "both" << QStringList{"--rows", "1-1", "TEMPLATE"} << 0;
    QTest::newRow("unknown option") << "older" << QStringList{"--fast", "TEMPLATE"} << 2;
    QTest::newRow("bad rows") << "older" << QStringList{"--rows", "3-1", "TEMPLATE"} << 2;
    // The "both" setup has two rows, so 2-3 goes past the last row and is refused with 2.
    QTest::newRow("rows past the last row") << "both" << QStringList{"--rows", "2-3", "TEMPLATE"} << 2;
    QTest::newRow("check rows past the last row") << "both" << QStringList{"--check", "--rows=3-3", "TEMPLATE"} << 2;
    QTest::newRow("bad opposite mode") << "older" << QStringList{"--opposite=maybe", "TEMPLATE"} << 2;
    QTest::newRow("no template") << "older" << QStringList{} << 2;
    QTest::newRow("missing template") << "older" << QStringList{"/nonexistent/t.syn"} << 2;
    QTest::newRow("invalid template") << "invalid" << QStringList{"TEMPLATE"} << 2;
    // "huge" is one valid item followed by a 64 GiB tail of zero bytes. Both a run and --check
    // must refuse it with 2.
    QTest::newRow("huge template of nothing") << "huge" << QStringList{"TEMPLATE"} << 2;
    QTest::newRow("check a huge template of nothing") << "huge" << QStringList{"--check", "TEMPLATE"} << 2;
    QTest::newRow("run stopped by an error") << "blocked" << QStringList{"TEMPLATE"} << 3;
    QTest::newRow("help") << "older" << QStringList{"--help"} << 0;
}

void TestCorvelSync::exitStatus()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    Tree t;
    // Item a is out of date in every setup that has items, so a run that acts on it would turn t/a
    // into "new". The invalid row relies on this to prove nothing was acted on.
    if (setup == u"older" || setup == u"both" || setup == u"invalid" || setup == u"huge")
        t.item("a", "new", T0 + 10 * Second, "old", T0);
    if (setup == u"newer" || setup == u"both")
        t.item("b", "src", T0, "newer target", T0 + 10 * Second);
    // Appended after a valid item: this line's '=' comes before its '>', unlike the
    // ENABLED>SOURCE=TARGET lines that item() writes.
    if (setup == u"invalid")
        t.lines << QStringLiteral("/x=/y>z");
    if (setup == u"blocked") {
        // The target's folder cannot be made: a file stands in its way.
        t.files.create("s/a", "new", T0);
        t.files.create("block", "a file");
        // "block" is a regular file, so the folder block/sub cannot be made and the copy fails.
        // The test expects 3 for this.
        t.lines << QStringLiteral("1>%1=%2").arg(t.files.file("s/a"), t.files.file("block/sub/a"));
    }
    const QString path = t.write();
    if (setup == u"huge") {
        // 64 GiB with nothing after the first item: its size promises
        // items that are not there.
        QFile f(path);
        // resize extends the written template with zero bytes up to 64 << 30 bytes.
        QVERIFY(f.resize(qint64(64) << 30));
    }
    // replaceInStrings works inside each argument, so only the TEMPLATE placeholder changes and
    // the options pass through as given.
    args.replaceInStrings(QStringLiteral("TEMPLATE"), path);
    const Result r = run(args);
    QCOMPARE(r.exit, exit);
    if (setup == u"invalid")
        QCOMPARE(t.files.read("t/a"), QByteArray("old")); // a half-read template is not acted on
    // The help text must show the --opposite option with its MODE placeholder.
    if (args.contains(u"--help"))
        QVERIFY(r.out.contains(QStringLiteral("--opposite=MODE")));
}

// One item per status that --check prints, in pairs no earlier run has recorded, so sizes and
// times alone decide. A 2 s gap is in step, 10 s is older or newer, and a size difference is
// changed size. The disabled item still gets its line, with enabled 0.
void TestCorvelSync::checkListsEveryStatus()
{
    Tree t;
    t.item("instep", "x", T0, "x", T0 + 2 * Second);
    t.item("older", "x", T0 + 10 * Second, "x", T0);
    t.item("newer", "x", T0, "x", T0 + 10 * Second);
    t.item("size", "x", T0, "xx", T0);
    t.item("missing", "x", T0, "", -1, false);
    // No source file but an existing target: the source field reads missing and the target field
    // newer.
    t.item("nosource", "", -1, "x", T0);
    const QString path = t.write();
    const Result r = run({QStringLiteral("--check"), path});
    QCOMPARE(r.exit, 1);
    // Both paths end in '/', so "%1instep" fills in as .../s/instep.
    const QString s = t.files.file("s/"), d = t.files.file("t/");
    QCOMPARE(r.out, QStringLiteral("row\tenabled\tsource\ttarget\tsource_path\ttarget_path\n"
                                   "1\t1\tpresent\tin step\t%1instep\t%2instep\n"
                                   "2\t1\tpresent\tolder\t%1older\t%2older\n"
                                   "3\t1\tpresent\tnewer\t%1newer\t%2newer\n"
                                   "4\t1\tpresent\tchanged size\t%1size\t%2size\n"
                                   "5\t0\tpresent\tmissing\t%1missing\t%2missing\n"
                                   "6\t1\tmissing\tnewer\t%1nosource\t%2nosource\n")
                        .arg(s, d));
    // Nothing was copied.
    QCOMPARE(t.files.read("t/older"), QByteArray("x"));
    // The disabled item's missing target is listed but not made.
    QVERIFY(!QFile::exists(t.files.file("t/missing")));
}

// --explain adds the reason as a seventh field; the six before it are
// --check's own.
void TestCorvelSync::checkExplains()
{
    // A first run records four pairs. Each is then changed in its own way so that its reason
    // refers to that record: both sides changed, neither side changed, only the target changed,
    // and a folder gone together with its disk.
    Tree t;
    t.item("conflict", "v1", T0, "v1", T0);
    t.item("instep", "x", T0, "x", T0);
    t.item("edited", "c", T0, "c", T0);
    // A folder whose name holds a tab, escaped in the reason as in the paths.
    t.item(QStringLiteral("sub\tdir/gone"), "g", T0, "g", T0);
    QCOMPARE(run({t.write()}).exit, 0); // the pairs' record
    // The conflict: the source stays 2 bytes ("s2") but gets a time +10 s; the target goes from 2
    // to 3 bytes ("t22") at +20 s. These are the numbers the first expected reason states.
    t.files.create("s/conflict", "s2", T0 + 10 * Second);
    t.files.create("t/conflict", "t22", T0 + 20 * Second);
    // Only the target changes, from 1 byte ("c") to 5 ("c-new") at +5 s: the third reason.
    t.files.create("t/edited", "c-new", T0 + 5 * Second);
    // Its disk, mounted there, is away.
    QVERIFY(QDir(t.files.file(QStringLiteral("t/sub\tdir"))).removeRecursively());
    // The record is edited with the RecordEdits helper, passing the hash of the removed folder's
    // mount point. With that, the expected reason for this pair speaks of a disk that is not
    // mounted, not of a plain missing target.
    RecordOnAnotherDisk(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/Corvel/state.db"), "/gone", false,
                        MountPointHash(PathToBytes(t.files.file(QStringLiteral("t/sub\tdir")))));
    // The three items added after the first run have no record: a source 10 s newer, a missing
    // target, and a source that is a folder.
    t.item("older", "x", T0 + 10 * Second, "x", T0);
    t.item("new", "n", T0, "", -1);
    // s/folder is made as a folder, and the item below writes no source file, so the item's source
    // path names that folder.
    t.files.makeFolder("s/folder");
    t.item("folder", "", -1, "x", T0);
    const QString syn = t.write();

    // The run without --explain gives the six fields that every line of the explained run must
    // start with.
    const Result plain = run({QStringLiteral("--check"), syn});
    const Result r = run({QStringLiteral("--check"), QStringLiteral("--explain"), syn});
    QCOMPARE(r.exit, plain.exit);
    QCOMPARE(r.err, QString());
    const QStringList lines = r.out.split(u'\n'), sixFields = plain.out.split(u'\n');
    QCOMPARE(lines.size(), sixFields.size());
    QCOMPARE(lines[0], sixFields[0] + QStringLiteral("\treason"));
    QStringList reasons;
    // Index 0 is the header. The output ends in '\n', so the last element of the split is empty
    // and is skipped by i + 1 < size.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        QCOMPARE(lines[i].section(u'\t', 0, 5), sixFields[i]);
        // Exactly six tabs means seven fields, so any tab inside a reason must have been escaped.
        QCOMPARE(lines[i].count(u'\t'), 6);
        reasons << lines[i].section(u'\t', 6);
    }
    // Reasons in template order. The gone folder's name shows its tab as \t, as the paths do.
    QCOMPARE(reasons, (QStringList{
        QStringLiteral("Both sides changed since the last synchronization (source: time +10 s; target: size 2 \u2192 "
                       "3 bytes, time +20 s) and hold other bytes: a conflict, nothing is copied."),
        QStringLiteral("Neither side changed since the last synchronization: in step, nothing to copy."),
        QStringLiteral("The target changed since the last synchronization (size 1 \u2192 5 bytes, time +5 s); the "
                       "source did not: the target is newer."),
        t.fill(QStringLiteral("The target's folder T/sub\\tdir is missing since the last synchronization, and the "
                              "disk it was on is not mounted: nothing is made there. Mount it, or choose Keep Source "
                              "to make the folder where it was.")),
        QStringLiteral("The source is 10 s newer than the target (beyond the 3 s tolerance): it goes over the "
                       "target."),
        QStringLiteral("The target is missing: it is made from the source."),
        QStringLiteral("The source is a folder, not a regular file: the item is not synchronized.")}));
    // The reason follows the options given: a conflict settled by --conflicts.
    const Result settled = run({QStringLiteral("--check"), QStringLiteral("--explain"), QStringLiteral("--rows=1"),
                                QStringLiteral("--conflicts=source"), syn});
    // Row 1 alone, the conflict. With --conflicts=source, the reason gains a clause after the
    // semicolon saying how the option settles it.
    QVERIFY2(settled.out.contains(QStringLiteral("; --conflicts=source settles it: the source goes over the target, "
                                                 "whatever the times say.\n")),
             qPrintable(settled.out));
}

// One item whose target is 10 s newer. The source and target columns are the expected contents
// after the run: skip leaves both alone, copy-back writes the target's bytes into the source, and
// overwrite writes the source over the target. Only skip leaves the item out of step, so only skip
// exits with 1.
void TestCorvelSync::oppositeModes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("exit");
    QTest::newRow("skip (default)") << "" << QByteArray("src") << QByteArray("newer target") << 1;
    QTest::newRow("skip") << "--opposite=skip" << QByteArray("src") << QByteArray("newer target") << 1;
    QTest::newRow("copy-back") << "--opposite=copy-back" << QByteArray("newer target") << QByteArray("newer target") << 0;
    QTest::newRow("overwrite") << "--opposite=overwrite" << QByteArray("src") << QByteArray("src") << 0;
}

void TestCorvelSync::oppositeModes()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, target);
    QFETCH(int, exit);
    Tree t;
    t.item("b", "src", T0, "newer target", T0 + 10 * Second);
    QStringList args{t.write()};
    // The mode goes before the template. An empty mode tests the default, which the expected text
    // attributes to the stored options.
    if (!mode.isEmpty())
        args.prepend(mode);
    const Result r = run(args);
    QCOMPARE(r.exit, exit);
    QCOMPARE(t.files.read("s/b"), source);
    QCOMPARE(t.files.read("t/b"), target);
    if (exit == 1) { // the item's line, naming what decided; no claim about the stored options
        // Exactly one line on standard error: the skipped item's.
        QCOMPARE(r.err.count(u'\n'), 1);
        QVERIFY2(r.err.contains(QStringLiteral("target newer, left as it is (%1)")
                                    .arg(mode.isEmpty() ? QStringLiteral("the stored options would ask, and nobody "
                                                                         "is there to answer")
                                                        : mode)),
                 qPrintable(r.err));
    }
}

// t/a is made read-only. Without --unprotect the run leaves it, names it and exits 1, while the
// writable t/b is updated. With --unprotect the same template updates t/a, exits 0 and prints
// nothing on standard error.
void TestCorvelSync::unprotect()
{
    Tree t;
    t.item("a", "new", T0 + 10 * Second, "old", T0);
    t.item("b", "new", T0 + 10 * Second, "old", T0);
    const QString path = t.write();
    ::chmod(QFile::encodeName(t.files.file("t/a")).constData(), 0444);
    Result r = run({path});
    QCOMPARE(r.exit, 1);
    QCOMPARE(t.files.read("t/a"), QByteArray("old"));
    QCOMPARE(t.files.read("t/b"), QByteArray("new"));
    QVERIFY(r.out.contains(QStringLiteral("1  files changed, updated;"))); // the protected one is not counted
    // The protected item kept its target, and says so.
    QVERIFY2(r.err.contains(QStringLiteral("row 1: %1 -> %2: ").arg(t.files.file("s/a"), t.files.file("t/a"))),
             qPrintable(r.err));
    QVERIFY(r.err.contains(QStringLiteral("write protection kept")));
    // b is already in step from the first run, so only a is left to copy.
    r = run({QStringLiteral("--unprotect"), path});
    QCOMPARE(r.exit, 0);
    QCOMPARE(t.files.read("t/a"), QByteArray("new"));
    QCOMPARE(r.err, QString());
}

// Expected output and error, written with S/ and T/ placeholders that fill() replaces. Items:
// a.txt with no target (3 bytes "new"), b.txt in step, and, in the mixed setup, c.txt with a
// target 10 s newer. The stored column is one line of the window's settings file.
void TestCorvelSync::outputAndQuiet_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("stored"); // the window's stored options
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString added = QStringLiteral("Adding New File:  T/a.txt\n");
    const QString unchanged = QStringLiteral("Skiping, File not changed:  T/b.txt\n");
    // Row 3 is c.txt. %1 names what decided to skip it.
    const QString newer = QStringLiteral("corvel-sync: row 3: S/c.txt -> T/c.txt: target newer, left as it is (%1)\n");
    const QString nobody = QStringLiteral("the stored options would ask, and nobody is there to answer");
    // -v: each item's line carries its reason.
    const QString verbose = QStringLiteral(
        "Adding New File:  T/a.txt \u2014 The target is missing: it is made from the source.\n"
        "Skiping, File not changed:  T/b.txt \u2014 Same size, and times within the 3 s tolerance (the same time): in "
        "step, nothing to copy.\n");
    // chopped(1) drops the newline, so the reason follows on the same line after the dash.
    const QString newerWhy = newer.chopped(1) + QStringLiteral(" \u2014 The target is 10 s newer than the source "
                                                               "(beyond the 3 s tolerance).\n");
    // report(1, 0, 1, ..., 3): b unchanged, a added with its 3 bytes. The skipped c is counted in
    // none of the three.
    QTest::newRow("actions and the report") << "mixed" << QStringList{"TEMPLATE"} << "" << 1
                                            << added + report(1, 0, 1, NobodyToAsk, 3) << newer.arg(nobody);
    QTest::newRow("-v lists the unchanged, with reasons")
        << "mixed" << QStringList{"-v", "TEMPLATE"} << "" << 1 << verbose + report(1, 0, 1, NobodyToAsk, 3)
        << newerWhy.arg(nobody);
    QTest::newRow("--verbose after the template") << "mixed" << QStringList{"TEMPLATE", "--verbose"} << "" << 1
                                                  << verbose + report(1, 0, 1, NobodyToAsk, 3) << newerWhy.arg(nobody);
    QTest::newRow("-q, something left: the report") << "mixed" << QStringList{"-q", "TEMPLATE"} << "" << 1
                                                    << report(1, 0, 1, NobodyToAsk, 3) << newer.arg(nobody);
    // --quiet with nothing left out of step prints nothing at all, not even the report.
    QTest::newRow("--quiet, all in step: nothing") << "instep" << QStringList{"--quiet", "TEMPLATE"} << "" << 0 << ""
                                                   << "";
    // Without -q the report still shows. a.txt is added during this run, and afterwards every item
    // is in step.
    QTest::newRow("all in step: the report") << "instep" << QStringList{"TEMPLATE"} << "" << 0
                                             << added + report(1, 0, 1, NobodyToAsk, 3) << "";
    const QString stored = QStringLiteral("stored option \"Disable opposite synchronize\" on");
    // DisableOppositeSynchro=True alone makes the run skip, and both the report and the error line
    // name that stored option.
    QTest::newRow("the stored option that decided") << "mixed" << QStringList{"TEMPLATE"}
                                                    << "DisableOppositeSynchro=True" << 1
                                                    << added + report(1, 0, 1, "skip (" + stored + ")", 3)
                                                    << newer.arg(stored);
    // An --opposite given on the command line wins over the stored prompt setting, and the texts
    // name the option.
    QTest::newRow("the option given") << "mixed" << QStringList{"--opposite", "skip", "TEMPLATE"}
                                      << "DisablePromptOppositeSynchro=True" << 1
                                      << added + report(1, 0, 1, "skip (--opposite=skip)", 3)
                                      << newer.arg("--opposite=skip");
    // With only the prompt turned off, the newer target is copied back. That adds c.txt's 12 bytes
    // ("newer target") to a.txt's 3, and c counts as updated: report(1, 1, 1, ...).
    QTest::newRow("the stored prompt turned off copies back")
        << "mixed" << QStringList{"TEMPLATE"} << "DisablePromptOppositeSynchro=True" << 0
        << added + "Newer target, copied back to File:  S/c.txt\n"
               + report(1, 1, 1, "copy-back (stored option \"Disable prompt in opposite synchronize\" on)", 3 + 12)
        << "";
}

void TestCorvelSync::outputAndQuiet()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, args);
    QFETCH(QString, stored);
    QFETCH(int, exit);
    QFETCH(QString, out);
    QFETCH(QString, err);
    Tree t;
    t.item("a.txt", "new", T0, "", -1);
    t.item("b.txt", "same", T0, "same", T0);
    if (setup == u"mixed")
        t.item("c.txt", "src", T0, "newer target", T0 + 10 * Second);
    args.replaceInStrings(QStringLiteral("TEMPLATE"), t.write());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fresh config folder for each row, so the user's real stored options never reach the run.
    // The settings file is written only when the row has a setting.
    const QString config = t.files.makeFolder("config");
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    if (!stored.isEmpty())
        t.files.create("config/Corvel/Corvel.conf", "[Settings]\n" + stored.toUtf8() + '\n');
    const Result r = run(args, {}, env);
    QCOMPARE(r.exit, exit);
    // fixedDuration turns the report's time into "0 s", as report() writes it.
    QCOMPARE(fixedDuration(r.out), t.fill(out));
    QCOMPARE(r.err, t.fill(err));
}

void TestCorvelSync::commandLine_data()
{
    // Row 1 is out of date, row 2 has a newer target; "-x.syn" in the
    // working folder is a template whose name looks like an option.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("out"); // found in standard output
    QTest::addColumn<QString>("err"); // found in standard error; "" none at all
    // -h prints the help, whose option list includes the short form of --quiet.
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "  -q, --quiet" << "";
    QTest::newRow("--help after a template") << QStringList{"TEMPLATE", "--help"} << 0 << "--opposite=MODE" << "";
    QTest::newRow("-V") << QStringList{"-V"} << 0 << "corvel-sync (Corvel) " << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "corvel-sync (Corvel) " << "";
    // The whole error text for an unknown option: the message and a hint line.
    QTest::newRow("unknown long option") << QStringList{"--fast", "TEMPLATE"} << 2 << ""
                                         << "corvel-sync: unknown option '--fast'\nTry 'corvel-sync --help'.\n";
    QTest::newRow("unknown short option") << QStringList{"-z", "TEMPLATE"} << 2 << "" << "unknown option '-z'";
    QTest::newRow("unknown in a bundle") << QStringList{"-qz", "TEMPLATE"} << 2 << "" << "unknown option '-z'";
    QTest::newRow("value missing") << QStringList{"TEMPLATE", "--rows"} << 2 << ""
                                   << "option '--rows' needs a value (FIRST-LAST)";
    QTest::newRow("value to a flag") << QStringList{"--check=yes", "TEMPLATE"} << 2 << ""
                                     << "option '--check' takes no value";
    QTest::newRow("bad mode, separate value") << QStringList{"--opposite", "maybe", "TEMPLATE"} << 2 << ""
                                              << "unknown --opposite mode 'maybe'";
    QTest::newRow("row 0") << QStringList{"--rows", "0", "TEMPLATE"} << 2 << "" << "--rows needs N or FIRST-LAST";
    QTest::newRow("--force alone") << QStringList{"--force", "TEMPLATE"} << 2 << "" << "--force goes with --new only";
    QTest::newRow("--new with --check") << QStringList{"--new", "--check", "TEMPLATE", "s", "t"} << 2 << ""
                                        << "--new goes with --force, --dry-run, --quiet and --verbose only";
    QTest::newRow("--new without folders") << QStringList{"--new", "TEMPLATE"} << 2 << ""
                                           << "--new needs TEMPLATE and pairs of SOURCE_FOLDER TARGET_FOLDER";
    QTest::newRow("rows of three parts") << QStringList{"--rows=1-2-3", "TEMPLATE"} << 2 << "" << "'1-2-3'";
    QTest::newRow("one row past the last") << QStringList{"--rows", "3", "TEMPLATE"} << 2 << ""
                                           << "--rows 3 goes past the last row (2)";
    QTest::newRow("two templates") << QStringList{"TEMPLATE", "TEMPLATE"} << 2 << "" << "one template only";
    QTest::newRow("check and dry run") << QStringList{"--check", "-n", "TEMPLATE"} << 2 << ""
                                       << "--check and --dry-run do not go together";
    QTest::newRow("explain without check") << QStringList{"--explain", "TEMPLATE"} << 2 << ""
                                           << "--explain goes with --check";
    // A one-row run adds a "Row N:" line telling what happened to that row.
    QTest::newRow("one row, option after the template") << QStringList{"TEMPLATE", "--rows", "1"} << 0
                                                        << "Row 1: copied\n" << "";
    QTest::newRow("one row, the newer target") << QStringList{"--rows=2", "TEMPLATE"} << 1
                                               << "Row 2: target newer, left as it is\n" << "row 2: ";
    // A name that starts with '-' is read as options, and x is not one of them.
    QTest::newRow("a template named like an option") << QStringList{"-x.syn"} << 2 << "" << "unknown option '-x'";
    // After --, -x.syn is the template, resolved in the working folder. Row 2's newer target gives
    // exit 1 and an error line.
    QTest::newRow("-- ends the options") << QStringList{"-q", "--", "-x.syn"} << 1 << "Corvel Report:"
                                         << "row 2: ";
    // After --, -v is an operand too, so it counts as a second template.
    QTest::newRow("-- then an option-like operand") << QStringList{"--", "-x.syn", "-v"} << 2 << ""
                                                    << "one template only, not '-v'";
    // -q and -n bundled: a quiet dry run prints nothing and exits 1, because row 1 would be
    // copied.
    QTest::newRow("bundled -qn") << QStringList{"-qn", "TEMPLATE"} << 1 << "" << "";
    // --check still prints the six-field header and row 2, even with options after the template.
    QTest::newRow("--check keeps its six fields") << QStringList{"TEMPLATE", "--check", "--rows", "2-2"} << 1
                                                  << "row\tenabled\tsource\ttarget\tsource_path\ttarget_path\n2\t1\t"
                                                  << "";
}

void TestCorvelSync::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QString, out);
    QFETCH(QString, err);
    Tree t;
    t.item("a", "new", T0 + 10 * Second, "old", T0);
    t.item("b", "src", T0, "newer target", T0 + 10 * Second);
    const QString path = t.write();
    // A copy of the template named -x.syn in the working folder, for the rows that pass that name.
    QVERIFY(QFile::copy(path, t.files.file("-x.syn")));
    args.replaceInStrings(QStringLiteral("TEMPLATE"), path);
    // The working folder is the test folder, so the relative name -x.syn resolves to the copy.
    const Result r = run(args, t.files.path());
    QCOMPARE(r.exit, exit);
    if (out.isEmpty())
        QCOMPARE(r.out, QString());
    else
        QVERIFY2(r.out.contains(out), qPrintable(r.out));
    if (err.isEmpty())
        QCOMPARE(r.err, QString());
    else
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    // Only a run of row 1 copies.
    const bool mayCopy = exit != 2 && !args.contains(u"-qn") && !args.contains(u"--check") && !args.contains(u"-h")
        && !args.contains(u"--help") && !args.contains(u"-V") && !args.contains(u"--version")
        && !args.contains(u"--rows=2");
    QCOMPARE(t.files.read("t/a"), QByteArray(mayCopy ? "new" : "old"));
}

// lines is the plan that the rows share, with %1 for row 4, the newer target. Row 7's line stops
// after "T/folder: ", so its reason is not pinned down. Row 3 is in step and appears only with -v.
void TestCorvelSync::dryRun_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("out"); // S/ and T/ stand for the two folders
    const QString lines = QStringLiteral("Row 1: would add: S/add -> T/add\n"
                                         "Row 2: would update: S/update -> T/update\n"
                                         "%1"
                                         "Row 5: would log the missing source: S/gone\n"
                                         "Row 6: would keep the write protection of: T/protected\n"
                                         "Row 7: would refuse: T/folder: ");
    QTest::newRow("-n") << QStringList{"-n"} << 1
                        << lines.arg("Row 4: would skip, target newer: S/newer -> T/newer (the stored options would "
                                     "ask, and nobody is there to answer)\n");
    // copy-back also restores row 5's missing source from its target, so the line about logging
    // the missing source is removed from the expected text.
    QTest::newRow("--dry-run --opposite=copy-back")
        << QStringList{"--dry-run", "--opposite=copy-back"} << 1
        << lines.arg("Row 4: would copy back: T/newer -> S/newer\nRow 5: would copy back: T/gone -> S/gone\n")
               .replace("Row 5: would log the missing source: S/gone\n", "");
    // No to the restore question leaves the source missing; the run goes on.
    QTest::newRow("--dry-run --opposite=overwrite")
        << QStringList{"--dry-run", "--opposite=overwrite"} << 1
        << lines.arg("Row 4: would overwrite the newer target: S/newer -> T/newer\n");
    QTest::newRow("-n -v lists the item in step too")
        << QStringList{"-n", "-v"} << 1
        << lines.arg("Row 3: in step: S/same -> T/same\nRow 4: would skip, target newer: S/newer -> T/newer (the "
                     "stored options would ask, and nobody is there to answer)\n");
    // With --unprotect, row 6 turns into an update. Only that line is checked here.
    QTest::newRow("-n --unprotect") << QStringList{"-n", "--unprotect"} << 1
                                    << QStringLiteral("Row 6: would update: S/protected -> T/protected\n");
    // Row 3 alone is in step, so the plan is empty, the summary says nothing is to be copied, and
    // the exit is 0.
    QTest::newRow("-n --rows 3: nothing to do") << QStringList{"-n", "--rows", "3"} << 0
                                                << QStringLiteral("Dry run: 0 files to copy (0 B), nothing written.\n");
}

void TestCorvelSync::dryRun()
{
    QFETCH(QStringList, options);
    QFETCH(int, exit);
    QFETCH(QString, out);
    Tree t;
    t.item("add", "new", T0, "", -1);
    t.item("update", "newer", T0 + 10 * Second, "old", T0);
    t.item("same", "same", T0, "same", T0);
    t.item("newer", "src", T0, "newer target", T0 + 10 * Second);
    t.item("gone", "", -1, "target", T0);
    t.item("protected", "new", T0 + 10 * Second, "old", T0);
    // The folder item: a source file, and a folder at its target path, which the plan must refuse.
    t.item("folder", "src", T0, "", -1);
    t.files.makeFolder("t/folder");
    ::chmod(QFile::encodeName(t.files.file("t/protected")).constData(), 0444);
    const QString path = t.write();
    // What is on disk: names, contents and times of both folders.
    const auto snapshot = [&] {
        QStringList all;
        for (const QString folder : {"s", "t"})
            for (const QFileInfo &f : QDir(t.files.file(folder)).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                all << f.fileName() + u' ' + QString::number(f.lastModified().toMSecsSinceEpoch()) + u' '
                        + QString::fromUtf8(f.isFile() ? t.files.read(folder + u'/' + f.fileName()) : "dir");
        return all;
    };
    const QStringList before = snapshot();
    const Result r = run(QStringList(options) << path);
    QCOMPARE(r.exit, exit);
    QCOMPARE(r.err, QString());
    const QString expected = t.fill(out);
    QVERIFY2(r.out.contains(expected), qPrintable(r.out));
    // Every dry run ends with this phrase.
    QVERIFY(r.out.endsWith(QStringLiteral(", nothing written.\n")));
    // The in-step item yields no "would" line, even in the -v row.
    QVERIFY(!r.out.contains(QStringLiteral("Row 3: would"))); // the item in step is no action
    QCOMPARE(snapshot(), before);
    // No log file is made in the test folder either, though row 5's source is missing.
    QVERIFY(!QFile::exists(t.files.file("corvel.log")));
}

// A pair the record knows, whose target's disk is not mounted: -n says the run will refuse it, and the run does, making nothing.
void TestCorvelSync::dryRunAndRunAgreeOnAMissingDisk()
{
    Tree t;
    t.item("disk/a", "new", T0 + 10 * Second, "old", T0);
    const QString path = t.write();
    // A first quiet run copies disk/a and records the pair.
    QCOMPARE(run({QStringLiteral("-q"), path}).exit, 0);
    // The disk was mounted at t/disk, and is not now.
    QVERIFY(QDir(t.files.file("t/disk")).removeRecursively());
    RecordOnAnotherDisk(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/Corvel/state.db"), "/t/disk/a", false,
                        MountPointHash(PathToBytes(t.files.file("t/disk"))));
    // A newer source, which would otherwise make the run write t/disk/a again. Dry run, --check
    // and the run must all refuse it instead.
    t.files.create("s/disk/a", "newer", T0 + 20 * Second);

    const Result dry = run({QStringLiteral("-n"), path});
    // The plan names the missing folder and the reason, and plans no add for it.
    QVERIFY2(dry.out.contains(QStringLiteral("would refuse: ") + t.files.file("t/disk")
                              + QStringLiteral(": missing since the last synchronization")),
             qPrintable(dry.out));
    QVERIFY(!dry.out.contains(QStringLiteral("would add")));
    const Result check = run({QStringLiteral("--check"), path});
    QVERIFY2(check.out.contains(QStringLiteral("\t1\tpresent\tdisk missing\t")), qPrintable(check.out));
    const Result real = run({path});
    QVERIFY2(real.err.contains(QStringLiteral("is missing since the last synchronization")), qPrintable(real.err));
    // Not even the folder t/disk is made.
    QVERIFY(!QFileInfo::exists(t.files.file("t/disk")));
}

namespace {

// A command's exit code (-1: could not be started).
int tool(const QString &program, const QStringList &args, QString *out = nullptr)
{
    // Runs an outside program. A failure to start, a 60 s timeout and a crash all return -1, so
    // callers test only for 0. When out is given, it receives standard output trimmed; losetup
    // --show uses this to print the device it attached.
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return p.exitCode();
}

// A disk image on a loop device of its own, mounted and unmounted like a
// USB disk plugged in and out. Each mount takes another loop device (the
// last one stays attached until the end), so the file system comes back
// under another device number.
struct LoopDisk
{
    // image is the file that holds the file system, type is "ext4" or "exfat", and mountPoint is
    // where it is mounted.
    QString image, type, mountPoint;
    // Every loop device attached so far, each one detached by the destructor.
    QStringList loops;
    bool mounted = false;
    // Unmounts if still mounted, then detaches every loop device. A test that ends early through
    // QSKIP or a failed check still returns through here.
    ~LoopDisk()
    {
        if (mounted)
            tool(QStringLiteral("umount"), {mountPoint});
        for (const QString &loop : loops)
            tool(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
    }
    // Empty when made, else why not.
    QString make(const QString &path, const QString &fsType)
    {
        image = path;
        type = fsType;
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(32 << 20))
            return QStringLiteral("cannot make the image");
        file.close();
        const int made = type == u"ext4"
            ? tool(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-I"),
                                                   QStringLiteral("128"), image})
            : tool(QStringLiteral("mkfs.exfat"), {image});
        return made == 0 ? QString() : QStringLiteral("mkfs.%1 is not there or failed").arg(type);
    }
    // losetup -f --show attaches the image to the first free loop device and prints its name. A
    // new device on each plug-in gives the same file system another device number.
    QString plugIn(const QString &at)
    {
        mountPoint = at;
        QString loop;
        if (tool(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, &loop) != 0
            || loop.isEmpty())
            return QStringLiteral("no loop device can be attached here");
        loops << loop;
        // ext4 mounts through the kernel, exFAT through its FUSE mount helper.
        const int rc = type == u"ext4" ? tool(QStringLiteral("mount"), {QStringLiteral("-t"), type, loop, at})
                                       : tool(QStringLiteral("mount.exfat-fuse"), {loop, at});
        mounted = rc == 0;
        return mounted ? QString() : QStringLiteral("%1 on %2 cannot be mounted here").arg(type, loop);
    }
    bool unplug()
    {
        // mounted stays true when umount fails, so the destructor tries again.
        mounted = !(tool(QStringLiteral("umount"), {mountPoint}) == 0);
        return !mounted;
    }
};

// The --check line of the only item.
QString checkedTarget(const QString &templatePath)
{
    const QStringList lines = run({QStringLiteral("--check"), templatePath}).out.split(u'\n');
    return lines.value(1).section(u'\t', 3, 3);
}

} // namespace

void TestCorvelSync::realDisksPluggedInAgain_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("ext4, small inodes (whole seconds)") << "ext4";
    QTest::newRow("exFAT over FUSE") << "exfat";
}

// A backup disk taken away and plugged in again under another device
// number is the same disk, with its record; a second disk at the same
// place is a disk of its own; while away, nothing is made where it was.
void TestCorvelSync::realDisksPluggedInAgain()
{
    QFETCH(QString, type);
    // Attaching loop devices and mounting need root. Without it the test skips, and it also skips
    // when the first disk cannot be made or mounted.
    if (::geteuid() != 0)
        QSKIP("Loop devices need root.");
    Tree t;
    t.item("a", "v1", T0, {}, -1);
    const QString path = t.write();
    // The disk is mounted over t, so the item's target lives on it.
    const QString at = t.files.file("t");
    LoopDisk first, second;
    QString why = first.make(t.files.file("first.img"), type);
    if (why.isEmpty())
        why = first.plugIn(at);
    if (!why.isEmpty())
        QSKIP(qPrintable(QStringLiteral("Real disks: ") + why + QStringLiteral("; tried on a fixture only.")));
    // The first run writes a to the disk and records the pair.
    QCOMPARE(run({QStringLiteral("-q"), path}).exit, 0);
    QCOMPARE(t.files.read("t/a"), QByteArray("v1"));
    QCOMPARE(checkedTarget(path), QStringLiteral("in step"));

    // Away: the mount point is bare, and nothing is made on it.
    QVERIFY(first.unplug());
    QCOMPARE(checkedTarget(path), QStringLiteral("disk missing"));
    const Result away = run({path});
    QVERIFY2(away.err.contains(QStringLiteral("is missing since the last synchronization")), qPrintable(away.err));
    QVERIFY(!QFileInfo::exists(t.files.file("t/a")));

    // Back under another device number: the same disk, in step; a copy
    // edited alone, dated an hour back, is the newer side by the record.
    QVERIFY(first.plugIn(at).isEmpty());
    QCOMPARE(checkedTarget(path), QStringLiteral("in step"));
    // The copy on the disk gets other bytes and a time an hour before the record. Because it
    // changed since the last synchronization, it still counts as the newer side.
    t.files.create("t/a", "edited on the disk", T0 - 3600 * Second);
    QCOMPARE(checkedTarget(path), QStringLiteral("newer"));
    t.files.create("t/a", "v1", T0);
    // The source edited while the copy on the disk was only touched (an
    // hour back, as a time-zone shift does): the disk's file is read, holds
    // the bytes recorded, and the edit travels, no conflict.
    TestFiles::setMtime(t.files.file("t/a"), T0 - 3600 * Second);
    // The source becomes 10 bytes at T0 + 60 s. The disk's file only had its time moved, and it
    // still holds the recorded bytes, so the target is just older and the run copies over it.
    t.files.create("s/a", "v2, longer", T0 + 60 * Second);
    QCOMPARE(checkedTarget(path), QStringLiteral("older"));
    QCOMPARE(run({QStringLiteral("-q"), path}).exit, 0);
    QCOMPARE(t.files.read("t/a"), QByteArray("v2, longer"));
    // The first disk is taken away before the second one is mounted at the same place.
    QVERIFY(first.unplug());

    // Another disk at the same place: its own pairs, made there.
    why = second.make(t.files.file("second.img"), type);
    if (why.isEmpty())
        why = second.plugIn(at);
    // The tools already worked for the first disk, so a failure here fails the test instead of
    // skipping it.
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // An empty file system at the same place: the first disk's record does not apply, the target
    // is just missing, and the run makes it.
    QCOMPARE(checkedTarget(path), QStringLiteral("missing"));
    QCOMPARE(run({QStringLiteral("-q"), path}).exit, 0);
    QCOMPARE(t.files.read("t/a"), QByteArray("v2, longer"));
}

// Progress goes to standard error when it is a terminal. --progress forces it onto a pipe, and
// --no-progress or -q turn it off on a terminal.
void TestCorvelSync::progressOnATerminal_data()
{
    QTest::addColumn<bool>("terminal"); // standard error is a pseudo-terminal, else a pipe
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("shown");
    QTest::newRow("terminal") << true << QStringList{} << true;
    QTest::newRow("terminal, --no-progress") << true << QStringList{"--no-progress"} << false;
    QTest::newRow("terminal, -q") << true << QStringList{"-q"} << false;
    QTest::newRow("pipe") << false << QStringList{} << false;
    QTest::newRow("pipe, --progress") << false << QStringList{"--progress"} << true;
}

void TestCorvelSync::progressOnATerminal()
{
    QFETCH(bool, terminal);
    QFETCH(QStringList, options);
    QFETCH(bool, shown);
    Tree t;
    // 200 files of 64 KiB to add plus one item in step: 201 items and 200 × 64 KiB = 12.5 MiB to
    // copy. These are the totals that the first and last progress lines show.
    const QByteArray data(64 * 1024, 'd');
    for (int i = 0; i < 200; ++i)
        t.item(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')), data, T0, "", -1);
    t.item("same", "x", T0, "x", T0);
    int master = -1, slave = -1;
    if (terminal)
        QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    QProcess p;
    if (terminal)
        p.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    p.start(QStringLiteral(CORVEL_SYNC_EXE), QStringList(options) << t.write());
    if (terminal)
        ::close(slave);
    // The terminal is read as the program writes, so it never blocks.
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    // For a terminal the loop keeps going after the child has stopped, until the master is
    // drained. It ends when poll finds nothing with the child stopped, or when read returns 0 or
    // an error.
    while (p.state() != QProcess::NotRunning || terminal) {
        // Paces the loop at up to 20 ms a turn and lets QProcess notice that the child has ended.
        p.waitForFinished(20);
        if (!terminal)
            continue;
        char buf[4096];
        pollfd pfd{master, POLLIN, 0};
        // A zero timeout only checks whether bytes are ready, without waiting.
        if (::poll(&pfd, 1, 0) <= 0) {
            if (p.state() == QProcess::NotRunning)
                break;
            continue;
        }
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        err.append(buf, n);
    }
    const qint64 elapsed = clock.elapsed();
    if (terminal)
        ::close(master);
    else
        err = p.readAllStandardError();
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(t.files.read("t/f199"), data);
    if (!shown) {
        QCOMPARE(err, QByteArray());
        return;
    }
    // Items, bytes of the bytes to copy, and at last the line wiped.
    QVERIFY2(err.startsWith("\r1/201 items, 64.0 KiB of 12.5 MiB"), err.constData());
    QVERIFY2(err.contains("\r201/201 items, 12.5 MiB of 12.5 MiB"), err.constData());
    // \033[K clears to the end of the line, which wipes the last progress line.
    QVERIFY(err.endsWith("\r\033[K"));
    // No newline anywhere: the progress stays on one line.
    QVERIFY(!err.contains('\n'));
    // About ten lines a second at most: the first, the last, and one per
    // tenth of a second between them.
    const qsizetype drawn = err.count("items");
    // For example, a run of 1.5 s may draw at most 2 + 15 = 17 lines.
    QVERIFY2(drawn <= 2 + elapsed / 100, qPrintable(QString::number(drawn)));
}

void TestCorvelSync::notificationOfAScheduledRun_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("bus");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("body"); // "" no notification
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QStringList>("capabilities"); // of the desktop's service
    // The expected entries give summary|body. The test adds the app name and icon in front, and
    // puts the template path in place of TEMPLATE.
    const QString attention = QStringLiteral("Corvel: items need attention|");
    const QString didNotRun = QStringLiteral("Corvel: a job did not run|");
    const QString leftOut = attention + "1 item(s) of TEMPLATE are not in step after the run.";
    QTest::newRow("items left out of step") << "newer" << true << 1 << leftOut << "t.syn" << QStringList();
    QTest::newRow("all in step") << "older" << true << 0 << "" << "t.syn" << QStringList();
    QTest::newRow("stopped on an error") << "blocked" << true << 3
                                         << attention + "The run of TEMPLATE stopped on an error." << "t.syn"
                                         << QStringList();
    // No session bus: the address names a socket path that is never made. The run ends with its
    // usual exit code and nothing is received.
    QTest::newRow("no session bus") << "newer" << false << 1 << "" << "t.syn" << QStringList();
    // "missing" takes the template's path without writing the file.
    QTest::newRow("template missing") << "missing" << true << 2
                                      << didNotRun + "The template TEMPLATE cannot be used: it was not found."
                                      << "t.syn" << QStringList();
    QTest::newRow("template invalid") << "invalid" << true << 2
                                      << didNotRun + "The template TEMPLATE cannot be used: it is not a valid template."
                                      << "t.syn" << QStringList();
    // A service that reads markup gets the text escaped; one that does not,
    // the text as it is.
    QTest::newRow("markup in the name, a service reading markup")
        << "newer" << true << 1 << leftOut << "R&D <new>.syn" << QStringList{"body", "body-markup"};
    QTest::newRow("markup in the name, a plain service")
        << "newer" << true << 1 << leftOut << "R&D <new>.syn" << QStringList{"body"};
}

void TestCorvelSync::notificationOfAScheduledRun()
{
    QFETCH(QString, setup);
    QFETCH(bool, bus);
    QFETCH(int, exit);
    QFETCH(QString, body);
    QFETCH(QString, templateName);
    QFETCH(QStringList, capabilities);
    Tree t;
    if (setup == u"blocked") {
        t.files.create("s/a", "new", T0);
        t.files.create("block", "a file");
        t.lines << QStringLiteral("1>%1=%2").arg(t.files.file("s/a"), t.files.file("block/sub/a"));
    } else {
        t.item("a", "new", T0 + 10 * Second, "old", T0);
        if (setup == u"newer")
            t.item("b", "src", T0, "newer target", T0 + 10 * Second);
        if (setup == u"invalid")
            t.lines << QStringLiteral("/x=/y>z");
    }
    // write(templateName) gives the template that name.
    const QString path = setup == u"missing" ? t.files.file(templateName) : t.write(templateName);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A bus address with nothing behind it by default; it is replaced below when a bus is started.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + t.files.file("no-bus"));

    // A private session bus with a desktop's notification service on it.
    QProcess daemon;
    FakeNotifications desktop;
    desktop.capabilities = capabilities;
    // One connection name per data row, so each row's connection is a new one.
    const QString connection = QStringLiteral("desktop-%1").arg(QTest::currentDataTag());
    if (bus) {
        // --print-address=1 writes the bus address to file descriptor 1, which is read as the
        // first line.
        daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(10000))
            QFAIL("dbus-daemon is needed (scripts/dev.sh installs it)");
        QVERIFY(daemon.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        // The test connects to the private bus, exports the fake at the standard object path with
        // all its slots, and takes the service name, so the program's notification reaches the
        // fake.
        QDBusConnection c = QDBusConnection::connectToBus(address, connection);
        QVERIFY(c.isConnected());
        QVERIFY(c.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &desktop,
                                 QDBusConnection::ExportAllSlots));
        QVERIFY(c.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CORVEL_SYNC_EXE), {QStringLiteral("--notify"), path});
    // The desktop answers while the run waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 30000);
    if (bus) {
        // The connection is dropped and the daemon stopped, so the next row starts with a new bus.
        QDBusConnection::disconnectFromBus(connection);
        daemon.kill();
        daemon.waitForFinished();
    }
    QCOMPARE(p.exitCode(), exit);
    if (body.isEmpty()) {
        QCOMPARE(desktop.received, QStringList());
    } else {
        // The path appears in the body escaped only for a service that reads markup.
        const QString shownPath = capabilities.contains(QStringLiteral("body-markup")) ? path.toHtmlEscaped() : path;
        QCOMPARE(desktop.received, QStringList{QStringLiteral("Corvel|corvel|") + QString(body).replace(QStringLiteral("TEMPLATE"), shownPath)});
    }
}

void TestCorvelSync::notificationWithoutItsHelper()
{
    // corvel-sync alone, away from the helper it starts for --notify: the
    // run is the same, and standard error says the helper is missing.
    Tree t;
    t.item("a", "src", T0, "newer target", T0 + 10 * Second);
    const QString path = t.write();
    // A copy of the program in a bin folder of its own. Its standard error must name the helper's
    // libexec path as not found. The run still skips the newer target, so it exits 1.
    const QString program = t.files.file("bin/corvel-sync");
    QVERIFY(QDir().mkpath(t.files.file("bin")));
    QVERIFY(QFile::copy(QStringLiteral(CORVEL_SYNC_EXE), program));
    QProcess p;
    p.start(program, {QStringLiteral("--notify"), QStringLiteral("-q"), path});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("libexec/corvel/corvel-notify: No such file or directory\n")), qPrintable(err));
}

void TestCorvelSync::interruptedBetweenFiles_data()
{
    // The expected exit is 128 plus the signal number: SIGINT 2 gives 130, SIGTERM 15 gives 143,
    // SIGHUP 1 gives 129.
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exit");
    QTest::newRow("Ctrl+C") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 129;
}

void TestCorvelSync::interruptedBetweenFiles()
{
    QFETCH(int, signal);
    QFETCH(int, exit);
    Tree t;
    const QByteArray data(8 * 1024, 'd');
    // 6000 files of 8 KiB to add, enough for the signal to arrive in the middle of the run.
    for (int i = 0; i < 6000; ++i)
        t.item(QStringLiteral("f%1").arg(i), data, T0, "", -1);
    const QString path = t.write();
    QProcess p;
    p.start(QStringLiteral(CORVEL_SYNC_EXE), {path});
    // The first bytes on standard output mean the run is under way, and the signal is sent then.
    QVERIFY(p.waitForReadyRead(30000));
    ::kill(pid_t(p.processId()), signal);
    QVERIFY(p.waitForFinished(30000));
    // A normal exit with 128 + N shows that the program handled the signal rather than being ended
    // by it.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exit);
    const QStringList made = QDir(t.files.file("t")).entryList(QDir::Files | QDir::Hidden);
    // Fewer than 6000 files exist, so the run stopped early.
    QVERIFY(made.size() < 6000);
    // What was done before the signal is told, and is what is on the disk.
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // The summary must be the last line. Group 1 is the copied total, 2 the new files, 3 the
    // bytes.
    static const QRegularExpression stopped(
        QStringLiteral("\nStopped before the end: (\\d+) files copied \\((\\d+) new, 0 updated\\), (\\d+) bytes; 0 not changed\\.\n$"));
    const QRegularExpressionMatch told = stopped.match(out);
    QVERIFY2(told.hasMatch(), qPrintable(out.right(300)));
    QCOMPARE(told.captured(2).toInt(), made.size());
    // The bytes told equal the files on disk times 8192; for example, 412 files would give 3375104
    // bytes.
    QCOMPARE(told.captured(3).toLongLong(), qint64(made.size()) * data.size());
    for (const QString &name : made) {
        // A name starting with '.' would be an unfinished temporary copy.
        QVERIFY2(!name.startsWith(u'.'), qPrintable(name)); // no temporary file left
        QCOMPARE(QFileInfo(t.files.file("t/" + name)).size(), data.size());
    }
}

void TestCorvelSync::hostileItems_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("complaint"); // on standard error, after the item's paths
    // complaint is text the error line must contain. Empty means a clean run that copies the
    // source's bytes to the target.
    QTest::newRow("pipe as source") << "fifo" << QStringList{} << 1 << "not a regular file";
    QTest::newRow("/dev/zero through a link") << "zero" << QStringList{} << 1 << "not a regular file";
    QTest::newRow("link as target") << "link" << QStringList{} << 1 << "symbolic link";
    QTest::newRow("link to a read-only file, --unprotect") << "ro-link" << QStringList{"--unprotect"} << 1
                                                            << "symbolic link";
    QTest::newRow("folder as target") << "folder" << QStringList{} << 1 << "not a regular file";
    QTest::newRow("255-byte name") << "long" << QStringList{} << 0 << "";
    QTest::newRow("year 2440 source, copy-back") << "future" << QStringList{"--opposite=copy-back"} << 0 << "";
    QTest::newRow("target /") << "root" << QStringList{} << 1 << "no file name";
}

void TestCorvelSync::hostileItems()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, options);
    QFETCH(int, exit);
    QFETCH(QString, complaint);
    Tree t;
    QDir().mkpath(t.files.file("s"));
    QDir().mkpath(t.files.file("t"));
    // The run's working folder. It must still be empty afterwards.
    const QString work = t.files.makeFolder("work"); // the working folder stays empty
    // A file outside both folders that the link targets point to. It must keep "old", so nothing
    // is written through a link.
    t.files.create("pointee", "old", T0);
    const QString s = t.files.file("s/a"), d = t.files.file("t/a");
    QString source = s, target = d;
    const QByteArray sourceData("new data");
    if (kind == u"fifo") {
        QVERIFY(::mkfifo(QFile::encodeName(s).constData(), 0644) == 0);
        t.files.create("t/a", "target", T0);
    } else if (kind == u"zero") {
        // s/a is a symbolic link to /dev/zero, a device and not a regular file.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), s));
    } else {
        t.files.create("s/a", sourceData, T0 + 10 * Second);
    }
    if (kind == u"link" || kind == u"ro-link") {
        QVERIFY(QFile::link(t.files.file("pointee"), d));
        if (kind == u"ro-link")
            ::chmod(QFile::encodeName(t.files.file("pointee")).constData(), 0444);
    } else if (kind == u"folder") {
        t.files.makeFolder("t/a");
    } else if (kind == u"long") {
        // A target name of 255 'x' characters. The copy must still succeed.
        target = t.files.file("t/" + QString(255, u'x'));
    } else if (kind == u"future") {
        // Centuries ahead: the source is newer, whatever the nanoseconds say.
        TestFiles::setMtime(s, 0);
        // Only the modification time changes (UTIME_OMIT keeps the access time) and is set to
        // 14832000000 s. In nanoseconds that is 1.48e19, beyond the largest qint64, about 9.22e18.
        struct timespec times[2] = {{0, UTIME_OMIT}, {14832000000LL, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(s).constData(), times, 0) == 0);
        t.files.create("t/a", "older target", T0);
    } else if (kind == u"root") {
        // The target "/" has no file name of its own.
        target = QStringLiteral("/");
    }
    t.lines << QStringLiteral("1>%1=%2").arg(source, target);
    const Result r = run(QStringList(options) << t.write(), work);
    QCOMPARE(r.exit, exit);

    if (complaint.isEmpty()) {
        QCOMPARE(r.err, QString());
        QCOMPARE(t.files.read(target), sourceData);
    } else {
        // Each complaint is a single line that starts with the row number.
        QVERIFY2(r.err.startsWith(QStringLiteral("corvel-sync: row 1: ")), qPrintable(r.err));
        QVERIFY2(r.err.contains(complaint), qPrintable(r.err));
    }
    // What is on disk afterwards.
    QCOMPARE(t.files.read("pointee"), QByteArray("old"));
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // No .corvel-tmp file is left in t.
    QCOMPARE(QDir(t.files.file("t")).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".corvel-tmp")),
             QStringList());
    // The link itself is still a link after the run.
    if (kind.endsWith(u"link"))
        QVERIFY(QFileInfo(d).isSymLink());
    if (kind == u"ro-link") {
        QFile::Permissions p = QFileInfo(t.files.file("pointee")).permissions();
        // --unprotect did not make the linked file writable.
        QVERIFY(!(p & QFile::WriteOwner));
    }
    if (kind == u"fifo")
        QCOMPARE(t.files.read("t/a"), QByteArray("target"));
    // Nothing at all is made in t for /dev/zero or for the "/" target.
    if (kind == u"zero" || kind == u"root")
        QCOMPARE(QDir(t.files.file("t")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    if (kind == u"folder")
        QVERIFY(QFileInfo(d).isDir());
}

// A tab in a name is printed as \t and a backslash as \\, so each record stays one line of six
// tab-separated fields.
void TestCorvelSync::checkEscapesNames()
{
    Tree t;
    t.item(QStringLiteral("tab\there"), "x", T0, "x", T0);
    t.item(QStringLiteral("back\\slash"), "x", T0, "x", T0);
    const Result r = run({QStringLiteral("--check"), t.write()});
    QCOMPARE(r.exit, 0);
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1].split(u'\t').size(), 6); // one record a line, six fields
    QVERIFY(lines[1].endsWith(QStringLiteral("/t/tab\\there")));
    QVERIFY(lines[2].endsWith(QStringLiteral("/t/back\\\\slash")));
}

void TestCorvelSync::oneItemRunSaysWhatHappened()
{
    Tree t;
    t.item("a", "new", T0 + 10 * Second, "old", T0);
    t.item("b", "same", T0, "same", T0);
    t.item("c", "x", T0, "x", T0, false);
    const QString path = t.write();
    // A run of row 1 alone prints the action line, then "Row 1: copied".
    QCOMPARE(run({QStringLiteral("--rows=1-1"), path}).out,
             t.fill(QStringLiteral("Changed date/time, updating File:  T/a\nRow 1: copied\n")));
    QCOMPARE(run({QStringLiteral("--rows=2-2"), path}).out, QStringLiteral("Row 2: in step, nothing copied\n"));
    QCOMPARE(run({QStringLiteral("-v"), QStringLiteral("--rows=2-2"), path}).out,
             t.fill(QStringLiteral("Skiping, File not changed:  T/b \u2014 Neither side changed since the last "
                                   "synchronization: in step, nothing to copy.\nRow 2: in step, nothing copied\n")));
    // Row 3 was written with enabled 0, so a run of it does nothing and says so.
    QCOMPARE(run({QStringLiteral("--rows=3-3"), path}).out, QStringLiteral("Row 3: disabled, nothing done\n"));
}

void TestCorvelSync::missingSourceNamedOnStandardError_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("actions"); // the lines before the report
    // Each file by its whole path: the missing source, the target written.
    const QString both = QStringLiteral("Skiping, File not found:  S/gone\nChanged date/time, updating File:  T/b\n");
    QTest::newRow("actions") << QStringList{} << both;
    QTest::newRow("-q") << QStringList{"-q"} << "";
    // The overwrite mode would ask whether to restore the missing source; the answer is No, so the
    // source stays missing and the run goes on to b.
    QTest::newRow("overwrite: No leaves it missing, the run goes on") << QStringList{"--opposite=overwrite"} << both;
}

// The missing source goes to standard error with both whole paths at every verbosity. The report
// counts it as not found, b is still updated, and the exit is 1.
void TestCorvelSync::missingSourceNamedOnStandardError()
{
    QFETCH(QStringList, options);
    QFETCH(QString, actions);
    Tree t;
    t.item("gone", "", -1, "target", T0);
    t.item("b", "new", T0 + 10 * Second, "old", T0);
    const Result r = run(QStringList(options) << t.write());
    QCOMPARE(r.exit, 1);
    // The whole path, whatever the verbosity.
    QCOMPARE(r.err, t.fill(QStringLiteral("corvel-sync: row 1: S/gone -> T/gone: source missing, logged\n")));
    QVERIFY2(r.out.startsWith(t.fill(actions) + QStringLiteral("Corvel Report:")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("\n1  files not found, skipped (created log file).")), qPrintable(r.out));
    QCOMPARE(t.files.read("t/b"), QByteArray("new"));
    // No mode brought the missing source back.
    QVERIFY(!QFile::exists(t.files.file("s/gone")));
}

void TestCorvelSync::laterItemsSeeWhatTheRunWrote()
{
    // Item 1 writes t/a, which item 2 copies on to u/a: the files of the
    // coming items are read ahead, but never used once the run wrote them.
    Tree t;
    t.item("a", "new", T0 + 10 * Second, "old", T0);
    QDir().mkpath(t.files.file("u"));
    t.files.create("u/a", "old", T0 + 5 * Second);
    // The second line's source is the first item's target. Before the run, t/a (T0) is older than
    // u/a (T0 + 5 s), so judging it by what was read ahead would skip it. Only after item 1 writes
    // "new" into t/a does u/a get updated, giving 2 files updated.
    t.lines << QStringLiteral("1>%1=%2").arg(t.files.file("t/a"), t.files.file("u/a"));
    // 200 items in step after the two lines.
    for (int i = 0; i < 200; ++i)
        t.item(QStringLiteral("f%1").arg(i), "same", T0, "same", T0);
    const Result r = run({t.write()});
    QCOMPARE(r.exit, 0);
    QCOMPARE(t.files.read("t/a"), QByteArray("new"));
    QCOMPARE(t.files.read("u/a"), QByteArray("new"));
    QVERIFY2(r.out.contains(QStringLiteral("2  files changed, updated;")), qPrintable(r.out));
}

void TestCorvelSync::templateBeyondTheWindowsCapacity()
{
    TestFiles files;
    // 100000 items whose paths do not exist.
    QByteArray text("[Files]\r\n");
    for (int i = 0; i < 100000; ++i)
        text += "1>/nonexistent/s/" + QByteArray::number(i) + "=/nonexistent/t/" + QByteArray::number(i) + "\r\n";
    const QString path = files.create("big.syn", text);
    const Result r = run({QStringLiteral("--check"), path});
    QCOMPARE(r.exit, 1);
    // The header plus one line per item: 100001 newlines.
    QCOMPARE(r.out.count(u'\n'), 100001);
    QVERIFY(r.out.endsWith(QStringLiteral("100000\t1\tmissing\tmissing\t/nonexistent/s/99999\t/nonexistent/t/99999\n")));
    // The folder holds only the template afterwards.
    QCOMPARE(QDir(files.path()).entryList(QDir::Files), QStringList{"big.syn"}); // no split files
}

void TestCorvelSync::everyNameReachesItsOwnFile()
{
    // A tab in a name, and a name that is not UTF-8: each item copies to
    // its own target, and look-alike files are left alone.
    Tree t;
    // Look-alike files that must keep "keep": t/notes beside "notes\tcopy", and a UTF-8 name
    // beside the non-UTF-8 one.
    t.files.create("t/notes", "keep", T0);
    t.files.create(QString::fromUtf8("t/caf\xef\xbf\xbd"), "keep", T0);
    t.item("notes\tcopy", "new", T0 + 10 * Second, "old", T0);
    const QByteArray root = QFile::encodeName(t.files.path());
    // The source is made with open() on the raw byte name, so no Qt name conversion is involved.
    const int fd = ::open((root + "/s/caf\xe9").constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "latin", 5), ssize_t(5));
    ::close(fd);
    // PathFromBytes carries the raw names into the template line.
    t.lines << QStringLiteral("1>") + PathFromBytes(root + "/s/caf\xe9") + u'=' + PathFromBytes(root + "/t/caf\xe9");
    const Result r = run({t.write()});
    QCOMPARE(r.exit, 0);
    QCOMPARE(t.files.read("t/notes\tcopy"), QByteArray("new"));
    QCOMPARE(t.files.read("t/notes"), QByteArray("keep"));
    QCOMPARE(t.files.read(QString::fromUtf8("t/caf\xef\xbf\xbd")), QByteArray("keep"));
    QFile copied;
    // The copy is opened by its raw byte name, and the descriptor is handed to QFile, which closes
    // it.
    const int in = ::open((root + "/t/caf\xe9").constData(), O_RDONLY);
    QVERIFY(in >= 0);
    QVERIFY(copied.open(in, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(copied.readAll(), QByteArray("latin"));
}

// Expands to the test executable's main() without a GUI application; it runs the private slots of
// TestCorvelSync.
QTEST_GUILESS_MAIN(TestCorvelSync)
void TestCorvelSync::sortedTemplateRunsInTheListsOrder()
{
    // With SortList on, rows are numbered as the lists sort them: by folder,
    // then name, letter case ignored, ties in file order; names outside
    // ASCII and bytes that are not UTF-8 included.
    Tree t;
    // The lines are replaced whole: a [Settings] block with SortList=True, then [Files].
    t.lines = QStringList{QStringLiteral("[Settings]"), QStringLiteral("SortList=True"), QStringLiteral("[Files]")};
    const QStringList names{QStringLiteral("Zeta"),         QStringLiteral("alpha"),     QStringLiteral("\u00c9mile"),
                            QStringLiteral("eve"),          QStringLiteral("_under"),    QStringLiteral("Beta"),
                            QStringLiteral("\u00e9b\u00e8ne"), QStringLiteral("zz/a"),   QStringLiteral("Ab/c"),
                            QStringLiteral("ab/B"),         QStringLiteral("\u03a3/x"),  QStringLiteral("\u03c3\u03b1"),
                            PathFromBytes("caf\xe9"),       PathFromBytes("Caf\xc9/y"),  QStringLiteral("a b"),
                            QStringLiteral("a-b"),          QStringLiteral("A_B"),       QStringLiteral("ZZ/A2")};
    // A GridModel sized 1000 gets the same source rows, and its SortOrder gives the expected
    // order, so the test fixes no order of its own.
    GridModel grid(1000);
    for (const QString &name : names) {
        // Names such as "zz/a" need their folder on both sides before the file can be made.
        QDir().mkpath(t.files.file("s/" + FileSystem::GetParentFolderName(name)));
        QDir().mkpath(t.files.file("t/" + FileSystem::GetParentFolderName(name)));
        t.files.create("s/" + name, "x", T0);
        const QString source = t.files.file("s/" + name);
        t.lines << QStringLiteral("1>%1=%2").arg(source, t.files.file("t/" + name));
        const qsizetype slash = source.lastIndexOf(u'/') + 1;
        // Each row holds the source's folder (with its trailing '/') and its file name; the third
        // text is empty.
        grid.AddItem(SourceRowText(source.left(slash), source.mid(slash), QString()));
    }
    // Sorts the rows from 1 to Rows() - 1 by path, then by file. The row numbers it returns start
    // at 1, hence names[order[row] - 1] below.
    const std::vector<int> order = grid.SortOrder(1, grid.Rows() - 1, SourceCol::Path, SourceCol::File);
    const Result r = run({QStringLiteral("--check"), t.write()});
    QCOMPARE(r.exit, 1);
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts).mid(1);
    QCOMPARE(lines.size(), names.size());
    for (int row = 0; row < lines.size(); ++row) {
        // The expected source path is taken through PathToBytes and read back as UTF-8, as --check
        // prints it.
        const QString expected = QString::fromUtf8(PathToBytes(t.files.file("s/" + names[order[size_t(row)] - 1])));
        QCOMPARE(lines[row].section(u'\t', 4, 4), expected);
    }
}

void TestCorvelSync::conflictsOfABatchRun()
{
    Tree t;
    t.item("a", "v1", T0, "v1", T0);
    t.item("b", "b", T0, "b", T0);
    const QString syn = t.write();
    QCOMPARE(run({syn}).exit, 0); // the pairs' record
    // After the recorded run both sides change: s/a to "s2" at +10 s, t/a to "t22" at +20 s.
    t.files.create("s/a", "s2", T0 + 10 * Second);
    t.files.create("t/a", "t22", T0 + 20 * Second);

    const Result check = run({QStringLiteral("--check"), syn});
    QCOMPARE(check.exit, 1);
    QCOMPARE(check.out.split(u'\n').value(1).section(u'\t', 0, 3), QStringLiteral("1\t1\tpresent\tconflict"));
    // A dry run sees it too, and what settling it would copy.
    QVERIFY(run({QStringLiteral("-n"), syn}).out.contains(QStringLiteral("Row 1: would leave alone, both changed")));
    // --conflicts=target would copy the target back over the source.
    QVERIFY(run({QStringLiteral("-n"), QStringLiteral("--conflicts=target"), syn})
                .out.contains(QStringLiteral("Row 1: would copy back: ") + t.files.file("t/a")));
    // Left alone, named on standard error, not in step.
    const Result left = run({syn});
    QCOMPARE(left.exit, 1);
    QVERIFY2(left.err.contains(QStringLiteral("both changed since the last synchronization")), qPrintable(left.err));
    QCOMPARE(t.files.read("s/a"), QByteArray("s2"));
    QCOMPARE(t.files.read("t/a"), QByteArray("t22"));
    // Settled for the source; the target it replaced is in the trash.
    const Result settled = run({QStringLiteral("--conflicts"), QStringLiteral("source"), syn});
    QCOMPARE(settled.exit, 0);
    QCOMPARE(t.files.read("t/a"), QByteArray("s2"));
    // The trash under XDG_DATA_HOME keeps files in files/ and their original paths in
    // info/NAME.trashinfo, percent-encoded with '/' left as it is.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/");
    bool kept = false;
    for (const QString &name : QDir(trash + QStringLiteral("files")).entryList(QDir::Files)) {
        if (t.files.read(trash + QStringLiteral("info/") + name + QStringLiteral(".trashinfo"))
                .contains(PathToBytes(t.files.file("t/a")).toPercentEncoding("/")))
            kept = t.files.read(trash + QStringLiteral("files/") + name) == "t22";
    }
    QVERIFY(kept);
    // "both" is not a mode --conflicts takes, so the exit is 2.
    QCOMPARE(run({QStringLiteral("--conflicts=both"), syn}).exit, 2);
}

void TestCorvelSync::manyItemsOfEveryKind()
{
    // Enough items for the copies to be written ahead of the run; each
    // kind of item in turn, and a conflict among them.
    Tree t;
    // 240 items, 60 of each kind: i % 4 is 0 for the target removed, 1 for the source edited, 2
    // for untouched and 3 for the target edited.
    const int count = 240;
    auto name = [](int i) { return QStringLiteral("f%1").arg(i); };
    for (int i = 0; i < count; ++i)
        t.item(name(i), "v1", T0, "v1", T0);
    const QString syn = t.write();
    QCOMPARE(run({syn}).exit, 0);
    for (int i = 0; i < count; ++i) {
        switch (i % 4) {
        case 0: // target gone: added
            QVERIFY(QFile::remove(t.files.file("t/" + name(i))));
            break;
        case 1: // source edited: updated
            t.files.create("s/" + name(i), "new " + name(i).toUtf8(), T0 + 10 * Second);
            break;
        case 3: // target edited: left as it is
            t.files.create("t/" + name(i), "target's", T0 + 10 * Second);
            break;
        }
    }
    // Item 7 (7 % 4 == 3) already has its target edited, so editing its source too makes a
    // conflict, which is left alone.
    t.files.create("s/" + name(7), "source's", T0 + 20 * Second); // both edited
    // --opposite=skip leaves the newer targets as they are, and the exit is 1.
    const Result r = run({QStringLiteral("--opposite=skip"), syn});
    QCOMPARE(r.exit, 1);
    for (int i = 0; i < count; ++i) {
        const QByteArray target = t.files.read("t/" + name(i));
        const QByteArray expected = i == 7 ? QByteArray("target's")
            : i % 4 == 1                   ? "new " + name(i).toUtf8()
            : i % 4 == 3                   ? QByteArray("target's")
                                           : QByteArray("v1");
        QCOMPARE(target, expected);
    }
    QCOMPARE(t.files.read("s/" + name(7)), QByteArray("source's"));
    // Nothing written ahead outlives the run.
    const QStringList left = QDir(t.files.file("t")).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left.filter(QStringLiteral(".corvel-tmp-")), QStringList());
    // Exactly 240 files: no temporary copy and no extra file.
    QCOMPARE(left.size(), count);
}

void TestCorvelSync::killedRunLeavesATrueRecord()
{
    // Many copies, killed in their midst, once the first batch of records
    // is surely written (the second one waits for it).
    Tree t;
    const int count = 5000;
    for (int i = 0; i < count; ++i)
        t.item(QString::number(i), QByteArray(4096, 'n'), T0 + 10 * Second, "old", T0);
    const QString syn = t.write();
    QProcess p;
    p.start(QStringLiteral(CORVEL_SYNC_EXE), {QStringLiteral("--no-progress"), syn});
    QVERIFY(p.waitForStarted());
    // Waits until item 4500's target equals its source, or until the run has ended, then sends
    // SIGKILL, which the program cannot catch.
    QTRY_VERIFY_WITH_TIMEOUT(t.files.read("s/4500") == t.files.read("t/4500") || p.state() == QProcess::NotRunning,
                             60000);
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished();

    // The store opens, is whole, and every record it holds is true.
    sqlite3 *db = nullptr;
    const QByteArray store = PathToBytes(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/Corvel/state.db"));
    // The store must open for reading and writing after the kill.
    QCOMPARE(sqlite3_open_v2(store.constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt *q = nullptr;
    // integrity_check returns a single row reading "ok" when the database is whole.
    QCOMPARE(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &q, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(q), SQLITE_ROW);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(q, 0))), QByteArray("ok"));
    sqlite3_finalize(q);
    QCOMPARE(sqlite3_prepare_v2(db, "SELECT source, target, state FROM pairs", -1, &q, nullptr), SQLITE_OK);
    // The store is shared with other tests' runs, so only pairs whose source lies in this test's
    // folder are checked.
    const QByteArray mine = PathToBytes(t.files.path()) + '/';
    int records = 0;
    while (sqlite3_step(q) == SQLITE_ROW) {
        const QByteArray source(static_cast<const char *>(sqlite3_column_blob(q, 0)), sqlite3_column_bytes(q, 0));
        const QByteArray target(static_cast<const char *>(sqlite3_column_blob(q, 1)), sqlite3_column_bytes(q, 1));
        if (!source.startsWith(mine))
            continue;
        ++records;
        struct stat s, d;
        QVERIFY(::stat(source.constData(), &s) == 0 && ::stat(target.constData(), &d) == 0);
        // Each side's size, time (ns), volume, inode and mount point, when,
        // then the bytes' hash; little-endian.
        QCOMPARE(sqlite3_column_bytes(q, 2), 12 * 8);
        const auto *state = static_cast<const char *>(sqlite3_column_blob(q, 2));
        const auto number = [state](int i) { return qFromLittleEndian<qint64>(state + 8 * i); };
        QCOMPARE(number(0), qint64(s.st_size));
        // The recorded time is seconds times 1e9 plus nanoseconds, the same unit as T0.
        QCOMPARE(number(1), qint64(s.st_mtim.tv_sec) * Second + s.st_mtim.tv_nsec);
        QCOMPARE(quint64(number(3)), quint64(s.st_ino));
        QCOMPARE(number(5), qint64(d.st_size));
        QCOMPARE(number(6), qint64(d.st_mtim.tv_sec) * Second + d.st_mtim.tv_nsec);
        QCOMPARE(quint64(number(8)), quint64(d.st_ino));
        QVERIFY(number(11) != 0); // the copy hashed what it wrote
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    // At least the 2048 records the test counts on being stored before the kill, and at most one
    // per item.
    QVERIFY(records >= 2048 && records <= count);
}

void TestCorvelSync::finishedRunClosesTheRecord_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("run") << QStringList();
    QTest::newRow("check") << QStringList{QStringLiteral("--check")};
    QTest::newRow("dry run") << QStringList{QStringLiteral("--dry-run")};
}

void TestCorvelSync::finishedRunClosesTheRecord()
{
    // Its log folded into the store: the next run does not read it back.
    QFETCH(QStringList, options);
    Tree t;
    for (int i = 0; i < 3000; ++i)
        t.item(QString::number(i), "v1", T0, "v1", T0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A private XDG_STATE_HOME, so the store holds only this test's pairs.
    env.insert(QStringLiteral("XDG_STATE_HOME"), t.files.file("state"));
    const QString syn = t.write();
    // The first run records the 3000 pairs.
    QCOMPARE(run({QStringLiteral("--quiet"), syn}, {}, env).exit, 0);
    const Result r = run(options << syn, {}, env);
    QCOMPARE(r.exit, 0);
    QVERIFY(QFileInfo::exists(t.files.file("state/Corvel/state.db")));
    // No state.db-wal is left beside the store after the second run, whichever mode it used.
    QVERIFY(!QFileInfo::exists(t.files.file("state/Corvel/state.db-wal")));
    // And what the first run recorded is there.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(PathToBytes(t.files.file("state/Corvel/state.db")).constData(), &db), SQLITE_OK);
    sqlite3_stmt *q = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, "SELECT count(*) FROM pairs", -1, &q, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(q), SQLITE_ROW);
    // Every pair recorded by the first run is still in the store.
    QCOMPARE(sqlite3_column_int(q, 0), 3000);
    sqlite3_finalize(q);
    sqlite3_close(db);
}

void TestCorvelSync::outputThatCannotBeWrittenFails_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("check") << QStringList{QStringLiteral("--check")};
    QTest::newRow("dry run") << QStringList{QStringLiteral("--dry-run")};
    QTest::newRow("run") << QStringList();
    QTest::newRow("help") << QStringList{QStringLiteral("--help")};
}

// Standard output on a full disk: the lines that did not reach it make a
// failed run, named on standard error, not a clean one.
void TestCorvelSync::outputThatCannotBeWrittenFails()
{
    QFETCH(QStringList, options);
    // Only a plain run copies; --check, --dry-run and --help write no file.
    const bool copies = options.isEmpty();
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    Tree t;
    for (int i = 0; i < 500; ++i)
        t.item(QString::number(i), "new", T0 + 10 * Second, "old", T0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), t.files.file("state"));
    QProcess p;
    p.setProcessEnvironment(env);
    // Every write to /dev/full fails with "no space", so each line to standard output fails.
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(QStringLiteral(CORVEL_SYNC_EXE), options << t.write());
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // Exit 3 even for --help, whose whole job is output.
    QCOMPARE(p.exitCode(), 3);
    QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("Cannot write to standard output")));
    // What the run did stands: only its account of it is lost.
    QCOMPARE(t.files.read("t/499"), copies ? QByteArray("new") : QByteArray("old"));
}

// The same relative template run from two folders: each folder's files
// have a record of their own, and no run takes another's for its own.
void TestCorvelSync::relativeTemplateRunFromTwoFolders()
{
    TestFiles files;
    for (const QString &folder : {QStringLiteral("A/"), QStringLiteral("B/")}) {
        files.create(folder + QStringLiteral("s/a"), "v1", T0);
        files.create(folder + QStringLiteral("t/a"), "v1", T0);
    }
    // Relative paths in the template resolve against the working folder, so the runs from A and
    // from B act on different files.
    const QString syn = files.create("t.syn", "[Files]\r\n1>s/a=t/a\r\n");
    const QStringList args{QStringLiteral("--opposite=copy-back"), syn};
    // A's run records A's pair, which is in step.
    QCOMPARE(run(args, files.file("A")).exit, 0);
    // Only B's target changed: it goes back to the source.
    files.create("B/t/a", "t2", T0 + 10 * Second);
    const Result b = run(args, files.file("B"));
    QVERIFY2(b.exit == 0, qPrintable(b.err));
    // copy-back brings B's newer target to B's source; B's run does not take A's record as its
    // own.
    QCOMPARE(files.read("B/s/a"), QByteArray("t2"));
    // Both of A's changed since A's run: a conflict, left alone.
    files.create("A/s/a", "s2", T0 + 10 * Second);
    files.create("A/t/a", "t22", T0 + 20 * Second);
    const Result a = run(args, files.file("A"));
    QCOMPARE(a.exit, 1);
    QVERIFY2(a.err.contains(QStringLiteral("both changed since the last synchronization")), qPrintable(a.err));
    QCOMPARE(files.read("A/s/a"), QByteArray("s2"));
}

void TestCorvelSync::checkAndDryRunWriteNothing_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("record"); // none yet, made by a run, or gone since
    // Six rows: each option with each record state.
    for (const char *option : {"--check", "--dry-run"}) {
        for (const char *record : {"none", "made", "gone"})
            QTest::addRow("%s, record %s", option, record) << QString::fromLatin1(option) << QString::fromLatin1(record);
    }
}

void TestCorvelSync::checkAndDryRunWriteNothing()
{
    QFETCH(QString, option);
    QFETCH(QString, record);
    Tree t;
    t.item("a", "v1", T0, "v1", T0);
    t.item("b", "new", T0 + 10 * Second, "old", T0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), t.files.file("state"));
    const QString syn = t.write();
    const QString folder = t.files.file("state/Corvel");
    // For "made" and "gone", a quiet run makes the store, then s/b is edited so that b has to be
    // copied again. For "none", b is out of date from the start.
    if (record != u"none") {
        QCOMPARE(run({QStringLiteral("--quiet"), syn}, {}, env).exit, 0);
        t.files.create("s/b", "newer", T0 + 20 * Second);
    }
    if (record == u"gone")
        QVERIFY(QFile::remove(folder + QStringLiteral("/state.db")));
    const QStringList before = TestFiles::snapshot(folder);
    const Result r = run({option, syn}, {}, env);
    QCOMPARE(r.exit, 1); // b is to be copied
    // No folder, no store, no log beside it, no record.
    QCOMPARE(QFileInfo::exists(t.files.file("state")), record != u"none");
    QCOMPARE(TestFiles::snapshot(folder), before);
    // Standard error mentions the lost record only when the store is gone, and only once.
    QCOMPARE(r.err.count(QStringLiteral("The record of the last synchronization is gone: ")), record == u"gone" ? 1 : 0);
    QVERIFY2(!r.err.contains(QStringLiteral("not available")), qPrintable(r.err));
}

// Every option --help names is in the manual page, and both name every
// word --check prints for a target.
void TestCorvelSync::helpAndManualAgree()
{
    const QString help = run({QStringLiteral("--help")}).out;
    // The manual page source, found relative to the test sources.
    QFile file(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../man/corvel-sync.1"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString manual = QString::fromUtf8(file.readAll());
    // Every lowercase --name that appears in the help, counted once each.
    static const QRegularExpression option(QStringLiteral("--([a-z][a-z-]*)"));
    QStringList names;
    for (auto m = option.globalMatch(help); m.hasNext();)
        names << m.next().captured(1);
    names.removeDuplicates();
    QVERIFY(names.contains(QStringLiteral("conflicts")));
    QVERIFY(names.contains(QStringLiteral("keep-replaced")));
    for (const QString &name : names)
        QVERIFY2(manual.contains(QStringLiteral("\\-\\-") + QString(name).replace(u'-', QStringLiteral("\\-"))),
                 qPrintable(name));
    QString words = help.mid(help.indexOf(QStringLiteral("target: ")));
    // The text after "target: " up to ')', with spaces removed, so "changed size" becomes
    // "changedsize".
    words = words.left(words.indexOf(u')')).simplified().remove(u' ');
    QCOMPARE(words, QStringLiteral("target:missing|older|newer|changedsize|conflict|diskmissing|instep"));
    // \fB...\fR marks bold in roff. Each of these six words must appear in bold in the manual.
    for (const char *word : {"missing", "older", "newer", "changed size", "conflict", "in step"})
        QVERIFY2(manual.contains(QStringLiteral("\\fB%1\\fR").arg(QLatin1String(word))), word);
}

#include "tst_corvelsync.moc"

void TestCorvelSync::newTemplate_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("args"); // after --new; names below the test folder
    QTest::addColumn<int>("exit");
    QTest::addColumn<QStringList>("items"); // of the template written; none: no template
    QTest::addColumn<QStringList>("passedOver"); // named on standard error
    // The items of the template written, relative to the test folder, as templateItems gives them.
    const QStringList tree{"s/a.txt=t/a.txt", "s/sub/c.txt=t/sub/c.txt", "s/sub/deep/b.txt=t/sub/deep/b.txt"};
    // The source tree maps to the same relative places under t.
    QTest::newRow("subfolders at the same place below the target")
        << "tree" << QStringList{"new.syn", "s", "t"} << 0 << tree << QStringList();
    // Two pairs: s/sub goes to t1 and u goes to t2.
    QTest::newRow("two pairs")
        << "tree" << QStringList{"new.syn", "s/sub", "t1", "u", "t2"} << 0
        << QStringList{"s/sub/c.txt=t1/c.txt", "s/sub/deep/b.txt=t1/deep/b.txt", "u/d.txt=t2/d.txt"} << QStringList();
    // A name holding '=' and one ending in a space are passed over, one message each, and the exit
    // is 1.
    QTest::newRow("names a template cannot keep")
        << "uncarriable" << QStringList{"new.syn", "s", "t"} << 1 << QStringList{"s/a.txt=t/a.txt"}
        << QStringList{"s/x=y.txt", "s/blank.txt "};
    // A link to a file, a link to a folder and a pipe are all passed over.
    QTest::newRow("links and a pipe")
        << "special" << QStringList{"new.syn", "s", "t"} << 1 << QStringList{"s/a.txt=t/a.txt"}
        << QStringList{"s/link.txt", "s/folder-link", "s/pipe"};
    QTest::newRow("-n writes nothing") << "tree" << QStringList{"-n", "new.syn", "s", "t"} << 0 << QStringList()
                                       << QStringList();
    // An existing new.syn without --force: exit 2, and the old content stays.
    QTest::newRow("an existing template is kept") << "existing" << QStringList{"new.syn", "s", "t"} << 2
                                                  << QStringList() << QStringList();
    // --force writes the template and keeps the old one as new.bak.
    QTest::newRow("--force replaces it, its backup kept")
        << "existing" << QStringList{"--force", "new.syn", "s", "t"} << 0 << tree << QStringList();
    QTest::newRow("a source that is no folder") << "tree" << QStringList{"new.syn", "s/a.txt", "t"} << 2
                                                << QStringList() << QStringList();
    // The tree setup never makes t, and the template is still written.
    QTest::newRow("a target folder missing") << "tree" << QStringList{"new.syn", "s", "t"} << 0 << tree
                                             << QStringList();
    // An odd number of folders cannot form pairs, so the exit is 2.
    QTest::newRow("an odd number of folders") << "tree" << QStringList{"new.syn", "s", "t", "u"} << 2
                                              << QStringList() << QStringList();
}

void TestCorvelSync::newTemplate()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QStringList, items);
    QFETCH(QStringList, passedOver);
    TestFiles files;
    files.create("s/a.txt", "a", T0);
    if (setup == u"tree" || setup == u"existing") {
        files.create("s/sub/c.txt", "c", T0);
        files.create("s/sub/deep/b.txt", "b", T0);
        files.create("u/d.txt", "d", T0);
    }
    if (setup == u"uncarriable") {
        files.create("s/x=y.txt", "x", T0);
        files.create("s/blank.txt ", "x", T0);
    }
    if (setup == u"special") {
        QVERIFY(QFile::link(files.file("s/a.txt"), files.file("s/link.txt")));
        files.create("elsewhere/e.txt", "e", T0);
        QVERIFY(QFile::link(files.file("elsewhere"), files.file("s/folder-link")));
        QVERIFY(::mkfifo(QFile::encodeName(files.file("s/pipe")).constData(), 0644) == 0);
    }
    const QByteArray old = "[Files]\r\n1>/old/a=/old/b\r\n";
    if (setup == u"existing")
        files.create("new.syn", old);
    // A snapshot of the source folder, to show that --new writes nothing there.
    const QStringList sourceBefore = TestFiles::snapshot(files.file("s"));
    // --new comes first, and the working folder is the test folder, so the relative names resolve.
    const Result r = run(QStringList{QStringLiteral("--new")} + args, files.path());
    QCOMPARE(r.exit, exit);
    // Nothing is written into the source folders.
    QCOMPARE(TestFiles::snapshot(files.file("s")), sourceBefore);
    for (const QString &name : passedOver)
        QVERIFY2(r.err.contains(files.file(name) + QStringLiteral(": passed over: ")), qPrintable(r.err));
    // Exactly one "passed over" message per expected name.
    QCOMPARE(r.err.count(QStringLiteral("passed over")), passedOver.size());
    // With no items: the template is absent, or the old one is unchanged. With -n, the planned
    // copy is printed.
    if (items.isEmpty()) {
        QCOMPARE(QFile::exists(files.file("new.syn")) ? files.read("new.syn") : QByteArray(),
                 setup == u"existing" ? old : QByteArray());
        if (args.contains(QStringLiteral("-n")))
            QVERIFY2(r.out.contains(QStringLiteral("Would add: %1 -> %2\n").arg(files.file("s/sub/deep/b.txt"),
                                                                                files.file("t/sub/deep/b.txt"))),
                     qPrintable(r.out));
        return;
    }
    QCOMPARE(templateItems(files.read("new.syn"), files.path()), items);
    if (setup == u"existing")
        QCOMPARE(files.read("new.bak"), old);
    // The template made is one the run takes as it is: every file copied.
    const Result sync = run({files.file("new.syn")});
    QCOMPARE(sync.exit, 0);
    for (const QString &item : items) {
        const QStringList pair = item.split(u'=');
        QCOMPARE(files.read(pair[1]), files.read(pair[0]));
    }
}

void TestCorvelSync::addNewEntries_data()
{
    // The template's own settings, which go into a [Settings] block before [Files].
    QTest::addColumn<QString>("settings"); // the template's own, before [Files]
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QStringList>("added"); // to the template, and copied
    const QStringList both{"s/new.txt=t/new.txt", "s/sub/fresh.txt=t/sub/fresh.txt"};
    QTest::newRow("the template's AddNewEntry") << "AddNewEntry=true" << QStringList{} << 0 << both;
    // PromptIFAdd would ask, and nobody is there to answer, so every new file is added.
    QTest::newRow("with its prompt: nobody to ask, all added")
        << "AddNewEntry=true\r\nPromptIFAdd=true" << QStringList{} << 0 << both;
    QTest::newRow("--no-add-new") << "AddNewEntry=true" << QStringList{"--no-add-new"} << 0 << QStringList();
    QTest::newRow("--add-new") << "" << QStringList{"--add-new"} << 0 << both;
    QTest::newRow("the template says no") << "AddNewEntry=false" << QStringList{} << 0 << QStringList();
    // -n exits 1 because the new files would be copied.
    QTest::newRow("-n names them, writes nothing") << "AddNewEntry=true" << QStringList{"-n"} << 1 << both;
    QTest::newRow("--check never adds") << "AddNewEntry=true" << QStringList{"--check"} << 0 << QStringList();
}

void TestCorvelSync::addNewEntries()
{
    QFETCH(QString, settings);
    QFETCH(QStringList, options);
    QFETCH(int, exit);
    QFETCH(QStringList, added);
    Tree t;
    t.item("a.txt", "a", T0, "a", T0);
    t.files.create("s/new.txt", "new", T0);
    // A file in a subfolder that does not yet exist under t.
    t.files.create("s/sub/fresh.txt", "fresh", T0); // in a new subfolder
    // A name holding '=', the separator of a template line. It must be reported whenever files are
    // added, and never added.
    t.files.create("s/x=y.txt", "cannot be kept", T0);
    if (!settings.isEmpty())
        t.lines.prepend(QStringLiteral("[Settings]\r\n") + settings);
    const QString path = t.write();
    const QByteArray before = t.files.read("t.syn");
    const bool dryRun = options.contains(QStringLiteral("-n"));
    // The template is rewritten only when there is something to add and this is not a dry run.
    const bool writes = !added.isEmpty() && !dryRun;
    const Result r = run(QStringList(options) << path);
    QCOMPARE(r.exit, exit);

    QStringList header;
    QStringList items = templateItems(t.files.read("t.syn"), t.files.path(), &header);
    QStringList expected = QStringList{"s/a.txt=t/a.txt"} + (writes ? added : QStringList());
    expected.sort();
    QCOMPARE(items, expected);
    // Saved as the window saves: the backup of what was there, the
    // template's own settings kept.
    QCOMPARE(QFile::exists(t.files.file("t.bak")), writes);
    if (writes) {
        QCOMPARE(t.files.read("t.bak"), before);
        QCOMPARE(header.join(QStringLiteral("\r\n")),
                 settings.isEmpty() ? QString() : QStringLiteral("[Settings]\r\n") + settings);
    }
    const QString told = dryRun ? QStringLiteral("Would add to the template: ") : QStringLiteral("Added to the template: ");
    for (const QString &item : added) {
        const QStringList pair = item.split(u'=');
        const QString line = told + t.files.file(pair[0]) + QStringLiteral(" -> ") + t.files.file(pair[1]);
        // Each added file is named on standard output, with "Would add" instead in a dry run.
        QVERIFY2(r.out.contains(line + u'\n'), qPrintable(r.out));
        QCOMPARE(QFile::exists(t.files.file(pair[1])), writes);
        if (writes)
            QCOMPARE(t.files.read(pair[1]), t.files.read(pair[0]));
        if (dryRun) // and the plan copies it
            QVERIFY2(r.out.contains(QStringLiteral("would add: %1 -> %2\n").arg(t.files.file(pair[0]), t.files.file(pair[1]))),
                     qPrintable(r.out));
    }
    if (writes)
        QVERIFY2(r.out.contains(QStringLiteral("\nNew files added to the template:  %1.\n").arg(added.size())),
                 qPrintable(r.out));
    else if (added.isEmpty())
        QVERIFY2(!r.out.contains(QStringLiteral("new.txt")), qPrintable(r.out));
    // A name a template cannot keep is named, never added.
    QCOMPARE(r.err.contains(t.files.file("s/x=y.txt") + QStringLiteral(": not added to the template: ")),
             !added.isEmpty());
    QVERIFY(!QFile::exists(t.files.file("t/x=y.txt")));
}

void TestCorvelSync::templateNameNotUtf8()
{
    // A template whose name holds a byte that is not UTF-8, given in a
    // UTF-8 locale and in the C locale: found in both.
    for (const char *locale : {"C.UTF-8", "C"}) {
        Tree t;
        t.item("a", "new", T0 + 10 * Second, "old", T0);
        // The template is renamed to a name holding the byte \xe9, which is not UTF-8 on its own.
        const QByteArray name = QFile::encodeName(t.files.path()) + "/caf\xe9.syn";
        QVERIFY(::rename(QFile::encodeName(t.write()).constData(), name.constData()) == 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
        // The name's bytes as they are, past any conversion of arguments.
        env.insert(QStringLiteral("CORVEL_SYNC"), QStringLiteral(CORVEL_SYNC_EXE));
        QProcess p;
        p.setProcessEnvironment(env);
        // The shell builds the name with printf's octal escape \351, the same byte as \xe9, and
        // passes it as one argument, so neither Qt nor the locale converts it. $1 is the test
        // folder.
        p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                            QStringLiteral("exec \"$CORVEL_SYNC\" -q \"$(printf '%s/caf\\351.syn' \"$1\")\""),
                                            QStringLiteral("sh"), t.files.path()});
        QVERIFY(p.waitForFinished(60000));
        ::unlink(name.constData()); // a name the temporary folder cannot remove
        // The locale and standard error go into the failure message.
        QVERIFY2(p.exitCode() == 0, qPrintable(locale + (u' ' + QString::fromUtf8(p.readAllStandardError()))));
        QCOMPARE(t.files.read("t/a"), QByteArray("new"));
    }
}
