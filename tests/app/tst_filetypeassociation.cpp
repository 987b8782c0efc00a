/*
 * Tests how the template file type is registered on a Linux desktop. RegisterFileType writes a
 * MIME package and a desktop entry, both machine-wide and per user, then adds the type to the
 * user's mimeapps.list, and reports each file it wrote through written(). init gives every test a
 * fresh TestFiles folder and ErrorLog, and places() points all target folders into that folder.
 * The static helpers ExecArgument, ExecProgram, DesktopEntry and AddToMimeAppsList are checked
 * alone as byte-for-byte transforms. RegisterFileType is judged by its return value, by written(),
 * by the files left on disk and by the lines in the log.
 */
#include "TestFiles.h"
#include "app/FileTypeAssociation.h"
#include "app/Startup.h"
#include "platform/ErrorLog.h"
#include "files/FileSystem.h"
#include "settings/SettingsStore.h"
#include "ui/MainWindow.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QXmlStreamReader>

#include <unistd.h>

// The template file type: the MIME package, the desktop entry and the
// user's mimeapps.list, written only when they differ.
class TestFileTypeAssociation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void execArgument_data();
    void execArgument();
    void mimeAppsList_data();
    void mimeAppsList();
    void writesTheFilesOnce();
    void existingDefaultIsKept();
    void failureLogsOneLineAndStops_data();
    void failureLogsOneLineAndStops();
    void startUpRegistersForAnAdministrator();
    void hugeMimeAppsListIsLeftAlone();
    void installedProgramKeepsTheMachineWideFiles_data();
    void installedProgramKeepsTheMachineWideFiles();
    void buildTreeWritesNothingMachineWide();

private:
    FileTypeAssociation::Places places() const;
    QList<QByteArray> logLines() const;

    // Held by pointer so init can replace it with a new, empty folder before each test function.
    std::unique_ptr<TestFiles> m_files;
    LocalFileSystem m_fs;
    // Writes into the test folder; logLines reads its output back from CORVEL.log there.
    std::unique_ptr<ErrorLog> m_log;
};

// QtTest calls this before every test function, so no test sees another's files or log lines.
void TestFileTypeAssociation::init()
{
    m_files = std::make_unique<TestFiles>();
    m_log = std::make_unique<ErrorLog>(m_fs, m_files->path(), QStringLiteral("corvel"));
}

// programPath need not exist. installed is true, so machine-wide files are written as well;
// systemDataDirs keeps its default unless a test sets it.
FileTypeAssociation::Places TestFileTypeAssociation::places() const
{
    FileTypeAssociation::Places p;
    p.programPath = QStringLiteral("/opt/corvel/bin/corvel");
    p.userData = m_files->file("home/data");
    p.userConfig = m_files->file("home/config");
    p.systemData = m_files->file("system");
    p.installed = true;
    return p;
}

QList<QByteArray> TestFileTypeAssociation::logLines() const
{
    // Each logged line ends with a newline, so split leaves an empty last element; removing it
    // makes one logged line count as exactly one.
    QList<QByteArray> lines = m_files->read("CORVEL.log").split('\n');
    lines.removeLast();
    return lines;
}

// Rows follow desktop-entry Exec quoting. Paths with a blank, quote, dollar, backslash or tab are
// wrapped in double quotes, and a percent sign is doubled. Inside quotes, the escaping backslash
// is itself escaped at the string level. So /o/a"b$c\d becomes "/o/a\\"b\\$c\\\\d" as written in
// the file.
void TestFileTypeAssociation::execArgument_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/usr/bin/corvel" << "/usr/bin/corvel";
    QTest::newRow("blank") << "/opt/my apps/corvel" << "\"/opt/my apps/corvel\"";
    QTest::newRow("percent") << "/opt/100%/corvel" << "/opt/100%%/corvel";
    QTest::newRow("quote, dollar, backslash")
        << "/o/a\"b$c\\d" << "\"/o/a\\\\\"b\\\\$c\\\\\\\\d\"";
    QTest::newRow("tab") << "/o/a\tb" << "\"/o/a\\tb\"";
}

