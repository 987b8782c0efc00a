/*
 * Qt Test cases for the synchronize run, RunSynchronize and its related commands, over a session
 * of paired source and target items. The cases check each item's decision, the questions asked,
 * the final report, the log of missing sources, progress and the window's state afterwards. Each
 * case builds a Sync fixture: item() creates real files under s/ and t/ and adds the pair, then
 * build() fills the lists. Options, queued answers, hooks and injected faults are then set on the
 * fake port and file systems before the run; the port records messages, status texts, percentages
 * and progress for the checks. FaultyFileSystem, ChunkFaultFileSystem and ClosedFolderFileSystem
 * make chosen operations fail with chosen error codes.
 */
#include "ChunkFaultFileSystem.h"
#include "FaultyFileSystem.h"
#include "SessionFixture.h"
#include "files/NumberedError.h"
#include "files/PathCodec.h"
#include "sync/CopyOperation.h"
#include "sync/SyncCommands.h"
#include "sync/Synchronize.h"
#include "synclist/ItemStatus.h"

#include <QDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

namespace {

// Fixed base time in nanoseconds, the unit item() and the file helpers take; adding multiples of
// Second moves it by whole seconds, so T0 - 3 * Second is three seconds earlier.
const qint64 T0 = 1750000000LL * 1000000000LL;
const qint64 Second = 1000000000LL;
// Passed as a time to item() it means that side's file is not created at all; it is negative, so
// it can never be a real time.
const qint64 None = -1; // no such file

// Hidden is needed because the temporary and leftover names start with a dot; without it those
// files would never show in the comparisons. Sorting by name makes the result comparable with
// fixed lists.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Expected report text. The total counts only unchanged, updated and added, so refused and
// not-found items add their own lines but not to the total: report(1, 1, 0, 0, 1) says 2 files,
// then appends the refused line.
QString report(int unchanged, int updated, int added, int notFound, int refused = 0)
{
    // Lines are separated by a bare carriage return, unlike the log file, which uses CRLF.
    QString r = QStringLiteral("Corvel Report:\r\rTotal number files:  %1\r\r%2  files not changed, skipped;\r"
                               "%3  files changed, updated;\r%4  files new entry, added")
                    .arg(unchanged + updated + added)
                    .arg(unchanged)
                    .arg(updated)
                    .arg(added);
    // The not-found and refused lines appear only for a count of one or more, so report(0, 0, 0,
    // 0) has the three basic lines only.
    if (notFound >= 1)
        r += QStringLiteral(";\r%1  files not found, skipped (created log file)").arg(notFound);
    if (refused >= 1)
        r += QStringLiteral(";\r%1  files refused, not synchronized").arg(refused);
    // The time is always "0 s."; runs on a fake clock that takes longer replace it, as
    // pauseAndResume does.
    return r + QStringLiteral(".\r\rTime taken:  0 s.");
}

// A named, unchanged template over real files, logging into its own folder.
struct Sync : SessionFixture
{
    // Every file lives in the fixture's own folder: the template path points to t.syn there and
    // the log folder is the same folder with a trailing slash, which is where the cases look for
    // corvel.log.
    explicit Sync(FileSystem *fs = nullptr) : SessionFixture(MaxGridRows, fs)
    {
        session.document.CurrentTemplatePath = files.file("t.syn");
        session.log.AppFolder = files.path() + u'/';
        session.log.ProgramName = QStringLiteral("corvel");
    }
    // An item s/name -> t/name; a time of None leaves that file missing.
    void item(const QString &name, const QByteArray &src, qint64 srcTime, const QByteArray &tgt, qint64 tgtTime,
              bool enabled = true)
    {
        // Each side's file is made only when its time is not None; the given time becomes that
        // file's modification time.
        if (srcTime != None)
            files.create("s/" + name, src, srcTime);
        if (tgtTime != None)
            files.create("t/" + name, tgt, tgtTime);
        // Both folders are made even when neither file exists, so a missing file is missing on its
        // own and not because its folder is absent.
        QDir().mkpath(files.file("s"));
        QDir().mkpath(files.file("t"));
        addItem(files.file("s/" + name), files.file("t/" + name), enabled);
    }
    // Builds the lists; what the build showed is forgotten.
    bool build()
    {
        // The status texts and percentages recorded while building are dropped, so value(0) and
        // last() in the checks refer to the run only.
        const bool ok = SessionFixture::build();
        port.statusTexts.clear();
        port.percents.clear();
        return ok;
    }
    QByteArray source(const QString &name) { return files.read("s/" + name); }
    QByteArray target(const QString &name) { return files.read("t/" + name); }
    // One "title|text" string per message, in the order shown, so a whole exchange can be compared
    // with a single list.
    QStringList prompts() const
    {
        QStringList out;
        for (const auto &m : port.messages)
            out << m.title + u'|' + m.text;
        return out;
    }
    // Scans from the end, because refusal messages share the "Synchronize" title; when a report
    // follows them it is the last such message. An empty string means no report was shown.
    QString lastReport() const
    {
        for (qsizetype i = port.messages.size() - 1; i >= 0; --i)
            if (port.messages[i].title == u"Synchronize")
                return port.messages[i].text;
        return {};
    }
};

} // namespace

// Each private slot is a test case; a slot ending in _data supplies the rows its partner reads
// with QFETCH and runs once per row.
class TestSynchronize : public QObject
{
    Q_OBJECT

private slots:
    void oneItem_data();
    void oneItem();
    void noticeShownOnce();
    void copyToItself();
    void selectionShownAtEachQuestion_data();
    void selectionShownAtEachQuestion();
    void protectedTarget_data();
    void protectedTarget();
    void protectionRetriedOnce();
    void diskFull();
    void diskFullOfKeptFilesSaysWhere_data();
    void diskFullOfKeptFilesSaysWhere();
    void copyFailingHalfWayKeepsTheTarget_data();
    void copyFailingHalfWayKeepsTheTarget();
    void targetNeverSeenHalfWritten();
    void pauseAndResume();
    void statusLineWhileAsked();
    void timeLeftCountsTheBytesAhead();
    void restoreQuestion_data();
    void restoreQuestion();
    void editMadeMeanwhileIsNotOverwritten();
    void keepSideWithASideMissing_data();
    void keepSideWithASideMissing();
    void cancel();
    void disabledItemsOnly();
    void logOfMissingSources();
    void logFallsBackToTheStateFolder();
    void logThatCannotBeClosedIsNotClaimed();
    void refusedItemsAreNamedAndSkipped_data();
    void refusedItemsAreNamedAndSkipped();
    void permissionDenialsAreNamed_data();
    void permissionDenialsAreNamed();
    void tornFileIsNeverCopiedOver_data();
    void tornFileIsNeverCopiedOver();
    void sourceOutOfReachIsNotMissing_data();
    void sourceOutOfReachIsNotMissing();
    void leftoversOfAKilledRunGo_data();
    void leftoversOfAKilledRunGo();
    void templateFilesUnderAnotherSpellingStay_data();
    void templateFilesUnderAnotherSpellingStay();
    void copyAbandonedWhenTheProgramEnds();
    void oneItemRunShowsNoReport();
    void unequalListsReturnEarly();
    void createFolderPath();
    void rangeCommandsAskForAList();
    void recycleFilesGoToTheTrash();
};

