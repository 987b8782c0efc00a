/*
 * Checks the error log and the registry-style settings layer that writes to it. The first tests
 * call ErrorLog directly. FormatLine gets a fixed time. LogError appends CRLF-ended lines to a
 * file in the given folder, falls back to LogFiles::StateFolder when that file cannot be written,
 * and gives up quietly when both fail. For the registry tests, init runs before every test
 * function: it makes a fresh TestFiles folder, points the native QSettings user and system paths
 * into it, and builds an ErrorLog and RegistryAccess pair there. The tests then check that a
 * failed write adds exactly one log line and that reads and successful writes add none.
 */
#include "FaultyFileSystem.h"
#include "TestFiles.h"
#include "platform/ErrorLog.h"
#include "files/FileSystem.h"
#include "files/LogFiles.h"
#include "platform/RegistryAccess.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <sys/stat.h>

// The error log's line layout and place, and the registry layer over the
// settings files, whose failed writes are what the error log records.
class TestErrorLog : public QObject
{
    Q_OBJECT

private slots:
    void lineLayout_data();
    void lineLayout();
    void linesAreAppendedNextToTheProgram();
    void logFallsBackToTheStateFolder_data();
    void logFallsBackToTheStateFolder();
    void aFailureToLogIsIgnored();
    void installedProgramLogsInTheStateFolder();

    void init();
    void valueEquals_data();
    void valueEquals();
    void readValue();
    void writesLandWhereTheSettingsStoreReadsThem();
    void classesRootDoesNotExist();
    void failedWritesLogOneLine_data();
    void failedWritesLogOneLine();

private:
    // Recreated by init before every test function, so each one starts with an empty folder that
    // holds both the settings and the log.
    std::unique_ptr<TestFiles> m_files;
    // An unwrapped file system, so registry failures come from real file states rather than
    // injected faults.
    LocalFileSystem m_fs;
    std::unique_ptr<ErrorLog> m_log;
    // Declared after m_log, so it is destroyed first and the log it was handed outlives it.
    std::unique_ptr<RegistryAccess> m_reg;
};

// Each row gives the pieces of one line. The time is fixed in lineLayout, so the expected text can
// be exact. In the first row the line is built from the prefix, the date using the row's
// separator, the time with ':', the place in parentheses, and then '[ message:: Err=5 ]'.
void TestErrorLog::lineLayout_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("dateSep");
    QTest::addColumn<QString>("line");
    QTest::newRow("number and no extra")
        << "Call SaveRegValue" << "Trying to create the Registry key ''a\\b'' failure." << 5 << "" << "/"
        << "Corvel:: 03/07/2026 09:05:01:: (Call SaveRegValue)::[ Trying to create the Registry key ''a\\b'' failure.:: Err=5 ]";
    // A zero number drops the ':: Err=' part, so the brackets hold only the message.
    QTest::newRow("number 0 leaves the Err field out")
        << "P" << "M" << 0 << "" << "/" << "Corvel:: 03/07/2026 09:05:01:: (P)::[ M ]";
    // Non-empty extra text goes before the place and is followed by ';;'. Negative numbers are
    // printed as signed decimals.
    QTest::newRow("extra text before the place")
        << "P" << "M" << -2147024891 << "more" << "/" << "Corvel:: 03/07/2026 09:05:01:: more;; (P)::[ M:: Err=-2147024891 ]";
    // The same moment prints as 03.07.2026 instead of 03/07/2026. The time keeps ':' because
    // lineLayout always passes that separator.
    QTest::newRow("the system's date separator")
        << "P" << "M" << 0 << "" << "." << "Corvel:: 03.07.2026 09:05:01:: (P)::[ M ]";
}