// Round trip: ExecProgram must take the Exec value, with its %f field code, back to the exact
// path, and DesktopEntry must emit that same Exec line.
void TestFileTypeAssociation::execArgument()
{
    QFETCH(QString, path);
    QFETCH(QString, exec);
    QCOMPARE(FileTypeAssociation::ExecArgument(path), exec);
    QCOMPARE(FileTypeAssociation::ExecProgram(exec + " %f"), path);
    QVERIFY(FileTypeAssociation::DesktopEntry(path).contains("\nExec=" + exec.toUtf8() + " %f\n"));
}

// ours always ends with ';'. Expected outputs show the rules: missing groups are added, Added
// Associations first. Our entry goes at the end of each existing group, and other lines and
// spacing are left as they are. A value lacking its final ';' gets one before corvel.desktop is
// appended. A file already holding both entries comes back byte-identical, even with no final line
// end.
void TestFileTypeAssociation::mimeAppsList_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QByteArray ours = "application/x-corvel-template=corvel.desktop;";
    QTest::newRow("no file") << QByteArray()
                             << "[Added Associations]\n" + ours + "\n\n[Default Applications]\n" + ours + "\n";
    QTest::newRow("other entries are kept as they are")
        << QByteArray("# mine\n[Default Applications]\ntext/plain=vim.desktop;\n\n[Added Associations]\n text/plain = a.desktop;b.desktop\n")
        << "# mine\n[Default Applications]\ntext/plain=vim.desktop;\n" + ours + "\n\n[Added Associations]\n text/plain = a.desktop;b.desktop\n"
               + ours + "\n";
    QTest::newRow("ours added to the type's list")
        << QByteArray("[Added Associations]\napplication/x-corvel-template=other.desktop\n[Default Applications]\n"
                      "application/x-corvel-template=\n")
        << QByteArray("[Added Associations]\napplication/x-corvel-template=other.desktop;corvel.desktop;\n"
                      "[Default Applications]\napplication/x-corvel-template=corvel.desktop;\n");
    QTest::newRow("all in place: the same bytes, even without a last line end")
        << "[Added Associations]\nx/y=z;\n" + ours + "\n[Default Applications]\napplication/x-corvel-template=corvel.desktop"
        << "[Added Associations]\nx/y=z;\n" + ours + "\n[Default Applications]\napplication/x-corvel-template=corvel.desktop";
}

void TestFileTypeAssociation::mimeAppsList()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QCOMPARE(FileTypeAssociation::AddToMimeAppsList(before, FileTypeAssociation::MimeType, FileTypeAssociation::DesktopId),
             after);
}