// One row per decision for a single enabled item "a"; the source always holds "source", and only
// the target's content and both times vary.
void TestSynchronize::oneItem_data()
{
    QTest::addColumn<qint64>("srcTime");
    QTest::addColumn<QByteArray>("tgtData");
    QTest::addColumn<qint64>("tgtTime");
    // Bits, tested in oneItem as options & 1 and options & 2; the value 3 is never used.
    QTest::addColumn<int>("options");   // 1 DisableOppositeSynchro, 2 DisablePromptOppositeSynchro
    QTest::addColumn<int>("answer");    // to the one prompt, 0 when none is expected
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("srcAfter");
    QTest::addColumn<QByteArray>("tgtAfter");
    QTest::addColumn<QString>("report");

    const QByteArray s("source"), t("target"), t6("tgt-6b");
    // The rows show where "in step" ends: three seconds apart with equal content is skipped, while
    // 3.5 seconds apart is copied.
    QTest::newRow("3 s apart: in step") << T0 << QByteArray("source") << T0 - 3 * Second << 0 << 0
                                        << "Skiping, File not changed:  a" << s << s << report(1, 0, 0, 0);
    QTest::newRow("3.5 s older: copied") << T0 << t << T0 - 3500000000LL << 0 << 0
                                         << "Changed date/time, updating File:  a" << s << s << report(0, 1, 0, 0);
    // With equal times a different size alone makes the copy.
    QTest::newRow("same time, other size") << T0 << QByteArray("tgt") << T0 << 0 << 0
                                           << "Changed size, updating File:  a" << s << s << report(0, 1, 0, 0);
    // Disabling the opposite direction does not stop a forward copy caused by size, even when the
    // target is two seconds newer.
    QTest::newRow("other size, opposite disabled: still forward") << T0 << QByteArray("tgt") << T0 + 2 * Second << 1 << 0
                                                                  << "Changed size, updating File:  a" << s << s << report(0, 1, 0, 0);
    QTest::newRow("target missing: added") << T0 << QByteArray() << None << 0 << 0 << "Adding New File:  a" << s << s
                                           << report(0, 0, 1, 0);
    // A target four seconds newer asks a question: Yes copies the target back to the source, No
    // copies forward anyway, and option 2 copies back without asking.
    QTest::newRow("target newer, Yes: back to the source") << T0 << t << T0 + 4 * Second << 0 << Msg::Yes
                                                           << "Changed date/time, updating File:  a" << t << t << report(0, 1, 0, 0);
    QTest::newRow("target newer, No: forward") << T0 << t << T0 + 4 * Second << 0 << Msg::No
                                               << "Changed date/time, updating File:  a" << s << s << report(0, 1, 0, 0);
    QTest::newRow("target newer, no prompt: back") << T0 << t << T0 + 4 * Second << 2 << 0
                                                   << "Changed date/time, updating File:  a" << t << t << report(0, 1, 0, 0);
    // Option 1 leaves both files as they are: no status line (hence ""), and a report with all
    // counts zero.
    QTest::newRow("target newer, opposite disabled") << T0 << t << T0 + 4 * Second << 1 << 0 << "" << s << t
                                                     << report(0, 0, 0, 0);
    QTest::newRow("source missing, Yes: restored") << None << t << T0 << 0 << Msg::Yes
                                                   << "Changed date/time, updating File:  a" << t << t << report(0, 1, 0, 0);
    QTest::newRow("source missing, no prompt: restored") << None << t << T0 << 2 << 0
                                                         << "Changed date/time, updating File:  a" << t << t << report(0, 1, 0, 0);
    // The status still says updating, yet nothing is copied and the item is counted as not found.
    QTest::newRow("source missing, No: left missing") << None << t << T0 << 0 << Msg::No
                                                      << "Changed date/time, updating File:  a" << QByteArray() << t
                                                      << report(0, 0, 0, 1);
    QTest::newRow("source missing, opposite disabled") << None << t << T0 << 1 << 0 << "Skiping, File not found:  a"
                                                       << QByteArray() << t << report(0, 0, 0, 1);
    QTest::newRow("both missing") << None << QByteArray() << None << 0 << 0 << "Skiping, File not found:  a"
                                  << QByteArray() << QByteArray() << report(0, 0, 0, 1);
}

void TestSynchronize::oneItem()
{
    QFETCH(qint64, srcTime);
    QFETCH(QByteArray, tgtData);
    QFETCH(qint64, tgtTime);
    QFETCH(int, options);
    QFETCH(int, answer);
    QFETCH(QString, status);
    QFETCH(QByteArray, srcAfter);
    QFETCH(QByteArray, tgtAfter);
    QFETCH(QString, report);
    // Each row starts from fresh files in a fresh fixture.
    Sync f;
    f.item("a", "source", srcTime, tgtData, tgtTime);
    f.item("off", "x", T0, "y", None, false); // a disabled second item makes it a range run
    f.build();
    f.session.options.DisableOppositeSynchro = options & 1;
    f.session.options.DisablePromptOppositeSynchro = options & 2;
    // An answer is queued only for rows that expect the one question.
    if (answer)
        f.port.answer(answer);
    // Rows 1 to -1: the run covers the whole list; other cases pass the same first and last row to
    // run one item.
    RunSynchronize(f.session, 1, -1);
    // Fails if a queued answer was never asked for.
    QVERIFY(f.port.allAnswered());
    // value(0) yields an empty string when no status was shown, which the row with "" relies on.
    QCOMPARE(f.port.statusTexts.value(0), status);
    QCOMPARE(f.source("a"), srcAfter);
    QCOMPARE(f.target("a"), tgtAfter);
    QCOMPARE(f.lastReport(), report);
    // A copy carries the time over: the item is in step afterwards.
    if (srcAfter == tgtAfter && (status.contains(QStringLiteral("updating")) || status.startsWith(QStringLiteral("Adding")))) {
        // Both times are compared in nanoseconds, so the copy must carry over the exact
        // modification time, and the item's date column must show the target's time in seconds.
        QCOMPARE(mtimeNsOf(f.local.stat(f.files.file("s/a"))), mtimeNsOf(f.local.stat(f.files.file("t/a"))));
        QCOMPARE(f.word(1), DateText(f.local.stat(f.files.file("t/a")).mtimeSec));
    }
    if (answer) {
        const auto &prompt = f.port.messages[0];
        QCOMPARE(prompt.title, QStringLiteral("Target Newer"));
        // Restoring a missing source may also stop the run.
        QCOMPARE(prompt.flags, Msg::Exclamation | (srcTime == None ? Msg::YesNoCancel : Msg::YesNo));
        QCOMPARE(prompt.text, srcTime == None
                                  ? QStringLiteral("Target File appears newer (i.e. more recent) than Source File because\r"
                                                   "the source does not exist. If you choose NO, the final file will still "
                                                   "be missing.\r\rAllow opposite update, from Target to Source?")
                                  : QStringLiteral("Target File is newer (i.e. more recent) than Source file,\rif you choose "
                                                   "NO, Source file will be less recent than Target file.\r\rAllow opposite "
                                                   "update, from Target to Source?"));
    }
    // Every run ends with the window as it was.
    QCOMPARE(f.port.startCaption, QStringLiteral("Start"));
    // The buttons and menus are back as before the run, ResumeRow is 0 (nothing to resume), and
    // the status line is hidden.
    QVERIFY(f.port.exitEnabled && !f.port.cancelEnabled && f.port.syncMenuEnabled);
    QCOMPARE(f.session.run.ResumeRow, 0);
    QVERIFY(!f.port.statusVisible);
}

// Three items, each with a target ten seconds newer and the opposite direction disabled: the
// notice must appear once for the whole run, not once per item.
void TestSynchronize::noticeShownOnce()
{
    Sync f;
    for (const char *n : {"a", "b", "c"})
        f.item(n, "s", T0, "t", T0 + 10 * Second);
    f.build();
    f.session.options.DisableOppositeSynchro = true;
    RunSynchronize(f.session, 1, -1);
    // Exactly two messages: the notice and a report with zero counts.
    QCOMPARE(f.prompts(), (QStringList{"Corvel|This update is disabled from Options menu:\ri.e. ''Disable opposite "
                                       "synchronize''  menu is checked.",
                                       "Synchronize|" + report(0, 0, 0, 0)}));
    QCOMPARE(f.port.messages[0].icon(), Msg::Information);
    // The newer target is left alone.
    QCOMPARE(f.target("b"), QByteArray("t"));
}

void TestSynchronize::copyToItself()
{
    Sync f;
    // Item 1 pairs same/x with same/X. The folder and the name differ from the source only in
    // letter case.
    f.files.create("same/x", "x", T0);
    f.addItem(f.files.file("same/x"), f.files.file("SAME/X").replace("SAME/X", "same/X"));
    f.item("b", "new", T0 + 10 * Second, "old", T0);
    f.build();
    // Only the letter case differs: not copied, counted nowhere.
    f.session.lists.TargetGrid.SetTextMatrix(1, TargetCol::Path, f.files.file("SAME") + u'/');
    // OK goes on to item b, which is copied: one updated, one refused.
    f.port.answer(Msg::OK);
    RunSynchronize(f.session, 1, -1);
    QCOMPARE(f.port.messages[0].text, QStringLiteral("Cannot copy a file to itself."));
    QCOMPARE(f.port.messages[0].flags, Msg::Critical | Msg::OKCancel);
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Synchronize"));
    QCOMPARE(f.lastReport(), report(0, 1, 0, 0, 1));

    // Cancel leaves the loop; the report of what was done follows.
    TestFiles::setMtime(f.files.file("s/b"), T0 + 20 * Second);
    f.port.messages.clear();
    f.port.answer(Msg::Cancel);
    // Cancel at the refusal of item 1 leaves the loop before b: the report still appears, with
    // only the refusal counted.
    RunSynchronize(f.session, 1, -1);
    QCOMPARE(f.lastReport(), report(0, 0, 0, 0, 1));
    QVERIFY(f.port.allAnswered());
}

void TestSynchronize::selectionShownAtEachQuestion_data()
{
    // Whether the fake port reports pending window events during the run.
    QTest::addColumn<bool>("eventsDue");
    QTest::newRow("every item shown") << true;
    QTest::newRow("shown only when the window paints or asks") << false;
}