void TestErrorLog::lineLayout()
{
    QFETCH(QString, place);
    QFETCH(QString, message);
    QFETCH(int, number);
    QFETCH(QString, extra);
    QFETCH(QString, dateSep);
    QFETCH(QString, line);
    // 3 July prints as 03/07, so the rows show the day before the month.
    const QDateTime when(QDate(2026, 7, 3), QTime(9, 5, 1));
    // Only the first character of the row's separator string is used.
    QCOMPARE(ErrorLog::FormatLine(when, place, message, number, extra, dateSep.at(0), u':'), line);
}

void TestErrorLog::linesAreAppendedNextToTheProgram()
{
    TestFiles files;
    // A line that already exists proves that LogError appends rather than truncates.
    files.create("CORVEL.log", "earlier line\r\n");
    LocalFileSystem fs;
    ErrorLog log(fs, files.path(), QStringLiteral("corvel"));
    log.LogError(QStringLiteral("P"), QStringLiteral("first"), 0);
    log.LogError(QStringLiteral("P"), QStringLiteral("second"), 70, QStringLiteral("x"));
    // Splitting on LF alone leaves each CR in place and an empty tail after the last CRLF, so
    // three lines give four parts.
    const QList<QByteArray> lines = files.read("CORVEL.log").split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QByteArray("earlier line\r"));
    // The time comes from the real clock, so any non-digit separator is accepted between the digit
    // groups.
    const QRegularExpression first(QStringLiteral(R"(^Corvel:: \d\d\D\d\d\D\d{4} \d\d\D\d\d\D\d\d:: \(P\)::\[ first \]\r$)"));
    QVERIFY2(first.match(QString::fromUtf8(lines[1])).hasMatch(), lines[1].constData());
    // The extra text 'x' and number 70 produce the same layout as the lineLayout rows.
    QVERIFY(lines[2].endsWith(":: x;; (P)::[ second:: Err=70 ]\r"));
    QCOMPARE(lines[3], QByteArray());
}

void TestErrorLog::logFallsBackToTheStateFolder_data()
{
    QTest::addColumn<bool>("special");
    // Every operation on the primary log path fails with error 70.
    QTest::newRow("program folder refuses the file") << false;
    // A FIFO exists under the log's name but is not a regular file.
    QTest::newRow("a FIFO under the log's name") << true;
}

