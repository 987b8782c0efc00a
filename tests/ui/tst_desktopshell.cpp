/*
 * Tests DesktopShell in three ways: whether a list of MIME types has an application under given
 * config and data folders, how missing paths are classified before the desktop is asked anything,
 * and how a local file is handed over. For the last, file URLs are routed through QDesktopServices
 * to an OpenedUrls object, so nothing is launched. The URL it receives must percent-encode the
 * file's exact name bytes.
 */
#include "TestFiles.h"
#include "files/PathCodec.h"
#include "platform/ShellService.h"
#include "ui/DesktopShell.h"

#include <QDesktopServices>
#include <QScopeGuard>
#include <QDir>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

// Takes the addresses the desktop would be asked to open.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    // Every URL received, in order; the byte test expects exactly one.
    QList<QUrl> urls;

public slots:
    // The slot name passed to QDesktopServices::setUrlHandler, which calls it with each file URL
    // it would open.
    void open(const QUrl &url) { urls << url; }
};

// QTest runs each private slot as one test; a _data slot supplies the rows for the slot of the
// same name.
class TestDesktopShell : public QObject
{
    Q_OBJECT

private slots:
    void associations();
    void desktopShellOnMissingPaths();
    void namesAreOpenedByTheirBytes_data();
    void namesAreOpenedByTheirBytes();
};

void TestDesktopShell::associations()
{
    TestFiles t;
    // Both sections count, but an empty value after the equals sign, as for application/x-empty,
    // gives no application.
    t.create("config/mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop\n"
                                     "[Added Associations]\nimage/png=viewer.desktop;\napplication/x-empty=\n");
    t.create("data/applications/mimeinfo.cache", "[MIME Cache]\napplication/pdf=reader.desktop;\n");
    // A desktop file in a subfolder is found through its MimeType list; one marked Hidden=true
    // adds nothing, so audio/flac stays unassociated.
    t.create("data/applications/sub/player.desktop", "[Desktop Entry]\nName=Player\nMimeType=audio/ogg;video/ogg;\n");
    t.create("data/applications/gone.desktop", "[Desktop Entry]\nMimeType=audio/flac;\nHidden=true\n");
    // The second folder does not exist and must simply be skipped.
    const QStringList config{t.file("config"), t.file("nowhere")};
    const QStringList data{t.file("data")};
    auto has = [&](const QStringList &types) { return DesktopShell::HasAssociation(types, config, data); };
    QVERIFY(has({"text/plain"}));
    QVERIFY(has({"text/x-csrc", "text/plain"})); // through its ancestor
    QVERIFY(has({"image/png"}));
    QVERIFY(has({"application/pdf"}));
    QVERIFY(has({"video/ogg"}));
    QVERIFY(!has({"application/x-empty"}));
    QVERIFY(!has({"audio/flac"}));
    // Neither type is named in any of the files, so the search ends without a match.
    QVERIFY(!has({"application/x-executable", "application/octet-stream"}));
}

void TestDesktopShell::desktopShellOnMissingPaths()
{
    // Missing paths are told apart without asking the desktop anything.
    TestFiles t;
    DesktopShell shell;
    QCOMPARE(shell.Open(t.file("missing.txt")), ShellResult::FileNotFound);
    // A missing folder in the path gives PathNotFound; a missing file in an existing folder gives
    // FileNotFound.
    QCOMPARE(shell.Open(t.file("no/such/folder/file.txt")), ShellResult::PathNotFound);
    // A file: URL is judged by the local path it names.
    QCOMPARE(shell.Open(QUrl::fromLocalFile(t.file("missing.txt")).toString()), ShellResult::FileNotFound);
    // An item's file is a file, whatever its name looks like: never an
    // address, never another file.
    const QString before = QDir::currentPath();
    // OpenLocal resolves these names against the working folder, which must therefore be the test
    // folder: the mailto name is then a missing file there, and the other two have a missing
    // folder before their last slash.
    QVERIFY(QDir::setCurrent(t.path()));
    QCOMPARE(shell.OpenLocal(QStringLiteral("mailto:nobody@example.org")), ShellResult::FileNotFound);
    QCOMPARE(shell.OpenLocal(QStringLiteral("file:/etc/passwd")), ShellResult::PathNotFound);
    QCOMPARE(shell.OpenLocal(QStringLiteral("https://example.org/x")), ShellResult::PathNotFound);
    QDir::setCurrent(before);
}

void TestDesktopShell::namesAreOpenedByTheirBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("Latin-1, not UTF-8") << QByteArray("caf\xe9.txt") << QByteArray("caf%E9.txt");
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9.txt") << QByteArray("caf%C3%A9.txt");
    QTest::newRow("blank and percent sign") << QByteArray("a b%20.txt") << QByteArray("a%20b%2520.txt");
}

void TestDesktopShell::namesAreOpenedByTheirBytes()
{
    // The desktop is handed the address of this very file, never that of
    // another one (a name read as UTF-8 with its bad bytes replaced).
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, encoded);
    TestFiles t;
    const QByteArray folder = QFile::encodeName(t.path());
    // The second name is what the Latin-1 name turns into after a lossy UTF-8 reading; because it
    // exists too, such a mix-up would open a real file, and only the URL check below can catch it.
    const QByteArrayList files{name, QByteArray("caf\xef\xbf\xbd.txt")};
    for (const QByteArray &file : files) {
        // POSIX calls take the name bytes exactly as given, with no text conversion in between.
        const int fd = ::open((folder + '/' + file).constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "text\n", 5), 5);
        ::close(fd);
    }
    // Names the temporary folder could not remove by their text.
    const auto removeFiles = qScopeGuard([&] {
        for (const QByteArray &file : files)
            ::unlink((folder + '/' + file).constData());
    });
    // Whether or not the test finds the MIME database.
    t.create("config/mimeapps.list",
             "[Default Applications]\ntext/plain=editor.desktop\napplication/octet-stream=editor.desktop\n");
    const QByteArray configBefore = qgetenv("XDG_CONFIG_HOME");
    // The association lookup then reads the mimeapps.list just written; the old value is put back
    // right after the call.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(t.file("config")));
    OpenedUrls opened;
    // File URLs go to opened.open instead of to an application.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    DesktopShell shell;
    const int result = shell.OpenLocal(PathFromBytes(folder + '/' + name));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    qputenv("XDG_CONFIG_HOME", configBefore);

    QCOMPARE(result, ShellResult::Success);
    QCOMPARE(opened.urls.size(), 1);
    const QByteArray address = opened.urls[0].toEncoded();
    QVERIFY2(address.endsWith('/' + encoded), address.constData());
    // For the third row, the literal percent sign is sent as %25, so one decoding of the address
    // gives the name bytes back exactly, its %20 included.
    QCOMPARE(QByteArray::fromPercentEncoding(address.mid(int(qstrlen("file://")))), folder + '/' + name);
}

QTEST_MAIN(TestDesktopShell)
#include "tst_desktopshell.moc"