// written() lists files in the order they were written: machine-wide before per-user, the MIME
// package before the desktop entry, and mimeapps.list last. failureLogsOneLineAndStops_data counts
// on that order.
void TestFileTypeAssociation::writesTheFilesOnce()
{
    FileTypeAssociation association(*m_log);
    const FileTypeAssociation::Places p = places();
    QVERIFY(association.RegisterFileType(p));
    QCOMPARE(association.written(),
             (QStringList{p.systemData + "/mime/packages/corvel.xml", p.systemData + "/applications/corvel.desktop",
                          p.userData + "/mime/packages/corvel.xml", p.userData + "/applications/corvel.desktop",
                          p.userConfig + "/mimeapps.list"}));

    // The MIME package: valid XML declaring our type for *.syn.
    QXmlStreamReader xml(m_files->read("home/data/mime/packages/corvel.xml"));
    QStringList seen;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Collects type, comment text and glob in document order, so the expected list also checks
        // the order the package gives them.
        if (xml.name() == u"mime-info")
            QCOMPARE(xml.namespaceUri(), u"http://www.freedesktop.org/standards/shared-mime-info");
        else if (xml.name() == u"mime-type")
            seen << xml.attributes().value("type").toString();
        else if (xml.name() == u"glob")
            seen << xml.attributes().value("pattern").toString();
        else if (xml.name() == u"comment")
            seen << xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(seen, (QStringList{FileTypeAssociation::MimeType, "Sync template", "*.syn"}));

    const QByteArray entry = m_files->read("home/data/applications/corvel.desktop");
    QVERIFY(entry.contains("\nExec=/opt/corvel/bin/corvel %f\n"));
    QVERIFY(entry.contains("\nMimeType=application/x-corvel-template;\n"));
    QCOMPARE(m_files->read("system/applications/corvel.desktop"), entry);
    const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
    // The validator runs only where it is installed, and it must print nothing and exit with 0.
    if (!validate.isEmpty()) {
        QProcess v;
        v.start(validate, {m_files->file("home/data/applications/corvel.desktop")});
        QVERIFY(v.waitForFinished());
        QCOMPARE(v.readAllStandardOutput() + v.readAllStandardError(), QByteArray());
        QCOMPARE(v.exitCode(), 0);
    }
    // Where update-mime-database exists, the user MIME folder must already hold compiled globs, so
    // registering refreshes the database.
    if (!QStandardPaths::findExecutable("update-mime-database").isEmpty())
        QVERIFY(m_files->read("home/data/mime/globs2").contains("application/x-corvel-template:*.syn"));

    // A second start finds everything in place.
    FileTypeAssociation again(*m_log);
    // Every file now matches, so nothing is rewritten. No log file at all shows that neither run
    // logged an error.
    QVERIFY(again.RegisterFileType(p));
    QCOMPARE(again.written(), QStringList());
    QVERIFY(!QFile::exists(m_files->file("CORVEL.log")));
}

// Another program's default for our type is kept. Only the missing Added Associations group is
// appended, after a blank line.
void TestFileTypeAssociation::existingDefaultIsKept()
{
    const QByteArray list = "[Default Applications]\napplication/x-corvel-template=other.desktop;\n";
    m_files->create("home/config/mimeapps.list", list);
    FileTypeAssociation association(*m_log);
    QVERIFY(association.RegisterFileType(places()));
    QCOMPARE(m_files->read("home/config/mimeapps.list"),
             list + "\n[Added Associations]\napplication/x-corvel-template=corvel.desktop;\n");
}

void TestFileTypeAssociation::failureLogsOneLineAndStops_data()
{
    // What is put at `blocked`: a file where a folder must go, a folder
    // where a file goes, or a link there (to a victim file, or dangling),
    // which is neither read nor written through.
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<QString>("kind");
    // Files written before the blocked one, in the order writesTheFilesOnce checks. For example,
    // the user's desktop entry comes after the two machine-wide files and the user's MIME package,
    // so 3. mimeapps.list is last, so 4.
    QTest::addColumn<int>("writtenBefore");
    QTest::newRow("machine-wide MIME folder") << "system/mime" << "file" << 0;
    QTest::newRow("user's desktop entry") << "home/data/applications/corvel.desktop" << "folder" << 3;
    QTest::newRow("mimeapps.list") << "home/config/mimeapps.list" << "folder" << 4;
    QTest::newRow("machine-wide MIME package, link to a victim") << "system/mime/packages/corvel.xml" << "link" << 0;
    QTest::newRow("machine-wide desktop entry, dangling link") << "system/applications/corvel.desktop" << "dangling"
                                                                << 1;
    QTest::newRow("user's desktop entry, link to a victim") << "home/data/applications/corvel.desktop" << "link" << 3;
    QTest::newRow("mimeapps.list, link to a victim") << "home/config/mimeapps.list" << "link" << 4;
    QTest::newRow("mimeapps.list, dangling link") << "home/config/mimeapps.list" << "dangling" << 4;
}

