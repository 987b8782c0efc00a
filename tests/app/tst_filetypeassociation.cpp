#include "TestFiles.h"
#include "app/FileTypeAssociation.h"
#include "app/basMain.h"
#include "platform/ErrorLog.h"
#include "platform/FileSystem.h"
#include "platform/SettingsStore.h"
#include "ui/fmain.h"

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

private:
    FileTypeAssociation::Places places() const;
    QList<QByteArray> logLines() const;

    std::unique_ptr<TestFiles> m_files;
    LocalFileSystem m_fs;
    std::unique_ptr<ErrorLog> m_log;
};

void TestFileTypeAssociation::init()
{
    m_files = std::make_unique<TestFiles>();
    m_log = std::make_unique<ErrorLog>(m_fs, m_files->path(), QStringLiteral("corvel"));
}

FileTypeAssociation::Places TestFileTypeAssociation::places() const
{
    FileTypeAssociation::Places p;
    p.programPath = QStringLiteral("/opt/corvel/bin/corvel");
    p.userData = m_files->file("home/data");
    p.userConfig = m_files->file("home/config");
    p.systemData = m_files->file("system");
    return p;
}

QList<QByteArray> TestFileTypeAssociation::logLines() const
{
    QList<QByteArray> lines = m_files->read("CORVEL.log").split('\n');
    lines.removeLast();
    return lines;
}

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

void TestFileTypeAssociation::execArgument()
{
    QFETCH(QString, path);
    QFETCH(QString, exec);
    QCOMPARE(FileTypeAssociation::ExecArgument(path), exec);
    QVERIFY(FileTypeAssociation::DesktopEntry(path).contains("\nExec=" + exec.toUtf8() + " %f\n"));
}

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
    if (!validate.isEmpty()) {
        QProcess v;
        v.start(validate, {m_files->file("home/data/applications/corvel.desktop")});
        QVERIFY(v.waitForFinished());
        QCOMPARE(v.readAllStandardOutput() + v.readAllStandardError(), QByteArray());
        QCOMPARE(v.exitCode(), 0);
    }
    if (!QStandardPaths::findExecutable("update-mime-database").isEmpty())
        QVERIFY(m_files->read("home/data/mime/globs2").contains("application/x-corvel-template:*.syn"));

    // A second start finds everything in place.
    FileTypeAssociation again(*m_log);
    QVERIFY(again.RegisterFileType(p));
    QCOMPARE(again.written(), QStringList());
    QVERIFY(!QFile::exists(m_files->file("CORVEL.log")));
}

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
    QTest::addColumn<QString>("blocked"); // made a file where a folder must go, or a folder where a file goes
    QTest::addColumn<bool>("asFolder");
    QTest::addColumn<int>("writtenBefore");
    QTest::newRow("machine-wide MIME folder") << "system/mime" << false << 0;
    QTest::newRow("user's desktop entry") << "home/data/applications/corvel.desktop" << true << 3;
    QTest::newRow("mimeapps.list") << "home/config/mimeapps.list" << true << 4;
}

void TestFileTypeAssociation::failureLogsOneLineAndStops()
{
    QFETCH(QString, blocked);
    QFETCH(bool, asFolder);
    QFETCH(int, writtenBefore);
    if (asFolder)
        m_files->makeFolder(blocked);
    else
        m_files->create(blocked, "not a folder");
    FileTypeAssociation association(*m_log);
    QVERIFY(!association.RegisterFileType(places()));
    QCOMPARE(association.written().size(), writtenBefore);
    const QList<QByteArray> lines = logLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains("(Call RegisterFileType)::[ Trying to save the file ''" + m_files->path().toUtf8()),
             lines[0].constData());
    QVERIFY(!QFileInfo(m_files->file("home/config/mimeapps.list")).isFile());
}

void TestFileTypeAssociation::startUpRegistersForAnAdministrator()
{
    LocalFileSystem fs;
    SettingsStore store(m_files->file("Corvel.conf"));
    store.write(QStringLiteral("Settings"), QStringLiteral("MultiInstance"), QStringLiteral("1"));
    std::unique_ptr<fmain> w = Main({}, fs, store);
    QVERIFY(w);
    const QString entry = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/corvel.desktop");
    QCOMPARE(QFileInfo::exists(entry), ::geteuid() == 0);
    if (::geteuid() == 0) {
        QFile f(entry);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("Exec=" + QFile::encodeName(QCoreApplication::applicationFilePath()) + " %f"));
    }
}

QTEST_MAIN(TestFileTypeAssociation)
#include "tst_filetypeassociation.moc"