void TestSynchronize::selectionShownAtEachQuestion()
{
    QFETCH(bool, eventsDue);
    Sync f;
    // Rows 1, 2 and 4 need a forward copy; row 3 pairs a file with itself and is refused.
    f.item("1", "new", T0 + 10 * Second, "old", T0);
    f.item("2", "new", T0 + 10 * Second, "old", T0);
    f.files.create("same/x", "x", T0);
    f.addItem(f.files.file("same/x"), f.files.file("same/x"));
    f.item("4", "new", T0 + 10 * Second, "old", T0);
    f.build();
    f.port.eventsDue = eventsDue;
    QList<int> asked;
    f.port.onMessage = [&] {
        // Records both lists' selected rows each time a message is shown.
        asked << f.session.lists.SourceGrid.Row() << f.session.lists.TargetGrid.Row();
    };
    f.port.answer(Msg::OK);
    RunSynchronize(f.session, 1, -1);
    QCOMPARE(f.port.messages.value(0).text, QStringLiteral("Cannot copy a file to itself."));
    // The item the question is about is the one selected in both lists.
    QCOMPARE(asked.mid(0, 2), (QList<int>{3, 3}));
    QCOMPARE(f.target("4"), QByteArray("new"));
    // After the run the selection rests on the last item, row 4.
    QCOMPARE(f.session.lists.SourceGrid.Row(), 4);
    QCOMPARE(f.session.lists.TargetGrid.Row(), 4);
}

void TestSynchronize::protectedTarget_data()
{
    QTest::addColumn<bool>("noPrompt");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("tgtAfter");
    QTest::addColumn<QString>("report");
    // Item b is in step: one unchanged in every report.
    QTest::newRow("Yes: protection removed, copied") << false << Msg::Yes << QByteArray("new") << report(1, 1, 0, 0);
    // No keeps the protected target and counts the item as refused.
    QTest::newRow("No: not copied, counted as refused") << false << Msg::No << QByteArray("old") << report(1, 0, 0, 0, 1);
    // With the question turned off the protection is removed without asking.
    QTest::newRow("no prompt") << true << 0 << QByteArray("new") << report(1, 1, 0, 0);
}

void TestSynchronize::protectedTarget()
{
    QFETCH(bool, noPrompt);
    QFETCH(int, answer);
    QFETCH(QByteArray, tgtAfter);
    QFETCH(QString, report);
    Sync f;
    f.item("a", "new", T0 + 10 * Second, "old", T0);
    f.item("b", "x", T0, "x", T0);
    f.build();
    ::chmod(QFile::encodeName(f.files.file("t/a")).constData(), 0444);
    f.session.options.DisablePromptAttributeChange = noPrompt;
    if (answer)
        f.port.answer(answer);
    RunSynchronize(f.session, 1, -1);
    QVERIFY(f.port.allAnswered());
    if (answer) {
        QCOMPARE(f.port.messages[0].text, QStringLiteral("The item ''") + f.files.file("t/a")
                                              + QStringLiteral("'' has some write protection in file attribute.\r\rDo you "
                                                               "want to overwrite with normal file attribute and remove protection?"));
        QCOMPARE(f.port.messages[0].flags, Msg::Question | Msg::YesNo);
        QCOMPARE(f.port.messages[0].title, QStringLiteral("Remove file protection"));
    }
    QCOMPARE(f.target("a"), tgtAfter);
    QCOMPARE(f.lastReport(), report);
    // The item shows its real state.
    QCOMPARE(f.word(1), tgtAfter == "old" ? QStringLiteral("(older)") : DateText((T0 + 10 * Second) / Second));
}

void TestSynchronize::protectionRetriedOnce()
{
    // Copies go through the faulty file system, which wraps the real one.
    LocalFileSystem local;
    FaultyFileSystem faulty(local);
    Sync f(&faulty);
    f.item("a", "new", T0 + 10 * Second, "old", T0);
    f.item("b", "x", T0, "y", None);
    f.build();
    // The copy onto t/a fails with this code even after its protection is removed.
    faulty.failOn(FaultyFileSystem::Op::Copy, f.files.file("t/a"), 70); // stays protected
    ::chmod(QFile::encodeName(f.files.file("t/a")).constData(), 0444);
    f.session.options.DisablePromptAttributeChange = true;
    RunSynchronize(f.session, 1, -1);
    // The failure comes as a single critical message titled Start, with no protection question,
    // since that question is turned off.
    QCOMPARE(f.prompts(), QStringList{"Start|Permission denied"});
    QCOMPARE(f.port.messages[0].icon(), Msg::Critical);
    QCOMPARE(f.target("a"), QByteArray("old"));
    // The run stops at item a: item b's target is never created.
    QVERIFY(!QFile::exists(f.files.file("t/b"))); // stopped: the next item was not reached
    QCOMPARE(f.port.startCaption, QStringLiteral("Start"));
    QVERIFY(f.port.exitEnabled && !f.port.cancelEnabled && f.port.syncMenuEnabled);
}

void TestSynchronize::diskFull()
{
    LocalFileSystem local;
    FaultyFileSystem faulty(local);
    Sync f(&faulty);
    f.item("a", QByteArray(5000, 'n'), T0 + 10 * Second, "old", T0);
    f.item("b", "x", T0, "y", None);
    f.build();
    // The copy onto t/a fails, and the disk reports 4096 free bytes, fewer than the 5000-byte
    // source.
    faulty.failOn(FaultyFileSystem::Op::Copy, f.files.file("t/a"), 61);
    faulty.setFreeSpace(4096);
    RunSynchronize(f.session, 1, -1);
    // Disk full is shown as a critical message under the program's name and ends the run.
    QCOMPARE(f.prompts(), QStringList{"Corvel|Disk full. Can't continue synchronize."});
    QCOMPARE(f.port.messages[0].icon(), Msg::Critical);
    QCOMPARE(f.target("a"), QByteArray("old"));
    QVERIFY(!QFile::exists(f.files.file("t/b")));
    // A disk-full stop leaves nothing to resume.
    QCOMPARE(f.session.run.ResumeRow, 0);
}

void TestSynchronize::diskFullOfKeptFilesSaysWhere_data()
{
    // With -1 the file system reports the disk's real free space.
    QTest::addColumn<qint64>("free"); // what the disk reports, -1: what it has
    QTest::addColumn<bool>("said");
    QTest::newRow("the disk is full: the trash there named, with its size") << qint64(4096) << true;
    QTest::newRow("room on the disk: the failure as it is") << qint64(-1) << false;
}

void TestSynchronize::diskFullOfKeptFilesSaysWhere()
{
    QFETCH(qint64, free);
    QFETCH(bool, said);
    ChunkFaultFileSystem fs;
    Sync f(&fs);
    const QString data = f.files.file("data");
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    // Points the trash at a folder inside the test folder, so kept files never go to the user's
    // trash; the old value is put back at the end.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    // Item a's target is 64 << 10 = 65536 bytes; replacing it puts exactly those bytes in the
    // trash, which the note later gives as 64.0 KiB.
    f.item("a", "new a", T0 + 10 * Second, QByteArray(64 << 10, 'o'), T0);
    f.item("b", QByteArray(200000, 'n'), T0 + 10 * Second, "old b", T0);
    f.build();
    // The case relies on replaced files being kept by default.
    QVERIFY(f.session.options.KeepReplacedFiles);
    // A run of row 1 only: a is replaced and its old target kept.
    RunSynchronize(f.session, 1, 1); // its old bytes kept in the trash
    QCOMPARE(f.target("a"), QByteArray("new a"));
    // From now on copies fail after 65536 bytes with ENOSPC; b's 200000 bytes exceed that.
    fs.failCopiesAfter(65536, ENOSPC);
    fs.reportFreeBytes(free);
    f.port.answer(Msg::OK);
    RunSynchronize(f.session, 2, 2);
    // With 4096 free bytes the message names the trash folder and its size; with the real free
    // space the failure is shown as plain "Disk full".
    const QString note = "\r\rReplaced files are kept in the trash on this disk: " + data
        + "/Trash holds 64.0 KiB. Emptying the trash makes room.";
    QCOMPARE(f.prompts(), QStringList{"Start|Disk full" + (said ? note : QString())});
    // The failed copy leaves b's old target intact.
    QCOMPARE(f.target("b"), QByteArray("old b"));
    qputenv("XDG_DATA_HOME", home);
}

void TestSynchronize::copyFailingHalfWayKeepsTheTarget_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<QString>("message");
    // The message follows the error code: ENOSPC gives "Disk full", EIO "Device I/O error".
    QTest::newRow("disk full") << ENOSPC << "Disk full";
    QTest::newRow("I/O error") << EIO << "Device I/O error";
}

void TestSynchronize::copyFailingHalfWayKeepsTheTarget()
{
    QFETCH(int, err);
    QFETCH(QString, message);
    ChunkFaultFileSystem fs;
    Sync f(&fs);
    const QByteArray old(3000, 'o');
    f.item("a", QByteArray(200000, 'n'), T0 + 10 * Second, old, T0);
    f.build();
    // Fails the 200000-byte copy once 65536 bytes are written.
    fs.failCopiesAfter(65536, err);
    f.port.answer(Msg::OK);
    RunSynchronize(f.session, 1, 1);
    // The disk is not really full here: the failure is shown as it is.
    QCOMPARE(f.prompts(), QStringList{"Start|" + message});
    // The 3000-byte old target is intact, and t holds no other file, hidden ones included, so the
    // half-written copy left nothing behind.
    QCOMPARE(f.target("a"), old);
    QCOMPARE(QDir(f.files.file("t")).entryList(QDir::Files | QDir::Hidden), QStringList{"a"});
    // The date column still shows the item as older.
    QCOMPARE(f.word(1), QStringLiteral("(older)"));
}

