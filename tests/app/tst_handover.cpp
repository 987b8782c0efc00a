/*
 * Tests what a second start of the program executable does when a window already runs: it hands
 * its template to that window and exits, it replaces a socket nobody listens on, it stays a
 * separate window when several instances are allowed, and two racing starts end with one window.
 * FirstWindow builds a window in this test process and points its session at a scripted port, so
 * prompts are answered from a queue and captions and messages are recorded. Child starts run
 * through QProcess. waitFor lets this process's event loop run, so the window here can take a
 * hand-over while the child finishes.
 */
#include "ScriptedWindowPort.h"
#include "TestFiles.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "files/FileSystem.h"
#include "files/PathCodec.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "ui/MainWindow.h"
#include "ui/QtWindowPort.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace SettingsKeys;

// The first instance: a window of this process whose prompts a script answers.
struct FirstWindow
{
    // fs, store and port are declared before window, so they are built before Main receives them.
    // Main can return null, which each test checks with QVERIFY.
    FirstWindow() : window(Main({}, fs, store))
    {
        // The port is swapped only when a window exists.
        if (window)
            window->session().port = &port;
    }
    // Points the session back at the window's own port before any member is destroyed.
    ~FirstWindow()
    {
        if (window)
            window->session().port = &window->port();
    }
    Session &session() { return window->session(); }

    LocalFileSystem fs;
    SettingsStore store;
    ScriptedWindowPort port;
    // This is declared last, so it is destroyed first, while fs, store and port are still alive.
    std::unique_ptr<MainWindow> window;
};

// A second start of the real program next to a window of this process.
class TestHandOver : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void secondStartHandsOver_data();
    void secondStartHandsOver();
    void staleSocketIsRemoved();
    void multiInstanceGivesTwoWindows();
    void simultaneousStartsEndWithOneWindow();
    void serverNameIsTheUsersWhateverItsEnvironment_data();
    void serverNameIsTheUsersWhateverItsEnvironment();
    void quickStartsEachOpenTheirOwn_data();
    void quickStartsEachOpenTheirOwn();

private:
    // An empty folder leaves the child in this process's working directory. Standard error is
    // forwarded and standard output is kept in the QProcess.
    std::unique_ptr<QProcess> startCorvel(const QStringList &arguments, const QString &folder = {});
    // A start whose one argument is `path`, byte for byte.
    std::unique_ptr<QProcess> startCorvelWithBytes(const QByteArray &path, const QProcessEnvironment &env);
    // Fails after 60 s. Events are processed while it polls.
    static void waitFor(QProcess &process);

    std::unique_ptr<TestFiles> m_files;
};

// Runs before each test function. MultiInstance "0" makes a second start hand over. NewVelcor is
// seeded with a non-empty path, so a later read shows whether a hand-over replaced it.
void TestHandOver::init()
{
    m_files = std::make_unique<TestFiles>();
    SettingsStore store;
    store.write(Settings, MultiInstance, QStringLiteral("0"));
    store.write(DynData, Velcor, QString());
    store.write(DynData, NewVelcor, QStringLiteral("/an/earlier/hand-over.syn"));
    // The values must be on disk, because the child processes read them from there.
    QVERIFY(store.sync());
}

std::unique_ptr<QProcess> TestHandOver::startCorvel(const QStringList &arguments, const QString &folder)
{
    auto p = std::make_unique<QProcess>();
    p->setWorkingDirectory(folder);
    p->setProgram(QStringLiteral(CORVEL_EXE));
    p->setArguments(arguments);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start();
    return p;
}

std::unique_ptr<QProcess> TestHandOver::startCorvelWithBytes(const QByteArray &path, const QProcessEnvironment &env)
{
    // QProcess passes text; the shell's printf makes any bytes.
    QString octal;
    // Each byte becomes \0 plus its octal digits. For example, '/' (0x2f) gives \057, which
    // printf's %b turns back into that one byte.
    for (const char c : path)
        octal += QStringLiteral("\\0") + QString::number(uchar(c), 8);
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setProgram(QStringLiteral("/bin/sh"));
    // Inside the script, $0 is the executable and $1 the octal text. exec replaces the shell, so
    // the QProcess state and exit code are the program's own.
    p->setArguments({QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf '%b' \"$1\")\""),
                     QStringLiteral(CORVEL_EXE), octal});
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start();
    return p;
}

