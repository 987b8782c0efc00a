/*
 * Tests program start, partly in this process through Main and partly by running the executable.
 * Covered are turning the arguments into one template path, the defaults a first start writes, the
 * report of a missing stored or given template, a window closed while a large template opens,
 * termination while a message box waits, and the exit codes and output for help, unknown options
 * and an unusable display. Message boxes shown inside Main are found and accepted by timers. Those
 * timers fire only once the box's modal loop processes events.
 */
#include "TestFiles.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "files/FileSystem.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace SettingsKeys;

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void firstStartWritesDefaults();
    void storedVelcorThatIsGoneIsReportedAndCleared();
    void commandLineTemplateIsOpened();
    void closedWhileOpeningEndsTheStart();
    void terminationClosesAnOpenBox_data();
    void terminationClosesAnOpenBox();
    void helpAndUnknownOptions_data();
    void helpAndUnknownOptions();
    void noBuildFolderIsCompiledIn();
};

void TestStartup::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("path");
    // The arguments are joined with single spaces. A leading quote is dropped together with a
    // matching trailing one, but a trailing quote alone is kept. Nothing is trimmed, dashes are
    // plain text, and a lone quote gives an empty path.
    QTest::newRow("none") << QStringList() << "";
    QTest::newRow("plain path") << QStringList{"/t/a.syn"} << "/t/a.syn";
    QTest::newRow("quoted path with a blank") << QStringList{"\"/t/my file.syn\""} << "/t/my file.syn";
    QTest::newRow("quotes split by the shell") << QStringList{"\"/t/my", "file.syn\""} << "/t/my file.syn";
    QTest::newRow("leading quote only") << QStringList{"\"/t/a.syn"} << "/t/a.syn";
    QTest::newRow("trailing quote only is kept") << QStringList{"/t/a.syn\""} << "/t/a.syn\"";
    QTest::newRow("two unquoted words") << QStringList{"/t/my", "file.syn"} << "/t/my file.syn";
    QTest::newRow("no trimming") << QStringList{" /t/a.syn "} << " /t/a.syn ";
    QTest::newRow("a dash is no switch") << QStringList{"-x"} << "-x";
    QTest::newRow("just a quote") << QStringList{"\""} << "";
}

void TestStartup::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, path);
    QCOMPARE(CommandLineTemplatePath(arguments), path);
}

void TestStartup::firstStartWritesDefaults()
{
    TestFiles files;
    LocalFileSystem fs;
    SettingsStore store(files.file("Corvel.conf"));
    // An empty Velcor means there is no stored template to open at start.
    store.write(DynData, Velcor, QString());
    std::unique_ptr<MainWindow> w = Main({}, fs, store);
    QVERIFY(w);
    QVERIFY(w->isVisible());
    // A second store on the same file shows what Main wrote to disk.
    SettingsStore read(files.file("Corvel.conf"));
    QCOMPARE(read.read(Settings, MultiInstance), QStringLiteral("0"));
    QCOMPARE(read.read(Settings, SaveBakFile), QStringLiteral("1"));
    QCOMPARE(read.read(Settings, MsgBoxResult), QStringLiteral("1"));
    QCOMPARE(read.read(Settings, AllowSkip), QStringLiteral("True"));
    // The session's options must match the written defaults.
    QVERIFY(w->session().options.SaveBakFile);
    QVERIFY(!w->session().options.MultiInstance);
    QVERIFY(w->session().lists.SkippedFolders.has_value());
}

void TestStartup::storedVelcorThatIsGoneIsReportedAndCleared()
{
    TestFiles files;
    LocalFileSystem fs;
    SettingsStore store(files.file("Corvel.conf"));
    const QString gone = files.file("gone.syn");
    store.write(DynData, Velcor, gone);
    QString shown;
    // A zero timer fires within the box's loop while Main is blocked. It records "title|text" and
    // accepts the box. With no modal box it records nothing, and the comparison below fails.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown = box->windowTitle() + u'|' + box->text();
        box->accept();
    });
    std::unique_ptr<MainWindow> w = Main({}, fs, store);
    QVERIFY(w);
    // The title is Corvel, and the text is the path, a blank line and "File not found.". Velcor is
    // then cleared.
    QCOMPARE(shown, QStringLiteral("Corvel|") + gone + QStringLiteral("\n\nFile not found."));
    QCOMPARE(store.read(DynData, Velcor), QString());
}