// Calls the local file system's CopyFile directly, with no session, while a second thread reads
// the target over and over.
void TestSynchronize::targetNeverSeenHalfWritten()
{
    TestFiles files;
    LocalFileSystem fs;
    // 16 << 20 bytes of new data against 1000 old bytes, so each copy takes long enough for the
    // reader to catch it mid-way.
    const QByteArray oldData(1000, 'o'), newData(16 << 20, 'n');
    const QString from = files.create("new.bin", newData);
    const QString old = files.create("old.bin", oldData);
    const QString to = files.create("target.bin", oldData);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0}, seenNew{0}, reads{0};
    std::thread observer([&] {
        while (!done) {
            QFile f(to);
            if (!f.open(QIODevice::ReadOnly))
                continue; // between unlink and rename nothing is missing: rename replaces
            // Any read that is neither the whole old content nor the whole new content counts as
            // bad.
            const QByteArray seen = f.readAll();
            ++reads;
            if (seen == newData)
                ++seenNew;
            else if (seen != oldData)
                ++bad;
        }
    });
    // Five rounds, each putting the old content back and then the new one, so the reader sees both
    // directions of replacement.
    for (int i = 0; i < 5; ++i) {
        fs.CopyFile(old, to, true); // back to the old content, by the same safe copy
        fs.CopyFile(from, to, true);
    }
    done = true;
    observer.join();
    // The reader must have managed at least one read, or a bad count of zero would prove nothing.
    QVERIFY(reads > 0);
    QCOMPARE(bad.load(), 0);
}

void TestSynchronize::pauseAndResume()
{
    Sync f;
    // Items m1 and m4 have neither file and are missing sources; items 2, 3 and 5 need forward
    // copies.
    f.item("m1", "", None, "", None);
    f.item("2", "new", T0 + 10 * Second, "old", T0);
    f.item("3", "new", T0 + 10 * Second, "old", T0);
    f.item("m4", "", None, "", None);
    f.item("5", "new", T0 + 10 * Second, "old", T0);
    f.build();
    qint64 clockMs = 0;
    // A fake millisecond clock, so the times in the report and the progress are exact.
    f.session.run.Clock = [&] { return clockMs; };
    // A caption of Pause marks the run as running.
    f.port.startCaption = QStringLiteral("Pause");
    // Ten seconds in, the Pause click arrives while item 3 is about to be
    // copied.
    f.port.onYield = [&] {
        // Fires once: after three status lines (m1, 2 and 3 about to start), while not yet paused.
        // The caption turning to Resume together with the cancel request is what makes it a pause,
        // not a cancel.
        if (f.port.statusTexts.size() == 3 && f.session.run.ResumeRow == 0 && f.port.startCaption == u"Pause") {
            clockMs += 10000;
            f.port.startCaption = QStringLiteral("Resume");
            f.port.cancelEnabled = false;
            f.session.run.CancelRequested = true;
        }
    };
    RunSynchronize(f.session, 1, -1);
    // Paused at row 3, which was not copied; the cancel request has been used up.
    QCOMPARE(f.session.run.ResumeRow, 3);
    QVERIFY(!f.session.run.CancelRequested);
    QCOMPARE(f.target("2"), QByteArray("new"));
    QCOMPARE(f.target("3"), QByteArray("old"));
    QVERIFY(f.lastReport().isEmpty()); // a pause shows no report
    QVERIFY(!f.port.syncMenuEnabled);  // menus stay off while paused
    QVERIFY(f.port.exitEnabled);
    // While paused the status line stays, with the caption's count.
    QCOMPARE(f.port.percents.last(), 40.0);
    QCOMPARE(f.port.runProgress.last().state, RunProgress::State::Paused);
    QCOMPARE(f.port.runProgress.last().itemsDone, 2);
    QCOMPARE(f.port.runProgress.last().itemsTotal, 5);
    QCOMPARE(RunStatusText(f.port.runProgress.last()), QStringLiteral("2 of 5 items, paused"));

    // Ten minutes later Resume goes on at the paused item; the run takes
    // five seconds more.
    clockMs += 600000;
    // Adds five seconds once during the resumed half.
    f.port.onYield = [&, once = true]() mutable {
        if (std::exchange(once, false))
            clockMs += 5000;
    };
    f.port.percents.clear();
    f.port.runProgress.clear();
    // Start with ResumeRow 3 goes on from the paused row.
    StartClick(f.session);
    // One count from Start: every item, one log, the time run.
    QCOMPARE(f.lastReport(), report(0, 3, 0, 2).replace(QStringLiteral("0 s."), QStringLiteral("15 s.")));
    // Both missing sources, one from each half, are in one log, numbered in list order.
    QCOMPARE(f.files.read("corvel.log"), ("Files not found in Source List:\r\n1> " + f.files.file("s/m1") + "\r\n2> "
                                          + f.files.file("s/m4") + "\r\n").toUtf8());
    QCOMPARE(f.target("3"), QByteArray("new"));
    QCOMPARE(f.target("5"), QByteArray("new"));
    QCOMPARE(f.session.run.ResumeRow, 0);
    QCOMPARE(f.port.startCaption, QStringLiteral("Start"));
    // The caption and the status line count the same rows of the whole
    // list, from the paused item on.
    QCOMPARE(f.port.percents, (QList<double>{60.0, 80.0, 100.0, 0.0}));
    QList<int> done;
    for (const RunProgress &p : f.port.runProgress) {
        if (p.itemsTotal > 0) {
            QCOMPARE(p.itemsTotal, 5);
            done << p.itemsDone;
        }
    }
    // The first entry after Resume repeats the two rows done before the pause.
    QCOMPARE(done, (QList<int>{2, 3, 4, 5}));
    QCOMPARE(f.port.runProgress.last().itemsTotal, 0); // gone at the end

    // A missing source noticed at the pause is logged once, not again.
    Sync g;
    g.item("1", "new", T0 + 10 * Second, "old", T0);
    g.item("m", "", None, "", None);
    g.item("3", "new", T0 + 10 * Second, "old", T0);
    g.build();
    g.port.startCaption = QStringLiteral("Pause");
    // Pauses once row 2, the missing one, has been skipped; ResumeRow 3 shows the pause came after
    // it.
    g.port.onYield = [&] {
        if (g.port.statusTexts.value(1).startsWith(u"Skiping") && g.port.startCaption == u"Pause") {
            g.port.startCaption = QStringLiteral("Resume");
            g.session.run.CancelRequested = true;
        }
    };
    RunSynchronize(g.session, 1, -1);
    QCOMPARE(g.session.run.ResumeRow, 3);
    g.port.onYield = nullptr;
    StartClick(g.session);
    // Row 2 is counted once as not found, and listed once in the log, across the pause.
    QCOMPARE(g.lastReport(), report(0, 2, 0, 1));
    QCOMPARE(g.files.read("corvel.log"), ("Files not found in Source List:\r\n1> " + g.files.file("s/m") + "\r\n").toUtf8());
}

void TestSynchronize::statusLineWhileAsked()
{
    Sync f;
    f.item("1", "new", T0 + 10 * Second, "old", T0);
    f.item("2", "new", T0 + 10 * Second, "old", T0);
    // Item 3 has the newer target and is the only one that asks.
    f.item("3", "src", T0, "newer target", T0 + 10 * Second);
    f.item("4", "new", T0 + 10 * Second, "old", T0);
    f.build();
    qint64 clockMs = 0;
    f.session.run.Clock = [&] { return clockMs; };
    // Each yield costs 10 ms, so the running time grows slowly and predictably.
    f.port.onYield = [&] { clockMs += 10; };
    RunProgress asked;
    double percent = -1;
    f.port.onMessage = [&] {
        // The hook runs before the message is recorded, so only the first call, for the question,
        // sees an empty list; the report's call returns here.
        if (!f.port.messages.isEmpty())
            return; // the report
        asked = f.port.runProgress.last();
        percent = f.port.percents.last();
        // A whole minute added while the question waits.
        clockMs += 60000; // the user takes a minute to answer
    };
    f.port.answer(Msg::Yes);
    RunSynchronize(f.session, 1, -1);
    // While the question waits, the line says so, with the caption's count.
    QCOMPARE(asked.state, RunProgress::State::Asking);
    QCOMPARE(asked.itemsDone, 2);
    QCOMPARE(asked.itemsTotal, 4);
    // Items 1 and 2 of four are done: 50 percent.
    QCOMPARE(percent, 50.0);
    QCOMPARE(RunStatusText(asked), QStringLiteral("2 of 4 items, waiting for an answer"));
    // Once answered it works again; the minute spent on the answer is no
    // work the time left is reckoned from.
    qsizetype at = -1;
    // Finds the last Asking entry; the entry after it must be Running again.
    for (qsizetype i = 0; i < f.port.runProgress.size(); ++i)
        if (f.port.runProgress[i].state == RunProgress::State::Asking)
            at = i;
    QVERIFY(at >= 0 && at + 1 < f.port.runProgress.size());
    const RunProgress &after = f.port.runProgress[at + 1];
    QCOMPARE(after.state, RunProgress::State::Running);
    QCOMPARE(after.itemsDone, 2);
    // Below 60000 ms, so the minute spent waiting is not part of the elapsed time used for the
    // estimate.
    QVERIFY2(after.elapsedMs < 60000, qPrintable(QString::number(after.elapsedMs)));
    // Yes copied the newer target back to the source.
    QCOMPARE(f.source("3"), QByteArray("newer target"));
}