void TestFileTypeAssociation::failureLogsOneLineAndStops()
{
    QFETCH(QString, blocked);
    QFETCH(QString, kind);
    QFETCH(int, writtenBefore);
    const QByteArray victim = "[Default Applications]\ntext/plain=vim.desktop;\n";
    // A link points either at a victim file with known bytes or at a path that is never created,
    // so it dangles.
    const QString target = kind == "link" ? m_files->create("victim", victim) : m_files->file("nothing-here");
    if (kind == "folder") {
        m_files->makeFolder(blocked);
    } else if (kind == "file") {
        m_files->create(blocked, "not a folder");
    } else {
        // The parent folder is made first so the link can be created there.
        m_files->makeFolder(QFileInfo(blocked).path());
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(m_files->file(blocked)).constData()),
                 0);
    }
    FileTypeAssociation association(*m_log);
    QVERIFY(!association.RegisterFileType(places()));
    // Registration stops at the blocked path: only the files before it were written.
    QCOMPARE(association.written().size(), writtenBefore);
    const QList<QByteArray> lines = logLines();
    QCOMPARE(lines.size(), 1);
    // The single log line names the blocked path.
    QVERIFY2(lines[0].contains("(Call RegisterFileType)::[ Trying to save the file ''" + m_files->file(blocked).toUtf8()),
             lines[0].constData());
    const QFileInfo mimeApps(m_files->file("home/config/mimeapps.list"));
    // No failing row ends with mimeapps.list as a regular file. A link placed there passes only
    // because it is still a link.
    QVERIFY(!mimeApps.isFile() || mimeApps.isSymLink());
    // The link still points where it did, so nothing replaced it with a file.
    if (kind == "link" || kind == "dangling")
        QCOMPARE(QFileInfo(m_files->file(blocked)).symLinkTarget(), target);
    // The victim's bytes are unchanged, so nothing was written through the link.
    if (kind == "link")
        QCOMPARE(m_files->read("victim"), victim);
    // Nothing was created at the dangling link's target.
    if (kind == "dangling")
        QVERIFY(!QFileInfo::exists(target));
}

// Full start-up with MultiInstance set. The user's desktop entry appears only when the effective
// user is root, and its Exec names the running test program.
void TestFileTypeAssociation::startUpRegistersForAnAdministrator()
{
    LocalFileSystem fs;
    SettingsStore store(m_files->file("Corvel.conf"));
    store.write(QStringLiteral("Settings"), QStringLiteral("MultiInstance"), QStringLiteral("1"));
    std::unique_ptr<MainWindow> w = Main({}, fs, store);
    QVERIFY(w);
    const QString entry = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/corvel.desktop");
    QCOMPARE(QFileInfo::exists(entry), ::geteuid() == 0);
    if (::geteuid() == 0) {
        QFile f(entry);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("Exec=" + QFile::encodeName(QCoreApplication::applicationFilePath()) + " %f"));
    }
}

void TestFileTypeAssociation::hugeMimeAppsListIsLeftAlone()
{
    // A sparse file: large to read, cheap to make.
    const QString list = m_files->create("home/config/mimeapps.list", "[Default Applications]\n");
    QVERIFY(QFile::resize(list, FileTypeAssociation::MaxMimeAppsList * 8));
    // Nanoseconds since the epoch; checked afterwards as 1000000000000 ms, to show the file was
    // not touched.
    TestFiles::setMtime(list, 1000000000000000000LL);
    FileTypeAssociation association(*m_log);
    // An over-large list makes registration fail with one "read" log line. The list is neither
    // written nor modified.
    QVERIFY(!association.RegisterFileType(places()));
    QVERIFY(!association.written().contains(list));
    const QFileInfo after(list);
    QCOMPARE(after.size(), FileTypeAssociation::MaxMimeAppsList * 8);
    QCOMPARE(after.lastModified().toMSecsSinceEpoch(), 1000000000000LL);
    const QList<QByteArray> lines = logLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains("Trying to read the file ''" + list.toUtf8() + "'' failure."), lines[0].constData());
}