void TestErrorLog::logFallsBackToTheStateFolder()
{
    QFETCH(bool, special);
    TestFiles files;
    LocalFileSystem local;
    FaultyFileSystem faulty(local);
    const QString primary = files.file("CORVEL.log");
    // mkfifo must succeed, or the row would test nothing.
    if (special)
        QCOMPARE(::mkfifo(QFile::encodeName(primary).constData(), 0600), 0);
    else
        faulty.failOn(FaultyFileSystem::Op::Any, primary, 70);
    const QString fallback = LogFiles::StateFolder() + QStringLiteral("CORVEL.log");
    // A fallback file left from an earlier run is removed, so the one read below comes from this
    // call.
    QFile::remove(fallback);
    ErrorLog log(faulty, files.path(), QStringLiteral("corvel"));
    log.LogError(QStringLiteral("P"), QStringLiteral("M"), 0);
    // The fallback sits under XDG_STATE_HOME, so the test depends on that variable being set.
    QVERIFY(fallback.startsWith(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/Corvel/")));
    QFile f(fallback);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().endsWith("(P)::[ M ]\r\n"));
    // In both rows no regular file may stand at the primary path.
    QVERIFY(!QFileInfo(primary).isFile());
    // Removing the fallback keeps later runs from seeing this line.
    f.remove();
}

void TestErrorLog::aFailureToLogIsIgnored()
{
    TestFiles files;
    LocalFileSystem local;
    FaultyFileSystem faulty(local);
    // The primary and fallback paths fail with different numbers, so there is nowhere left to
    // write.
    faulty.failOn(FaultyFileSystem::Op::Any, files.file("CORVEL.log"), 70);
    faulty.failOn(FaultyFileSystem::Op::Any, LogFiles::StateFolder() + QStringLiteral("CORVEL.log"), 61);
    ErrorLog log(faulty, files.path(), QStringLiteral("corvel"));
    log.LogError(QStringLiteral("P"), QStringLiteral("M"), 0); // no exception
    // The refused primary write must not leave a partial file behind.
    QVERIFY(!QFile::exists(files.file("CORVEL.log")));
}

void TestErrorLog::installedProgramLogsInTheStateFolder()
{
    const QString bin = QStringLiteral(CORVEL_INSTALL_BINDIR);
    // The install folder comes from a compile-time definition, so machines without that folder
    // skip the test.
    if (!QFileInfo(bin).isDir())
        QSKIP("the install folder does not exist here");
    TestFiles files;
    QVERIFY(LogFiles::IsInstallFolder(bin + u'/'));
    // An ordinary temporary folder must not count as an install folder.
    QVERIFY(!LogFiles::IsInstallFolder(files.path() + u'/'));
    // The process id keeps the name apart from other test runs.
    const QString name = QStringLiteral("corvel-test-%1.log").arg(QCoreApplication::applicationPid());
    LocalFileSystem fs;
    auto log = LogFiles::Open(fs, bin + u'/', name, true);
    log->writeLine(QStringLiteral("line"));
    log->close();
    const bool besideProgram = QFile::remove(bin + u'/' + name);
    // A successful remove here would mean the line landed beside the program.
    QVERIFY(!besideProgram);
    // The line must exist in the state folder, and removing it leaves nothing behind.
    QVERIFY(QFile::remove(LogFiles::StateFolder() + name));
}

// ---------------------------------------------------------------------------
// Registry layer

void TestErrorLog::init()
{
    m_files = std::make_unique<TestFiles>();
    // Native user and system settings go to 'user' and 'machine' inside the test folder, and later
    // tests read those paths directly.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_files->file("user"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, m_files->file("machine"));
    // The log lives in the same folder, so a test checks for the log file there to see whether
    // anything was logged.
    m_log = std::make_unique<ErrorLog>(m_fs, m_files->path(), QStringLiteral("corvel"));
    m_reg = std::make_unique<RegistryAccess>(*m_log);
}

void TestErrorLog::valueEquals_data()
{
    QTest::addColumn<QString>("stored");  // "<none>": no data, "<missing>": no value
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("equals");
    QTest::addColumn<int>("typeAfter");
    // The enum values are kept as ints because the columns are int.
    const int Text = RegistryAccess::Text, None = RegistryAccess::None;
    QTest::newRow("same text") << "Sync template" << Text << "Sync template" << true << Text;
    QTest::newRow("letter case counts") << "Sync Template" << Text << "Sync template" << false << Text;
    // Even when both sides are empty, the texts do not compare equal.
    QTest::newRow("empty text never equals") << "" << Text << "" << false << Text;
    QTest::newRow("missing text value") << "<missing>" << Text << "x" << false << Text;
    QTest::newRow("text with commas") << "a,b" << Text << "a,b" << true << Text;
    QTest::newRow("REG_NONE without data") << "<none>" << None << "" << true << None;
    // A missing value in an existing key counts as a REG_NONE value without data.
    QTest::newRow("REG_NONE missing in an existing key") << "<missing>" << None << "" << true << None;
    // typeAfter is what RegValueEquals leaves in its type argument. A None request that meets
    // stored data turns into Text.
    QTest::newRow("REG_NONE holding data") << "x" << None << "" << false << Text;
    // A Text request that meets a value without data turns into None, and the call counts as
    // equal.
    QTest::newRow("text asked, no data stored") << "<none>" << Text << "x" << true << None;
}

void TestErrorLog::valueEquals()
{
    QFETCH(QString, stored);
    QFETCH(int, type);
    QFETCH(QString, expected);
    QFETCH(bool, equals);
    QFETCH(int, typeAfter);
    RegistryAccess &reg = *m_reg;
    const QString key = QStringLiteral("Corvel\\Explorer");
    // An unrelated value written first makes sure the key exists, so the '<missing>' rows test a
    // missing value rather than a missing key.
    QVERIFY(reg.SaveRegValue(RegistryAccess::CurrentUser, key, QStringLiteral("Ext"), QStringLiteral("other"),
                             RegistryAccess::Text, QStringLiteral("keeps the key")));
    if (stored == u"<none>")
        QVERIFY(reg.SaveRegValue(RegistryAccess::CurrentUser, key, QStringLiteral("Ext"), QStringLiteral("v"),
                                 RegistryAccess::None, {}));
    else if (stored != u"<missing>")
        QVERIFY(reg.SaveRegValue(RegistryAccess::CurrentUser, key, QStringLiteral("Ext"), QStringLiteral("v"),
                                 RegistryAccess::Text, stored));
    // The call may rewrite t, and the result is compared with typeAfter.
    auto t = RegistryAccess::Type(type);
    QCOMPARE(reg.RegValueEquals(RegistryAccess::CurrentUser, key, QStringLiteral("Ext"), QStringLiteral("v"), t, expected),
             equals);
    QCOMPARE(int(t), typeAfter);
    // A key that does not exist holds nothing, not even "no data".
    auto none = RegistryAccess::None;
    QVERIFY(!reg.RegValueEquals(RegistryAccess::CurrentUser, key, QStringLiteral("Other"), QStringLiteral("v"), none, {}));
    // None of these calls may log anything.
    QVERIFY(!QFile::exists(m_files->file("CORVEL.log")));
}

void TestErrorLog::readValue()
{
    RegistryAccess &reg = *m_reg;
    auto t = RegistryAccess::Text;
    // Reading a missing section returns the default and does not create it, as the next check
    // proves.
    QCOMPARE(reg.RegReadValue(RegistryAccess::CurrentUser, "Corvel", "S", "k", t, "def"), QStringLiteral("def"));
    QVERIFY(!reg.RegKeyExists(RegistryAccess::CurrentUser, "Corvel", "S"));
    // An empty value name stores the section's unnamed value.
    QVERIFY(reg.SaveRegValue(RegistryAccess::CurrentUser, "Corvel", "S", "", RegistryAccess::Text, "unnamed"));
    QVERIFY(reg.SaveRegValue(RegistryAccess::CurrentUser, "Corvel", "S", "empty", RegistryAccess::Text, ""));
    QVERIFY(reg.RegKeyExists(RegistryAccess::CurrentUser, "Corvel", "S"));
    // The section can also be given as the last part of the key path with an empty section name.
    QVERIFY(reg.RegKeyExists(RegistryAccess::CurrentUser, "Corvel\\S", ""));
    // An empty key path does not find the section.
    QVERIFY(!reg.RegKeyExists(RegistryAccess::CurrentUser, "", "S"));
    QCOMPARE(reg.RegReadValue(RegistryAccess::CurrentUser, "Corvel", "S", "", t, "def"), QStringLiteral("unnamed"));
    // A stored empty string reads back as the default, just like a missing value.
    QCOMPARE(reg.RegReadValue(RegistryAccess::CurrentUser, "Corvel", "S", "empty", t, "def"), QStringLiteral("def"));
    QCOMPARE(reg.RegReadValue(RegistryAccess::CurrentUser, "Corvel", "S", "missing", t, "def"), QStringLiteral("def"));
}

void TestErrorLog::writesLandWhereTheSettingsStoreReadsThem()
{
    RegistryAccess &reg = *m_reg;
    // Machine settings land in the system-scope folder set by init, in the file that the QSettings
    // check below opens.
    QVERIFY(reg.SaveMachineSetting("Corvel", "Installed", "SCRRUN.DLL", "1"));
    QCOMPARE(reg.ReadMachineSetting("Corvel", "Installed", "SCRRUN.DLL"), QStringLiteral("1"));
    QSettings machine(m_files->file("machine/Corvel/Corvel.conf"), QSettings::IniFormat);
    QCOMPARE(machine.value("Installed/SCRRUN.DLL").toString(), QStringLiteral("1"));
    // The current user's root reaches the per-user store's own sections.
    QVERIFY(reg.SaveRegValue(RegistryAccess::CurrentUser, "Corvel", "Settings", "MultiInstance", RegistryAccess::Text, "0"));
    // QSettings reads the native user store by itself, with the section name in front of the value
    // name.
    QSettings user(QSettings::NativeFormat, QSettings::UserScope, "Corvel", "Corvel");
    QCOMPARE(user.value("Settings/MultiInstance").toString(), QStringLiteral("0"));
    // The machine section must not appear as a file of its own in the user folder.
    QVERIFY(!QFile::exists(m_files->file("user/Corvel/Installed.conf")));
}

void TestErrorLog::classesRootDoesNotExist()
{
    RegistryAccess &reg = *m_reg;
    auto t = RegistryAccess::Text;
    // Under ClassesRoot the write fails, the key reads as absent and the read falls back to the
    // default, and none of this is logged.
    QVERIFY(!reg.SaveRegValue(RegistryAccess::ClassesRoot, ".syn", "", "", RegistryAccess::Text, "syn_auto_file"));
    QVERIFY(!reg.RegKeyExists(RegistryAccess::ClassesRoot, ".syn", ""));
    QVERIFY(!reg.RegValueEquals(RegistryAccess::ClassesRoot, ".syn", "", "", t, "syn_auto_file"));
    QCOMPARE(reg.RegReadValue(RegistryAccess::ClassesRoot, ".syn", "", "", t, "d"), QStringLiteral("d"));
    QVERIFY(!QFile::exists(m_files->file("CORVEL.log")));
}

void TestErrorLog::failedWritesLogOneLine_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("logged");
    // A plain file where the settings folder should be makes key creation fail. The logged key
    // path is wrapped in doubled quotes.
    QTest::newRow("folder of the file is a file")
        << "folder" << "v" << "(Call SaveRegValue)::[ Trying to create the Registry key ''Corvel\\Sec'' failure.:: Err=20 ]";
    // Here the key opens but the value cannot be saved. An unnamed value leaves a trailing
    // backslash in the logged path.
    QTest::newRow("unnamed value that cannot be saved")
        << "value" << "" << "(Call SaveRegValue)::[ Trying to save the Registry value ''Corvel\\Sec\\'' failure.:: Err=13 ]";
}