void TestStartup::commandLineTemplateIsOpened()
{
    TestFiles files;
    LocalFileSystem fs;
    SettingsStore store(files.file("Corvel.conf"));
    const QString path = files.create("my list.syn", "[Files]\r\n/s/a=/t/a\r\n/s/b=/t/b\r\n");
    // The path is split across two arguments and joined as in the commandLine rows.
    std::unique_ptr<MainWindow> w = Main({QStringLiteral("\"") + files.file("my"), QStringLiteral("list.syn\"")}, fs, store);
    QVERIFY(w);
    QCOMPARE(w->session().lists.ItemCount(), 2);
    QCOMPARE(w->session().document.CurrentTemplatePath, path);
    QCOMPARE(w->windowTitle(), QStringLiteral("Corvel - ") + path);
    QCOMPARE(store.read(DynData, Velcor), path);

    // A template that is not there: the message, and the window stays.
    w.reset(); // a start next to a running window would hand over to it
    QString shown;
    // Polls every 10 ms, so a box shown at any point during Main is found and accepted.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->windowTitle() + u'|' + box->text();
            box->accept();
        }
    });
    poll.start(10);
    std::unique_ptr<MainWindow> w2 = Main({files.file("none.syn")}, fs, store);
    QVERIFY(w2);
    // This box is titled Open, unlike the start-up box for a stored template.
    QCOMPARE(shown, QStringLiteral("Open|") + files.file("none.syn") + QStringLiteral("\n\nFile not found."));
    QCOMPARE(w2->session().lists.ItemCount(), 0);
}

void TestStartup::closedWhileOpeningEndsTheStart()
{
    TestFiles files;
    LocalFileSystem fs;
    SettingsStore store(files.file("Corvel.conf"));
    // Single-instance mode makes this start claim the server name, and the end of the test checks
    // that name.
    store.write(Settings, MultiInstance, QStringLiteral("0"));
    QByteArray text = "[Files]\r\n";
    // 58000 entries give a large file, so the poll can see the title before the open finishes.
    for (int i = 0; i < 58000; ++i)
        text += "/s/f" + QByteArray::number(i) + "=/t/f" + QByteArray::number(i) + "\r\n";
    const QString path = files.create("large.syn", text);

    // Closed as soon as the window shows the template's name.
    bool closed = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<MainWindow *>(widget);
            // The flag makes close be called once. A visible window whose title ends with the path
            // is one that is opening the template.
            if (!closed && window && window->isVisible() && window->windowTitle().endsWith(path))
                closed = window->close();
        }
    });
    poll.start(1);
    std::unique_ptr<MainWindow> w = Main({path}, fs, store);
    poll.stop();
    QVERIFY(closed);
    // Main returns null when the window was closed during the open.
    QVERIFY(!w);
    // Nothing holds the socket: the next start is the first again.
    std::unique_ptr<SingleInstance> next;
    // Claim::First shows the closed start left the name free.
    QCOMPARE(SingleInstance::ClaimOrFind(SingleInstance::ServerName(), next), SingleInstance::Claim::First);
}

void TestStartup::terminationClosesAnOpenBox_data()
{
    // A gone stored template brings a box before the window. A missing argument brings the
    // window's Open box.
    QTest::addColumn<bool>("storedGone");  // the stored template is gone: a box before the window
    QTest::addColumn<QString>("argument"); // a missing template: the window's Open box
    QTest::newRow("start-up box") << true << QString();
    QTest::newRow("box of the template being opened") << false << "none.syn";
}