void TestFileTypeAssociation::installedProgramKeepsTheMachineWideFiles_data()
{
    QTest::addColumn<QString>("folder"); // of the entry already there
    QTest::addColumn<QString>("program"); // what its Exec starts, relative to the test folder
    QTest::addColumn<bool>("programExists");
    QTest::addColumn<QByteArray>("mimeType");
    // Whether the machine-wide desktop entry and MIME package are written.
    QTest::addColumn<bool>("machineWide");
    const QByteArray ours = "application/x-corvel-template;";
    // The machine-wide files are left alone only when an existing entry in one of the system
    // folders starts a program that exists and declares our type. A missing program or another
    // type means they are written.
    QTest::newRow("package in a later folder") << "package" << "usr/bin/corvel" << true << ours << false;
    QTest::newRow("package in the first folder") << "system" << "usr/bin/corvel" << true << ours << false;
    QTest::newRow("program with a blank in its path") << "package" << "my apps/corvel" << true << ours << false;
    QTest::newRow("program gone") << "package" << "usr/bin/corvel" << false << ours << true;
    QTest::newRow("entry for another type") << "package" << "usr/bin/corvel" << true << QByteArray("text/plain;") << true;
}

void TestFileTypeAssociation::installedProgramKeepsTheMachineWideFiles()
{
    QFETCH(QString, folder);
    QFETCH(QString, program);
    QFETCH(bool, programExists);
    QFETCH(QByteArray, mimeType);
    QFETCH(bool, machineWide);
    const QString programPath = m_files->file(program);
    if (programExists) {
        m_files->create(program, "#!/bin/sh\n");
        // Made executable so that the entry's Exec points at a present program. The "program gone"
        // row leaves the file absent.
        QVERIFY(QFile::setPermissions(programPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QByteArray entry = FileTypeAssociation::DesktopEntry(programPath);
    // Builds an entry for another type while keeping every other line the same.
    entry.replace("MimeType=application/x-corvel-template;", "MimeType=" + mimeType);
    m_files->create(folder + "/applications/corvel.desktop", entry);

    FileTypeAssociation::Places p = places();
    // Both folders are searched; systemData is first and is also where machine-wide files would
    // go.
    p.systemDataDirs = QStringList{p.systemData, m_files->file("package")};
    FileTypeAssociation association(*m_log);
    QVERIFY(association.RegisterFileType(p));
    QCOMPARE(association.written().contains(p.systemData + "/applications/corvel.desktop"), machineWide);
    QCOMPARE(association.written().contains(p.systemData + "/mime/packages/corvel.xml"), machineWide);
    // The per-user entry is written in every row, whatever happens machine-wide.
    QVERIFY(association.written().contains(p.userData + "/applications/corvel.desktop"));
    if (folder == "system")
        QCOMPARE(m_files->read("system/applications/corvel.desktop"), entry);
}

void TestFileTypeAssociation::buildTreeWritesNothingMachineWide()
{
    FileTypeAssociation::Places p = places();
    // installed is false, so nothing machine-wide is written even into an empty folder; per-user
    // files still are.
    p.installed = false;
    p.systemDataDirs = QStringList{p.systemData};
    FileTypeAssociation association(*m_log);
    QVERIFY(association.RegisterFileType(p));
    QVERIFY(!QFileInfo::exists(p.systemData + "/applications/corvel.desktop"));
    QVERIFY(!QFileInfo::exists(p.systemData + "/mime/packages/corvel.xml"));
    QVERIFY(association.written().contains(p.userData + "/applications/corvel.desktop"));

    // Where the package puts it, and from a build tree.
    const QString bindir = QStringLiteral(CORVEL_INSTALL_BINDIR);
    // FromEnvironment counts a program in the install bindir as installed exactly when that folder
    // exists. It counts the test program itself as not installed.
    QCOMPARE(FileTypeAssociation::Places::FromEnvironment(bindir + "/corvel").installed, QFileInfo::exists(bindir));
    QVERIFY(!FileTypeAssociation::Places::FromEnvironment(QCoreApplication::applicationFilePath()).installed);
}

QTEST_MAIN(TestFileTypeAssociation)
#include "tst_filetypeassociation.moc"