void TestHandOver::waitFor(QProcess &process)
{
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 60000);
}

void TestHandOver::secondStartHandsOver_data()
{
    QTest::addColumn<bool>("withPath");
    QTest::addColumn<bool>("modified");
    // The answer uses the Msg button values, and the title is that of the one expected prompt.
    // With no path, unsaved changes bring a prompt titled Close. Cancel there opens nothing.
    QTest::addColumn<int>("answer");   // to the unsaved-changes prompt, 0 for none
    QTest::addColumn<QString>("title"); // of that prompt
    QTest::addColumn<bool>("opened");
    QTest::newRow("no changes: opened without a prompt") << true << false << 0 << "" << true;
    QTest::newRow("unsaved changes, No: opened") << true << true << int(Msg::No) << "Open" << true;
    QTest::newRow("unsaved changes, Cancel: kept") << true << true << int(Msg::Cancel) << "Open" << false;
    QTest::newRow("no path: only the Close prompt") << false << true << int(Msg::Cancel) << "Close" << false;
    QTest::newRow("no path, no changes: nothing") << false << false << 0 << "" << false;
}

void TestHandOver::secondStartHandsOver()
{
    QFETCH(bool, withPath);
    QFETCH(bool, modified);
    QFETCH(int, answer);
    QFETCH(QString, title);
    QFETCH(bool, opened);

    // The file has one entry, so an opened template gives ItemCount 1.
    const QString path = m_files->create("handed over.syn", "[Files]\r\n/s/a=/t/a\r\n");
    FirstWindow first;
    QVERIFY(first.window);
    first.session().document.Modified = modified;
    // An answer is queued only when a prompt is expected. allAnswered later shows it was used.
    if (answer)
        first.port.answer(answer);
    // The window starts minimized, so the later check shows the second start raised it.
    first.window->showMinimized();

    // Started from another folder with a relative path: the normalised
    // path is handed over.
    auto second = startCorvel(withPath ? QStringList{QStringLiteral("handed over.syn")} : QStringList{},
                              m_files->path());
    waitFor(*second);
    // The second start must end normally with 0 rather than keep running with a window of its own.
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    QVERIFY(!first.window->isMinimized());
    QVERIFY(first.port.allAnswered());
    QCOMPARE(first.port.messages.size(), answer ? 1 : 0);
    if (answer)
        QCOMPARE(first.port.messages.first().title, title);
    // create returns the absolute path, which the window must show even though the child got a
    // relative name.
    QCOMPARE(first.session().document.CurrentTemplatePath, opened ? path : QString());
    QCOMPARE(first.session().lists.ItemCount(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(first.port.focusedList, int(MainWindow::SourceList));
    // Synced before reading, because NewVelcor was written by the other process.
    first.store.sync();
    // With a path, NewVelcor holds it. Without one, the seeded value from init has been cleared to
    // empty.
    QCOMPARE(first.store.read(DynData, NewVelcor), withPath ? path : QString());
}

void TestHandOver::staleSocketIsRemoved()
{
    // A crashed instance leaves its socket behind: nobody listens on it.
    const QString name = SingleInstance::ServerName();
    // The name must lie under XDG_RUNTIME_DIR.
    QVERIFY(name.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    // A socket is bound at the name and closed without listen, which leaves a file that no server
    // accepts on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(name);
    // sun_path gets no terminating NUL from memcpy. The zero initialisation of addr supplies it.
    memcpy(addr.sun_path, encoded.constData(), encoded.size());
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(name));

    // The window here must claim the name despite the leftover file, since the second start then
    // hands its template to it.
    FirstWindow first;
    QVERIFY(first.window);
    const QString path = m_files->create("a.syn", "[Files]\r\n/s/a=/t/a\r\n");
    auto second = startCorvel({path});
    waitFor(*second);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first.session().document.CurrentTemplatePath, path);
}

void TestHandOver::multiInstanceGivesTwoWindows()
{
    SettingsStore store;
    // This overrides init's "0" for this test only.
    store.write(Settings, MultiInstance, QStringLiteral("1"));
    QVERIFY(store.sync());
    LocalFileSystem fs;
    std::unique_ptr<MainWindow> w = Main({}, fs, store);
    QVERIFY(w);
    const QString path = m_files->create("b.syn", "[Files]\r\n/s/a=/t/a\r\n");
    auto second = startCorvel({path});
    // The second window opens the template and records it as its own.
    QTRY_COMPARE_WITH_TIMEOUT((store.sync(), store.read(DynData, Velcor)), path, 60000);
    QCOMPARE(second->state(), QProcess::Running);
    // The window here received nothing.
    QCOMPARE(w->session().document.CurrentTemplatePath, QString());
    // With multi-instance on, the child would keep running, so it is killed.
    second->kill();
    second->waitForFinished();
}

void TestHandOver::simultaneousStartsEndWithOneWindow()
{
    const QString a = m_files->create("a.syn", "[Files]\r\n/s/a=/t/a\r\n");
    const QString b = m_files->create("b.syn", "[Files]\r\n/s/b=/t/b\r\n");
    auto first = startCorvel({a});
    auto second = startCorvel({b});
    // No window runs in this process. Whichever child exits first is the one that handed over.
    QTRY_VERIFY_WITH_TIMEOUT(first->state() == QProcess::NotRunning || second->state() == QProcess::NotRunning, 60000);
    QProcess &ended = first->state() == QProcess::NotRunning ? *first : *second;
    // The other process is found by comparing addresses.
    QProcess &running = &ended == first.get() ? *second : *first;
    QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ended.exitCode(), 0);
    // The one left is the window that took the other's template.
    QCOMPARE(running.state(), QProcess::Running);
    // The survivor still owns the server name, so a connection must succeed within 5 s.
    QLocalSocket probe;
    probe.connectToServer(SingleInstance::ServerName());
    QVERIFY(probe.waitForConnected(5000));
    probe.abort();
    running.kill();
    running.waitForFinished();
}