void TestSynchronize::timeLeftCountsTheBytesAhead()
{
    // One large file, then small ones: once the large one is copied little
    // is left, whatever it cost.
    Sync f;
    // 4 << 20 = 4194304 bytes, then three 3-byte files; every yield costs 100 ms.
    f.item("big", QByteArray(4 << 20, 'b'), T0 + 10 * Second, "old", T0);
    for (const char *n : {"s1", "s2", "s3"})
        f.item(n, "new", T0 + 10 * Second, "old", T0);
    f.build();
    qint64 clockMs = 0;
    f.session.run.Clock = [&] { return clockMs; };
    f.port.onYield = [&] { clockMs += 100; };
    RunSynchronize(f.session, 1, -1);
    QVERIFY(!f.port.runProgress.isEmpty());
    const RunProgress first = f.port.runProgress.first();
    QCOMPARE(first.itemsDone, 1);
    // The first progress entry comes after the large file alone.
    QCOMPARE(first.bytesCopied, qint64(4 << 20));
    QVERIFY(first.elapsedMs > 0);
    const qint64 left = first.msLeft();
    // Only 9 bytes remain against 4194304 done, so the time left must be under a fifth of the time
    // spent. An estimate by items (three left for one done) would give about three times the
    // elapsed time.
    QVERIFY2(left >= 0 && left * 5 < first.elapsedMs,
             qPrintable(QStringLiteral("%1 ms left after %2 ms").arg(left).arg(first.elapsedMs)));
}

void TestSynchronize::restoreQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("restored"); // the source afterwards
    QTest::addColumn<QByteArray>("next");     // the next item's target
    QTest::addColumn<QString>("report");
    // Yes restores a from its target and b is copied: two updated.
    QTest::newRow("Yes: restored, the run goes on") << Msg::Yes << QByteArray("target") << QByteArray("new")
                                                    << report(0, 2, 0, 0);
    // No leaves a missing, counted not found, and b is still copied.
    QTest::newRow("No: left missing, the run goes on") << Msg::No << QByteArray() << QByteArray("new")
                                                       << report(0, 1, 0, 1);
    // Cancel ends the run before b, yet a report with zero counts is shown.
    QTest::newRow("Cancel: the run stops") << Msg::Cancel << QByteArray() << QByteArray("old") << report(0, 0, 0, 0);
}

void TestSynchronize::restoreQuestion()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, restored);
    QFETCH(QByteArray, next);
    QFETCH(QString, report);
    Sync f;
    f.item("a", "", None, "target", T0);
    f.item("b", "new", T0 + 10 * Second, "old", T0);
    f.build();
    f.port.answer(answer);
    RunSynchronize(f.session, 1, -1);
    QVERIFY(f.port.allAnswered());
    QCOMPARE(f.prompts().value(0), QStringLiteral("Target Newer|Target File appears newer (i.e. more recent) than Source "
                                                  "File because\rthe source does not exist. If you choose NO, the final "
                                                  "file will still be missing.\r\rAllow opposite update, from Target to "
                                                  "Source?"));
    QCOMPARE(f.port.messages[0].flags, Msg::Exclamation | Msg::YesNoCancel);
    QCOMPARE(f.source("a"), restored);
    QCOMPARE(f.target("a"), QByteArray("target"));
    QCOMPARE(f.target("b"), next);
    QCOMPARE(f.lastReport(), report);
    // Left missing, it is shown and logged as missing.
    const bool logged = answer == Msg::No;
    QCOMPARE(QFile::exists(f.files.file("corvel.log")), logged);
    if (logged)
        QCOMPARE(f.sourceText(1), QStringLiteral("(missing)"));
}

// A target edited while the run was busy with another item (here: a
// question) is decided as it is now, not as it was read ahead.
void TestSynchronize::editMadeMeanwhileIsNotOverwritten()
{
    Sync f;
    // Item a asks, so the run waits on the question while b is already listed.
    f.item("a", "src", T0, "newer target", T0 + 10 * Second);
    f.item("b", "new", T0 + 10 * Second, "old", T0);
    f.build();
    f.port.onMessage = [&] {
        if (!f.port.messages.isEmpty()) // called before the message is recorded
            return;
        // Long enough for the readers to have read b.
        QThread::msleep(100);
        f.files.create("t/b", "edited meanwhile", T0 + 20 * Second);
    };
    f.port.answer(Msg::Yes); // a: copy the newer target back
    // The second Yes answers b's own question, which exists only because b's target is now judged
    // by its new time.
    f.port.answer(Msg::Yes); // b, now newer too: copy it back
    RunSynchronize(f.session, 1, -1);
    QVERIFY(f.port.allAnswered());
    // b's edited target survives and is copied back to the source rather than overwritten from it.
    QCOMPARE(f.target("b"), QByteArray("edited meanwhile"));
    QCOMPARE(f.source("b"), QByteArray("edited meanwhile"));
}

void TestSynchronize::keepSideWithASideMissing_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("gone");       // the file deleted before the run
    QTest::addColumn<QString>("named");      // the file the refusal names, "" when the kept side is copied
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("source");  // afterwards
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("report");
    QTest::newRow("Keep Source, source gone: nothing to keep")
        << int(KeepSide::Source) << "s/a" << "s/a" << "The source file to keep is missing: nothing is copied."
        << QByteArray() << QByteArray("target") << report(1, 0, 0, 0, 1);
    QTest::newRow("Keep Target, target gone: nothing to keep")
        << int(KeepSide::Target) << "t/a" << "t/a" << "The target file to keep is missing: nothing is copied."
        << QByteArray("source") << QByteArray() << report(1, 0, 0, 0, 1);
    QTest::newRow("Keep Source, target gone: made from the source")
        << int(KeepSide::Source) << "t/a" << "" << "" << QByteArray("source") << QByteArray("source") << report(1, 0, 1, 0);
    QTest::newRow("Keep Target, source gone: made from the target")
        << int(KeepSide::Target) << "s/a" << "" << "" << QByteArray("target") << QByteArray("target") << report(1, 1, 0, 0);
}

void TestSynchronize::keepSideWithASideMissing()
{
    QFETCH(int, side);
    QFETCH(QString, gone);
    QFETCH(QString, named);
    QFETCH(QString, reason);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, target);
    QFETCH(QString, report);
    Sync f;
    f.item("a", "source", T0, "target", T0 + 10 * Second);
    // Item b is in step in every row and counts as unchanged.
    f.item("b", "same", T0, "same", T0);
    f.build();
    // The side is removed after build, so the lists were built with both files present.
    QVERIFY(QFile::remove(f.files.file(gone)));
    // No option or question may turn the side kept around.
    f.session.options.DisablePromptOppositeSynchro = true;
    // The command acts from the Source list's popup, on its selection of rows 1 and 2.
    f.session.events.PopupSource = QStringLiteral("S");
    f.session.lists.SourceGrid.SetSelection(1, 0, 2, 5);
    if (!named.isEmpty())
        f.port.answer(Msg::OK);
    // The kept side wins even though a's target is newer and copies back are allowed without
    // asking.
    KeepSideOfSelected(f.session, KeepSide(side));
    QVERIFY(f.port.allAnswered());
    if (!named.isEmpty()) {
        // When the kept side is missing, the refusal names that file and gives the reason; nothing
        // is copied and the item counts as refused.
        QCOMPARE(f.prompts().value(0), QStringLiteral("Synchronize|") + f.files.file(named) + QStringLiteral("\r\r") + reason);
        QCOMPARE(f.port.messages[0].flags, Msg::Critical | Msg::OKCancel);
    }
    QCOMPARE(f.source("a"), source);
    QCOMPARE(f.target("a"), target);
    // Keeping the target with the source gone copies back and counts as updated; keeping the
    // source with the target gone counts as added.
    QCOMPARE(f.lastReport(), report);
    // The forced side lasts for this command only.
    QCOMPARE(f.session.run.ForcedSide, KeepSide::Neither);
}

void TestSynchronize::cancel()
{
    Sync f;
    for (int i = 1; i <= 5; ++i)
        f.item(QString::number(i), "new", T0 + 10 * Second, "old", T0);
    f.build();
    // Row 4 selected before the run, to check it comes back.
    f.session.lists.SourceGrid.SetSelection(4, 0, 4, 5);
    // The caption stays Pause, so the cancel request below cancels instead of pausing.
    f.port.startCaption = QStringLiteral("Pause");
    // The Cancel button, once item 2 is copied: noticed at the next item.
    f.port.onYield = [&] {
        // Asks to cancel on every yield once item 2's target is copied; the run notices it before
        // item 3.
        if (f.target("2") == "new")
            f.session.run.CancelRequested = true;
    };
    RunSynchronize(f.session, 1, -1);
    QCOMPARE(f.target("2"), QByteArray("new"));
    QCOMPARE(f.target("3"), QByteArray("old"));
    // A cancel leaves nothing to resume and shows no report.
    QCOMPARE(f.session.run.ResumeRow, 0);
    QVERIFY(!f.session.run.CancelRequested);
    QVERIFY(f.lastReport().isEmpty());
    QCOMPARE(f.session.lists.SourceGrid.Row(), 4); // the selection comes back
}

