#include "TestFiles.h"
#include "ui/DesktopShell.h"

#include <QDir>
#include <QTest>
#include <QUrl>

class TestDesktopShell : public QObject
{
    Q_OBJECT

private slots:
    void associations();
    void desktopShellOnMissingPaths();
};

void TestDesktopShell::associations()
{
    TestFiles t;
    t.create("config/mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop\n"
                                     "[Added Associations]\nimage/png=viewer.desktop;\napplication/x-empty=\n");
    t.create("data/applications/mimeinfo.cache", "[MIME Cache]\napplication/pdf=reader.desktop;\n");
    t.create("data/applications/sub/player.desktop", "[Desktop Entry]\nName=Player\nMimeType=audio/ogg;video/ogg;\n");
    t.create("data/applications/gone.desktop", "[Desktop Entry]\nMimeType=audio/flac;\nHidden=true\n");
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
    QVERIFY(!has({"application/x-executable", "application/octet-stream"}));
}

void TestDesktopShell::desktopShellOnMissingPaths()
{
    // Missing paths are told apart without asking the desktop anything.
    TestFiles t;
    DesktopShell shell;
    QCOMPARE(shell.Open(t.file("missing.txt")), ShellResult::FileNotFound);
    QCOMPARE(shell.Open(t.file("no/such/folder/file.txt")), ShellResult::PathNotFound);
    QCOMPARE(shell.Open(QUrl::fromLocalFile(t.file("missing.txt")).toString()), ShellResult::FileNotFound);
    // An item's file is a file, whatever its name looks like: never an
    // address, never another file.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(t.path()));
    QCOMPARE(shell.OpenLocal(QStringLiteral("mailto:nobody@example.org")), ShellResult::FileNotFound);
    QCOMPARE(shell.OpenLocal(QStringLiteral("file:/etc/passwd")), ShellResult::PathNotFound);
    QCOMPARE(shell.OpenLocal(QStringLiteral("https://example.org/x")), ShellResult::PathNotFound);
    QDir::setCurrent(before);
}

QTEST_MAIN(TestDesktopShell)
#include "tst_desktopshell.moc"