void TestHandOver::serverNameIsTheUsersWhateverItsEnvironment_data()
{
    QTest::addColumn<QByteArray>("variable");
    // Each row changes one variable for the call to ServerName and restores it afterwards.
    // CORVEL_INSTANCE_DIR is removed during the call too.
    QTest::addColumn<QString>("value"); // relative to the test folder; null: unset
    QTest::newRow("no runtime folder") << QByteArray("XDG_RUNTIME_DIR") << QString();
    QTest::newRow("a private runtime folder") << QByteArray("XDG_RUNTIME_DIR") << "runtime";
    QTest::newRow("a runtime folder that is missing") << QByteArray("XDG_RUNTIME_DIR") << "missing";
    QTest::newRow("another temporary folder") << QByteArray("TMPDIR") << "tmp";
}

void TestHandOver::serverNameIsTheUsersWhateverItsEnvironment()
{
    QFETCH(QByteArray, variable);
    QFETCH(QString, value);
    // The runtime folder is made accessible to its owner only.
    QVERIFY(QFile::setPermissions(m_files->makeFolder("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_files->makeFolder("tmp");
    // Both values are saved before any change, and wasSet tells an unset variable from an empty
    // one when restoring.
    const QByteArray instanceDir = qgetenv("CORVEL_INSTANCE_DIR"), saved = qgetenv(variable.constData());
    const bool wasSet = qEnvironmentVariableIsSet(variable.constData());
    qunsetenv("CORVEL_INSTANCE_DIR");
    if (value.isNull())
        qunsetenv(variable.constData());
    else
        qputenv(variable.constData(), QFile::encodeName(m_files->file(value)));
    // ServerName is read while the altered environment is in force. Everything is then put back
    // before any QCOMPARE can return early.
    const QString name = SingleInstance::ServerName();
    qputenv("CORVEL_INSTANCE_DIR", instanceDir);
    if (wasSet)
        qputenv(variable.constData(), saved);
    else
        qunsetenv(variable.constData());

    // The session's runtime folder when the system made one for the user,
    // else a folder of the user id in /tmp, only this user may enter.
    const QString uid = QString::number(::geteuid());
    const QFileInfo run(QStringLiteral("/run/user/") + uid);
    // The folder counts as private only if it is a real directory, not a symlink, owned by the
    // effective uid, and without any group or other permission bit.
    const bool runPrivate = run.isDir() && !run.isSymLink() && run.ownerId() == ::geteuid()
        && !(run.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                  | QFile::WriteOther | QFile::ExeOther));
    QCOMPARE(name, runPrivate ? run.filePath() + QStringLiteral("/corvel-instance")
                              : QStringLiteral("/tmp/corvel-") + uid + QStringLiteral("/instance"));
    // The socket's folder must give no group read, other read or other execute.
    QCOMPARE(QFileInfo(QFileInfo(name).path()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
             QFileDevice::Permissions());
}

void TestHandOver::quickStartsEachOpenTheirOwn_data()
{
    // Raw bytes allow file names that are not valid UTF-8.
    QTest::addColumn<QByteArray>("first");  // template names, as bytes
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("otherHome"); // the second start's
    QTest::newRow("two templates") << QByteArray("a.syn") << QByteArray("b.syn") << false;
    QTest::newRow("names that are not UTF-8") << QByteArray("\xff\xfe.syn") << QByteArray("b\xe9.syn") << false;
    QTest::newRow("the second from another home") << QByteArray("a.syn") << QByteArray("b.syn") << true;
}

void TestHandOver::quickStartsEachOpenTheirOwn()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, otherHome);
    const QByteArray folder = QFile::encodeName(m_files->path()) + '/';
    for (const QByteArray &name : {first, second}) {
        // POSIX open creates the name byte for byte. O_EXCL fails if the file already exists.
        const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        const QByteArray text = "[Files]\r\n/s/a=/t/a\r\n";
        QCOMPARE(::write(fd, text.constData(), text.size()), text.size());
        ::close(fd);
    }
    // With otherHome, the second start gets its own HOME and XDG_CONFIG_HOME, and so its own
    // settings file.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment(), otherEnv = env;
    if (otherHome) {
        otherEnv.insert(QStringLiteral("HOME"), m_files->makeFolder("other home"));
        otherEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), m_files->makeFolder("other home/config"));
    }
    FirstWindow window;
    QVERIFY(window.window);

    // Both starts are waiting before the window takes either hand-over:
    // each has stored its path, and this process has let no event run.
    const auto stored = [](const QProcessEnvironment &env) {
        // Reads NewVelcor from the settings file under the given environment's XDG_CONFIG_HOME.
        SettingsStore store(env.value("XDG_CONFIG_HOME") + QStringLiteral("/Corvel/Corvel.conf"));
        return store.read(DynData, NewVelcor);
    };
    // Polls every 20 ms, for up to 60 s, until the start has stored a new path. The thread sleeps
    // instead of processing events, so the window cannot take the hand-over yet.
    const auto startAndWait = [&](const QByteArray &name, const QProcessEnvironment &env) {
        const QString before = stored(env);
        auto p = startCorvelWithBytes(folder + name, env);
        QElapsedTimer waited;
        waited.start();
        while (stored(env) == before && waited.elapsed() < 60000)
            QThread::msleep(20);
        return p;
    };
    auto a = startAndWait(first, env);
    auto b = startAndWait(second, otherEnv);
    // Both starts now wait together before any event runs here.
    QThread::msleep(300);
    // waitFor runs events, and the window takes both hand-overs.
    waitFor(*a);
    waitFor(*b);
    QCOMPARE(a->exitCode(), 0);
    QCOMPARE(b->exitCode(), 0);

    // One after the other, in whichever order the two came.
    QStringList opened = window.port.captions, expected{QStringLiteral("Corvel - ") + PathFromBytes(folder + first),
                                                        QStringLiteral("Corvel - ") + PathFromBytes(folder + second)};
    opened.sort();
    expected.sort();
    QCOMPARE(opened, expected);
    // No prompt may appear while the two are opened.
    QVERIFY(window.port.messages.isEmpty());
}

QTEST_MAIN(TestHandOver)
#include "tst_handover.moc"