void TestSynchronize::disabledItemsOnly()
{
    Sync f;
    // Both items are disabled; b would otherwise be added.
    f.item("a", "new", T0 + 10 * Second, "old", T0, false);
    f.item("b", "new", T0, "", None, false);
    f.build();
    RunSynchronize(f.session, 1, -1);
    // The full text is spelled out here: a zero total with no not-found or refused line, the same
    // as report(0, 0, 0, 0).
    QCOMPARE(f.lastReport(),
             QStringLiteral("Corvel Report:\r\rTotal number files:  0\r\r0  files not changed, skipped;\r0  files "
                            "changed, updated;\r0  files new entry, added.\r\rTime taken:  0 s."));
    QCOMPARE(f.target("a"), QByteArray("old"));
    // A report without changes is shown as information.
    QCOMPARE(f.port.messages.last().icon(), Msg::Information);
}

void TestSynchronize::logOfMissingSources()
{
    Sync f;
    f.item("m1", "", None, "", None);
    f.item("ok", "x", T0, "x", T0);
    f.item("m2", "", None, "", None);
    f.build();
    RunSynchronize(f.session, 1, -1);
    // The log uses CRLF and numbers each missing source in list order.
    QCOMPARE(f.files.read("corvel.log"), ("Files not found in Source List:\r\n1> " + f.files.file("s/m1") + "\r\n2> "
                                          + f.files.file("s/m2") + "\r\n").toUtf8());
    QCOMPARE(f.lastReport(), report(1, 0, 0, 2));
    // Row 1's source text reads "(missing)", and row 3, the other missing one, gets the missing
    // background colour.
    QCOMPARE(f.sourceText(1), QStringLiteral("(missing)"));
    QCOMPARE(f.sourceCell(3), f.session.colors.MissingBackColor);

    // A run without missing sources leaves the log as it was.
    Sync g;
    // A log from before; a run with nothing missing must not rewrite or remove it.
    g.files.create("corvel.log", "earlier");
    g.item("ok", "x", T0, "x", T0);
    g.item("ok2", "x", T0, "x", T0);
    g.build();
    RunSynchronize(g.session, 1, -1);
    QCOMPARE(g.files.read("corvel.log"), QByteArray("earlier"));
}

void TestSynchronize::logFallsBackToTheStateFolder()
{
    LocalFileSystem local;
    FaultyFileSystem faulty(local);
    Sync f(&faulty);
    // Creating the log in the app folder fails with this code.
    faulty.failOn(FaultyFileSystem::Op::Create, f.files.file("corvel.log"), 70);
    f.item("m", "", None, "", None);
    f.item("n", "", None, "", None);
    f.build();
    RunSynchronize(f.session, 1, -1);
    QCOMPARE(f.lastReport(), report(0, 0, 0, 2));
    // The log then goes under XDG_STATE_HOME in a folder named after the program; the case removes
    // it afterwards, since it lies outside the test folder.
    const QString fallback = qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/Corvel/corvel.log");
    QCOMPARE(FallbackMissingLogPath(f.session), fallback);
    QVERIFY(f.files.read(fallback).startsWith("Files not found in Source List:\r\n1> "));
    QFile::remove(fallback);
}

void TestSynchronize::logThatCannotBeClosedIsNotClaimed()
{
    LocalFileSystem local;
    FaultyFileSystem faulty(local);
    Sync f(&faulty);
    // The log is written but closing it fails with this code.
    faulty.failOn(FaultyFileSystem::Op::Close, f.files.file("corvel.log"), 61);
    f.item("m", "", None, "", None);
    f.item("ok", "x", T0, "x", T0);
    f.build();
    RunSynchronize(f.session, 1, -1);
    // The failure is shown, naming the log; no report claims a log that was
    // not written.
    QCOMPARE(f.prompts(), QStringList{"Start|" + f.files.file("corvel.log")
                                      + "\r\rThe log of files not found could not be written: Disk full"});
    QCOMPARE(f.lastReport(), QString());
    QCOMPARE(f.port.startCaption, QStringLiteral("Start"));
    QVERIFY(f.port.exitEnabled);
}

void TestSynchronize::refusedItemsAreNamedAndSkipped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("answer");
    // Two rows share the kind, to show that OK goes on to the next item while Cancel leaves the
    // loop.
    QTest::newRow("link as target, OK goes on") << "target link" << Msg::OK;
    QTest::newRow("link as target, Cancel leaves the loop") << "target link" << Msg::Cancel;
    QTest::newRow("pipe as source") << "source pipe" << Msg::OK;
    QTest::newRow("folder as target") << "target folder" << Msg::OK;
    // The target is newer and the copy back would land on a source that is a link.
    QTest::newRow("newer target copied back onto a link") << "source link" << Msg::OK;
    QTest::newRow("no target name") << "empty target" << Msg::OK;
}

void TestSynchronize::refusedItemsAreNamedAndSkipped()
{
    QFETCH(QString, kind);
    QFETCH(int, answer);
    Sync f;
    // Copies back happen without asking, so the only message is the refusal.
    f.session.options.DisablePromptOppositeSynchro = true;
    // The file the links point to; its content must stay "old".
    f.files.create("elsewhere", "old", T0);
    const QString s = f.files.file("s/a"), t = f.files.file("t/a");
    QString named;
    // The default reason, used for the pipe and the folder; the link and empty-name kinds replace
    // it.
    QString reason = FileSystem::NotAFileReason();
    if (kind == u"target link") {
        f.item("a", "new", T0 + 10 * Second, "", None);
        QVERIFY(QFile::link(f.files.file("elsewhere"), t));
        named = t;
        reason = FileSystem::LinkReason();
    } else if (kind == u"source pipe") {
        f.item("a", "", None, "target", T0);
        QVERIFY(::mkfifo(QFile::encodeName(s).constData(), 0644) == 0);
        named = s;
    } else if (kind == u"target folder") {
        f.item("a", "new", T0 + 10 * Second, "", None);
        f.files.makeFolder("t/a");
        named = t;
    } else if (kind == u"source link") {
        // The target is newer; copying it back would write through the link.
        f.item("a", "", None, "newer", T0 + 20 * Second);
        QVERIFY(QFile::link(f.files.file("elsewhere"), s));
        named = s;
        reason = FileSystem::LinkReason();
    } else {
        f.files.create("s/a", "new", T0);
        // The target column holds only "/", so the item has no target name and is named "(empty
        // path)".
        f.addItem(s, QStringLiteral("/"));
        named = QStringLiteral("(empty path)");
        reason = FileSystem::NoNameReason();
    }
    f.item("b", "new", T0 + 10 * Second, "old", T0);
    f.build();
    f.port.answer(answer);
    // Taken after build, so the later check shows the run itself added or removed nothing at the
    // top level, no log included.
    const QStringList before = namesIn(f.files.path());
    RunSynchronize(f.session, 1, -1);

    QCOMPARE(f.port.messages[0].text, named + QStringLiteral("\r\r") + reason);
    QCOMPARE(f.port.messages[0].flags, Msg::Critical | Msg::OKCancel);
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Synchronize"));
    QVERIFY(f.port.allAnswered());
    // Counted as refused; the next item runs after OK, not after Cancel.
    if (answer == Msg::OK) {
        // OK: item b is copied and the refusal counted.
        QCOMPARE(f.lastReport(), report(0, 1, 0, 0, 1));
        QCOMPARE(f.target("b"), QByteArray("new"));
    } else {
        QCOMPARE(f.lastReport(), report(0, 0, 0, 0, 1));
        QCOMPARE(f.target("b"), QByteArray("old"));
    }
    // Nothing written through, replaced or logged.
    QCOMPARE(f.files.read("elsewhere"), QByteArray("old"));
    QCOMPARE(namesIn(f.files.path()), before);
    QVERIFY(!QFile::exists(f.files.file("corvel.log")));
    // The link is still a link: nothing replaced it with a regular file.
    if (kind.endsWith(u"link"))
        QVERIFY(QFileInfo(named).isSymLink());
}

void TestSynchronize::permissionDenialsAreNamed_data()
{
    QTest::addColumn<QString>("failing"); // the path the system refuses
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("reason");
    // The denial on the source file names the source with a read reason.
    QTest::newRow("unreadable source") << "s/a" << true << "s/a" << "This user may not read this file";
    QTest::newRow("target not writable, not marked read-only") << "t/a" << true << "t/a"
                                                               << "This user may not write this file";
    // With no target file, the denial on creating t/a names the folder t and not the file.
    QTest::newRow("target folder closed") << "t/a" << false << "t" << "This user may not create files in this folder";
}