void TestStartup::terminationClosesAnOpenBox()
{
    QFETCH(bool, storedGone);
    QFETCH(QString, argument);
    TestFiles files;
    SettingsStore store;
    store.write(DynData, Velcor, storedGone ? files.file("gone.syn") : QString());
    // Multi-instance is on, so the child keeps its own window instead of taking part in a
    // hand-over.
    store.write(Settings, MultiInstance, QStringLiteral("1"));
    QVERIFY(store.sync());
    QProcess corvel;
    // The child runs in the test folder, so "none.syn" is looked up there.
    corvel.setWorkingDirectory(files.path());
    corvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    corvel.start(QStringLiteral(CORVEL_EXE), argument.isEmpty() ? QStringList() : QStringList{argument});
    QVERIFY(corvel.waitForStarted());
    // 1.5 s for the box to appear. The child must still be running, since the box waits for an
    // answer.
    QTest::qWait(1500);
    QCOMPARE(corvel.state(), QProcess::Running); // the box waits for its user
    corvel.terminate();
    const bool ended = corvel.waitForFinished(10000);
    if (!ended)
        corvel.kill();
    QVERIFY(ended);
    QCOMPARE(corvel.exitStatus(), QProcess::NormalExit);
    // A normal exit with 128 + SIGTERM, that is 143, rather than death by the signal.
    QCOMPARE(corvel.exitCode(), 128 + SIGTERM);
}

void TestStartup::helpAndUnknownOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Offscreen rows keep the inherited environment. Other rows remove every display setting and
    // then set DISPLAY only when one is given.
    QTest::addColumn<QString>("display"); // DISPLAY, or "offscreen" for the offscreen platform
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // the start of standard output, or of standard error
    QTest::newRow("help") << QStringList{"--help"} << "offscreen" << 0 << "Usage: corvel";
    QTest::newRow("help without a display") << QStringList{"--help"} << "" << 0 << "Usage: corvel";
    QTest::newRow("-h") << QStringList{"-h"} << "" << 0 << "Usage: corvel";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "offscreen" << 2 << "corvel: unknown option --bogus";
    QTest::newRow("unknown option without a display") << QStringList{"--bogus"} << "" << 2
                                                       << "corvel: unknown option --bogus";
    // Toolkit options such as "-style fusion" or "-platform=xcb" are passed over, and only what
    // follows them is judged.
    QTest::newRow("unknown option after the toolkit's") << QStringList{"-style", "fusion", "-x"} << "" << 2
                                                        << "corvel: unknown option -x";
    QTest::newRow("help after the toolkit's") << QStringList{"-platform=xcb", "--help"} << "" << 0 << "Usage: corvel";
    QTest::newRow("no display") << QStringList{} << "" << 1 << "corvel: no display to open";
    QTest::newRow("display that cannot be reached") << QStringList{} << ":97" << 1
                                                    << "corvel: cannot open the display :97\n";
}

void TestStartup::helpAndUnknownOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QProcess corvel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (display != u"offscreen") {
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
    }
    corvel.setProcessEnvironment(env);
    corvel.start(QStringLiteral(CORVEL_EXE), arguments);
    QVERIFY(corvel.waitForFinished(20000));
    QCOMPARE(corvel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(corvel.exitCode(), exitCode);
    // Help is read from standard output. Every failure is read from standard error.
    const QString out = QString::fromUtf8(exitCode == 0 ? corvel.readAllStandardOutput() : corvel.readAllStandardError());
    QVERIFY2(out.startsWith(output), qPrintable(out));
    QVERIFY(!out.contains(QStringLiteral("File not found")));
    // A display that fails is one line, not the toolkit's page of notes.
    if (exitCode == 1)
        QCOMPARE(out.count(u'\n'), 1);
}

void TestStartup::noBuildFolderIsCompiledIn()
{
    // The whole executable must not contain the source folder joined with "/README.md".
    QFile exe(QStringLiteral(CORVEL_EXE));
    QVERIFY(exe.open(QIODevice::ReadOnly));
    QVERIFY(!exe.readAll().contains(QByteArray(CORVEL_SOURCE_DIR "/README.md")));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