void TestErrorLog::failedWritesLogOneLine()
{
    QFETCH(QString, how);
    QFETCH(QString, name);
    QFETCH(QString, logged);
    if (how == u"folder") {
        // A file named 'user' blocks the settings folder that init set up.
        m_files->create("user", "a file where the folder goes");
    } else {
        // The settings file is a link into a folder that does not exist:
        // the key opens, the write cannot land.
        m_files->makeFolder("user/Corvel");
        QVERIFY(QFile::link(m_files->file("nowhere/x.conf"), m_files->file("user/Corvel/Corvel.conf")));
    }
    RegistryAccess &reg = *m_reg;
    QVERIFY(!reg.SaveRegValue(RegistryAccess::CurrentUser, "Corvel", "Sec", name, RegistryAccess::Text, "x"));
    // The failed call leaves a nonzero result for the caller to query.
    QVERIFY(reg.lastResult() != 0);
    const QList<QByteArray> lines = m_files->read("CORVEL.log").split('\n');
    // One CRLF line splits into the line and an empty tail, so two parts mean exactly one logged
    // line.
    QCOMPARE(lines.size(), 2);
    // The date prefix varies, so only the end of the line is compared, including the CR left over
    // from splitting on LF.
    QVERIFY2(lines[0].endsWith(logged.toUtf8() + '\r'), lines[0].constData());
}

QTEST_GUILESS_MAIN(TestErrorLog)
#include "tst_errorlog.moc"