void TestSynchronize::permissionDenialsAreNamed()
{
    QFETCH(QString, failing);
    QFETCH(bool, targetExists);
    QFETCH(QString, named);
    QFETCH(QString, reason);
    LocalFileSystem local;
    FaultyFileSystem faulty(local);
    Sync f(&faulty);
    f.item("a", "new", T0 + 10 * Second, "old", targetExists ? T0 : None);
    f.item("b", "new", T0 + 10 * Second, "old", T0);
    f.build();
    // Copies touching this path fail with this code.
    faulty.failOn(FaultyFileSystem::Op::Copy, f.files.file(failing), 70);
    f.port.answer(Msg::OK);
    RunSynchronize(f.session, 1, -1);
    // No question about write protection that is not there: the item is
    // named with what was refused, and the run goes on.
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Synchronize"));
    // One message per refused item, ending ": the item is not synchronized."; no protection
    // question is asked, because no protection is set.
    QCOMPARE(f.port.messages[0].text, f.files.file(named) + QStringLiteral("\r\r") + reason
                                          + QStringLiteral(": the item is not synchronized."));
    QCOMPARE(f.target("b"), QByteArray("new"));
    QCOMPARE(f.lastReport(), report(0, 1, 0, 0, 1));
}

void TestSynchronize::tornFileIsNeverCopiedOver_data()
{
    QTest::addColumn<bool>("sourceGone");
    // The second run uses a file system whose notes live in another state folder.
    QTest::addColumn<bool>("otherNotes"); // the next run keeps its notes elsewhere
    QTest::newRow("the next run writes the target again") << false << false;
    QTest::newRow("alone, the torn file is restored nowhere") << true << false;
    QTest::newRow("another state folder: the target written again") << false << true;
    QTest::newRow("another state folder: restored nowhere") << true << true;
}

void TestSynchronize::tornFileIsNeverCopiedOver()
{
    QFETCH(bool, sourceGone);
    QFETCH(bool, otherNotes);
    TestFiles state;
    // Two file systems, each with its own state folder; the second run uses one or the other.
    ClosedFolderFileSystem first(state.file("first/in-place"));
    ClosedFolderFileSystem other(state.file("other/in-place"));
    ClosedFolderFileSystem &fs = first;
    Sync f(&fs);
    // 1 << 20 bytes, far more than the 4096 written before the failure.
    const QByteArray whole(1 << 20, 'w');
    f.item("a", whole, T0 + 10 * Second, "old", T0);
    f.build();
    // Copied in place, the copy stops half-way on a full disk.
    fs.failCopiesAfter(4096, ENOSPC);
    f.port.answer(Msg::OK);
    RunSynchronize(f.session, 1, 1);
    QCOMPARE(f.prompts(), QStringList{"Start|Disk full"});
    // The in-place copy leaves a 4096-byte target, written last and so newer than its source.
    QCOMPARE(f.target("a").size(), 4096);

    // Written last, the torn target still never reads as the newer file,
    // even with copies back allowed without a question.
    fs.failCopiesAfter(-1, 0);
    f.port.messages.clear();
    f.session.options.DisablePromptOppositeSynchro = true;
    if (sourceGone)
        QVERIFY(QFile::remove(f.files.file("s/a")));
    // A new fixture with the same source and target paths as f; with otherNotes it cannot see what
    // the first file system noted.
    Sync g(otherNotes ? &other : &fs);
    g.files.create("unused", "");
    g.addItem(f.files.file("s/a"), f.files.file("t/a"));
    g.session.options.DisablePromptOppositeSynchro = true;
    g.build();
    if (sourceGone)
        g.port.answer(Msg::OK);
    RunSynchronize(g.session, 1, 1);
    if (sourceGone) {
        // With the source gone, the newer torn target is refused by name with the torn reason
        // instead of being copied back, and the source is not restored.
        QCOMPARE(g.port.messages[0].text, f.files.file("t/a") + QStringLiteral("\r\r") + FileSystem::TornReason());
        QVERIFY(!QFile::exists(f.files.file("s/a")));
    } else {
        // With the source present, the target is written again in full, and neither file system
        // sees it as torn any more.
        QCOMPARE(f.source("a"), whole);
        QCOMPARE(f.target("a"), whole);
        QVERIFY(!fs.stat(f.files.file("t/a")).torn);
        QVERIFY(!other.stat(f.files.file("t/a")).torn);
    }
}

void TestSynchronize::sourceOutOfReachIsNotMissing_data()
{
    QTest::addColumn<bool>("targetThere");
    QTest::newRow("its target there, copies back without a question") << true;
    QTest::newRow("no target either") << false;
}

// A folder on the way to the source that this user may not enter: the
// source may well be there. Nothing is logged missing, nothing restored.
void TestSynchronize::sourceOutOfReachIsNotMissing()
{
    QFETCH(bool, targetThere);
    LocalFileSystem local;
    FaultyFileSystem faulty(local);
    Sync f(&faulty);
    f.session.options.DisablePromptOppositeSynchro = true;
    f.item("a", "", None, "target", targetThere ? T0 : None);
    f.item("b", "new", T0 + 10 * Second, "old", T0);
    // Any stat of s/a fails with this code, so the source can be neither found nor ruled out.
    faulty.failOn(FaultyFileSystem::Op::Stat, f.files.file("s/a"), 70);
    f.build();
    f.port.answer(Msg::OK);
    RunSynchronize(f.session, 1, -1);
    QVERIFY(f.port.allAnswered());
    QCOMPARE(f.port.messages[0].title, QStringLiteral("Synchronize"));
    QCOMPARE(f.port.messages[0].flags, Msg::Critical | Msg::OKCancel);
    QCOMPARE(f.port.messages[0].text, f.files.file("s/a") + QStringLiteral("\r\r") + FileSystem::DeniedReason());
    // The reason given for the denial starts with "Permission denied".
    QVERIFY(FileSystem::DeniedReason().startsWith(QStringLiteral("Permission denied")));
    // Passed over, counted as refused, not as missing.
    QCOMPARE(f.lastReport(), report(0, 1, 0, 0, 1));
    QVERIFY(!QFile::exists(f.files.file("corvel.log")));
    QVERIFY(!QFile::exists(f.files.file("s/a")));
    QCOMPARE(f.target("b"), QByteArray("new"));
}

void TestSynchronize::leftoversOfAKilledRunGo_data()
{
    // The rows run every item, or only row 2, whose target is outside t and s.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("a run of every item") << 1 << -1;
    QTest::newRow("a run of one item elsewhere") << 2 << 2;
}

// Temporary files of a run killed while another ran: this run writes
// nothing beside them, yet they go. What is not surely ours stays.
void TestSynchronize::leftoversOfAKilledRunGo()
{
    QFETCH(int, first);
    QFETCH(int, last);
    Sync f;
    f.item("a", "same", T0, "same", T0);
    f.files.create("s/b", "new", T0);
    // Item b copies s/b into u; u is made after the pair is added.
    f.addItem(f.files.file("s/b"), f.files.file("u/b"));
    f.files.makeFolder("u");
    f.build();
    // Leftovers in both the target and the source folder, each with a six-character suffix.
    f.files.create("t/.corvel-tmp-Kill01", "left by a killed copy");
    f.files.create("s/.corvel-tmp-Kill02", "left by a killed copy back");
    // Same prefix but a five-character suffix: a different shape, so it stays.
    f.files.create("t/.corvel-tmp-Kill0", "another shape: the user's");
    // Still being written by a live run: it holds the lock.
    const QString live = f.files.create("t/.corvel-tmp-Live01", "being written");
    // An exclusive lock held for the whole run marks this file as being written by a live run; the
    // lock is dropped only after the run.
    const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QVERIFY(::flock(held, LOCK_EX) == 0);
    RunSynchronize(f.session, first, last);
    ::close(held);
    QCOMPARE(f.files.read("u/b"), QByteArray("new"));
    // Both six-character leftovers are gone even in the row 2 run, which writes nothing into t or
    // s; the other shape and the locked file stay.
    QCOMPARE(namesIn(f.files.file("t")), (QStringList{".corvel-tmp-Kill0", ".corvel-tmp-Live01", "a"}));
    QCOMPARE(namesIn(f.files.file("s")), (QStringList{"a", "b"}));
    QCOMPARE(namesIn(f.files.file("u")), QStringList{"b"});
}

void TestSynchronize::templateFilesUnderAnotherSpellingStay_data()
{
    // Each row spells the same user file differently: directly, through the folder link, with "."
    // in the path, or through a file link of another name.
    QTest::addColumn<QString>("listed"); // how the template names t/real/.corvel-tmp-Lstd01
    QTest::newRow("as it is") << "t/real/.corvel-tmp-Lstd01";
    QTest::newRow("through a linked folder") << "t/link/.corvel-tmp-Lstd01";
    QTest::newRow("with a dot folder") << "t/real/./.corvel-tmp-Lstd01";
    QTest::newRow("through a link of another name") << "t/mine";
}

// A file of the template whose name merely looks like a temporary one is
// no leftover, however the template spells its path.
void TestSynchronize::templateFilesUnderAnotherSpellingStay()
{
    QFETCH(QString, listed);
    Sync f;
    f.files.create("s/a", "new", T0);
    f.files.create("s/mine", "the user's own", T0);
    f.files.create("t/real/.corvel-tmp-Lstd01", "the user's own", T0);
    f.files.create("t/real/.corvel-tmp-Stale1", "left by a killed copy");
    // Relative links: t/link points at real, and t/mine at the user's file inside real.
    QVERIFY(QFile::link(QStringLiteral("real"), f.files.file("t/link")));
    QVERIFY(QFile::link(QStringLiteral("real/.corvel-tmp-Lstd01"), f.files.file("t/mine")));
    // The user's file is listed only as the target of a disabled item.
    f.addItem(f.files.file("s/mine"), f.files.file(listed), false);
    f.addItem(f.files.file("s/a"), f.files.file("t/real/a"));
    f.build();
    RunSynchronize(f.session, 1, -1);
    // Item 2 is copied into the same folder, so the leftover check runs there.
    QCOMPARE(f.files.read("t/real/a"), QByteArray("new"));
    // The stale leftover goes, while the listed file stays with its content, whatever the
    // spelling.
    QCOMPARE(namesIn(f.files.file("t/real")), (QStringList{".corvel-tmp-Lstd01", "a"}));
    QCOMPARE(f.files.read("t/real/.corvel-tmp-Lstd01"), QByteArray("the user's own"));
}

void TestSynchronize::copyAbandonedWhenTheProgramEnds()
{
    Sync f;
    // 20 << 20 bytes, so the copy asks the interrupt check more than once.
    f.item("a", QByteArray(20 << 20, 'n'), T0 + 10 * Second, "old", T0);
    f.item("b", "new", T0 + 10 * Second, "old", T0);
    f.build();
    int asked = 0;
    // The first check lets the copy go on; every later one ends it.
    f.local.setCopyInterrupt([&] { return ++asked > 1; });
    RunSynchronize(f.session, 1, -1);
    f.local.setCopyInterrupt({});
    QCOMPARE(f.target("a"), QByteArray("old"));
    // The whole run ends with the abandoned copy: b is not reached, no temporary stays in t, no
    // report is shown, and Exit is enabled again.
    QCOMPARE(f.target("b"), QByteArray("old")); // the run ended there
    QCOMPARE(namesIn(f.files.file("t")), (QStringList{"a", "b"}));
    QCOMPARE(f.lastReport(), QString());
    QVERIFY(f.port.exitEnabled);
}

void TestSynchronize::oneItemRunShowsNoReport()
{
    Sync f;
    f.item("a", "new", T0 + 10 * Second, "old", T0);
    f.item("b", "new", T0 + 10 * Second, "old", T0, false);
    f.build();
    // Cleared so the check sees only this run's percentages.
    f.port.percents.clear();
    RunSynchronize(f.session, 1, 1);
    QCOMPARE(f.target("a"), QByteArray("new"));
    QVERIFY(f.port.messages.isEmpty());
    // A one-item run shows no report and records a single 0 percent.
    QCOMPARE(f.port.percents, QList<double>{0.0});
    // A disabled item in a one-item run does nothing.
    RunSynchronize(f.session, 2, 2);
    QCOMPARE(f.target("b"), QByteArray("old"));
    QVERIFY(f.port.messages.isEmpty());

    // An unsaved list asks first; Cancel returns before anything.
    f.session.document.Modified = true;
    f.port.answer(Msg::Cancel);
    f.port.startCaption = QStringLiteral("Pause");
    RunSynchronize(f.session, 2, -1);
    // The question is titled Start, and after Cancel the caption goes back to Start with nothing
    // copied.
    QCOMPARE(f.port.messages.last().title, QStringLiteral("Start"));
    QCOMPARE(f.port.startCaption, QStringLiteral("Start"));
    QCOMPARE(f.target("b"), QByteArray("old"));
}

void TestSynchronize::unequalListsReturnEarly()
{
    Sync f;
    f.item("a", "new", T0 + 10 * Second, "old", T0);
    f.build();
    // An extra row in the source list only, so the two lists no longer have the same number of
    // rows.
    f.session.lists.SourceGrid.AddItem(QStringLiteral("x"));
    f.port.startCaption = QStringLiteral("Pause");
    RunSynchronize(f.session, 1, -1);
    // Only the warning is shown; the caption is reset and nothing is copied.
    QCOMPARE(f.prompts(), QStringList{"Warning|Files in Source List not match with Files in Target List."});
    QCOMPARE(f.port.startCaption, QStringLiteral("Start"));
    QCOMPARE(f.target("a"), QByteArray("old"));
}

void TestSynchronize::createFolderPath()
{
    Sync f;
    f.item("a", "new", T0, "", None);
    f.build();
    // The target folder two levels down is made on the way.
    f.session.lists.TargetGrid.SetTextMatrix(1, TargetCol::Path, f.files.file("t/x/y") + u'/');
    RunSynchronize(f.session, 1, 1);
    QCOMPARE(f.files.read("t/x/y/a"), QByteArray("new"));

    // Called directly it makes t/x/z, one new level under the existing t/x, and returns true.
    QVERIFY(CreateFolderPath(f.session, f.files.file("t/x/z")));
    QVERIFY(QFileInfo(f.files.file("t/x/z")).isDir());
    // Cancelled on the way: nothing made, the flag cleared.
    int yields = 0;
    f.port.onYield = [&] {
        // The cancel comes at the second yield, after the work on the path has begun.
        if (++yields == 2)
            f.session.run.CancelRequested = true;
    };
    // Returns false, clears the cancel flag, and leaves none of q/r/s behind.
    QVERIFY(!CreateFolderPath(f.session, f.files.file("q/r/s")));
    QVERIFY(!f.session.run.CancelRequested);
    QVERIFY(!QFileInfo::exists(f.files.file("q")));
}

void TestSynchronize::rangeCommandsAskForAList()
{
    Sync f;
    f.item("a", "new", T0 + 10 * Second, "old", T0);
    f.item("b", "new", T0 + 10 * Second, "old", T0);
    f.build();
    // No list has the focus, so each command has no item to start from and asks for one.
    f.port.focusedList = -1;
    SynchronizeOnlyThis(f.session, false);
    SynchronizeThisToLast(f.session, false);
    SynchronizeSelected(f.session, false);
    // One prompt per command, in call order, each with its own title and text.
    QCOMPARE(f.prompts(), (QStringList{"Synchronize Item|Select file item you want to synchronize.",
                                       "Synchronize Items|Select file item from where you want to synchronize.",
                                       "Synchronize selected items|Select file item(s) you want to synchronize."}));
    // From the popup of the Target List: only the item under it.
    f.port.messages.clear();
    f.session.events.PopupSource = QStringLiteral("T");
    // Row 2 selected in the Target list; the true argument makes the command use the popup's list.
    f.session.lists.TargetGrid.SetSelection(2, 0, 2, 5);
    SynchronizeOnlyThis(f.session, true);
    QCOMPARE(f.target("a"), QByteArray("old"));
    // Only row 2, item b, is copied; the button is enabled again and no message is shown.
    QCOMPARE(f.target("b"), QByteArray("new"));
    QVERIFY(f.port.startButtonEnabled);
    QVERIFY(f.port.messages.isEmpty());
}

void TestSynchronize::recycleFilesGoToTheTrash()
{
    // The test's XDG_DATA_HOME holds the trash: the user's is never touched.
    TestFiles files;
    const QStringList paths{files.create("a", "1"), files.create("b", "2"), files.create("c", "3")};
    LocalFileSystem fs;
    // True when every listed file went to the trash.
    QVERIFY(fs.RecycleFiles(paths));
    for (const QString &p : paths)
        QVERIFY(!QFile::exists(p));
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files");
    // At least three, since other cases may already have left files in the same trash.
    QVERIFY(QDir(trash).entryList(QDir::Files).size() >= 3);
    // False for a path that does not exist.
    QVERIFY(!fs.RecycleFiles({files.file("missing")}));
    
    // A name that is not UTF-8 is never mistaken for a look-alike.
    const QByteArray folder = QFile::encodeName(files.path()) + '/';
    // Bytes that are not valid UTF-8 go through PathFromBytes, so the path keeps those exact
    // bytes.
    const QString latin = PathFromBytes(folder + "caf\xe9");
    // Two look-alike names created first, so that a wrong match would hit one of them.
    files.create("caf\xef\xbf\xbd", "look-alike");
    files.create("caf?", "look-alike");
    // Created with open() from the raw bytes, bypassing the Qt name encoding.
    const int fd = ::open((folder + "caf\xe9").constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    QVERIFY(LocalFileSystem().stat(latin).isFile());
    // The call fails and moves nothing: the file and both look-alikes are still there with their
    // content.
    QVERIFY(!fs.RecycleFiles({latin}));
    QVERIFY(LocalFileSystem().stat(latin).isFile());
    QCOMPARE(files.read(QString::fromUtf8("caf\xef\xbf\xbd")), QByteArray("look-alike"));
    QCOMPARE(files.read("caf?"), QByteArray("look-alike"));
}

// Generates main() to run every slot; the moc include is needed because Q_OBJECT is declared in
// this .cpp file.
QTEST_MAIN(TestSynchronize)
#include "tst_synchronize.moc"
