#include "ScriptedWindowPort.h"
#include "TestFiles.h"
#include "app/SingleInstance.h"
#include "app/basMain.h"
#include "platform/FileSystem.h"
#include "platform/ProgramSettings.h"
#include "platform/SettingsStore.h"
#include "ui/fmain.h"

#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace SettingsKeys;

// The first instance: a window of this process whose prompts a script answers.
struct FirstWindow
{
    FirstWindow() : window(Main({}, fs, store))
    {
        if (window)
            window->session().port = &port;
    }
    ~FirstWindow()
    {
        if (window)
            window->session().port = window.get();
    }
    Session &session() { return window->session(); }

    LocalFileSystem fs;
    SettingsStore store;
    ScriptedWindowPort port;
    std::unique_ptr<fmain> window;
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
    void serverNameIsPrivate();

private:
    std::unique_ptr<QProcess> startCorvel(const QStringList &arguments, const QString &folder = {});
    static void waitFor(QProcess &process);

    std::unique_ptr<TestFiles> m_files;
};

void TestHandOver::init()
{
    m_files = std::make_unique<TestFiles>();
    SettingsStore store;
    store.write(Settings, MultiInstance, QStringLiteral("0"));
    store.write(DynData, Velcor, QString());
    store.write(DynData, NewVelcor, QStringLiteral("/an/earlier/hand-over.syn"));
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

void TestHandOver::waitFor(QProcess &process)
{
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 60000);
}

void TestHandOver::secondStartHandsOver_data()
{
    QTest::addColumn<bool>("withPath");
    QTest::addColumn<bool>("modified");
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

    const QString path = m_files->create("handed over.syn", "[Files]\r\n/s/a=/t/a\r\n");
    FirstWindow first;
    QVERIFY(first.window);
    first.session().Modified = modified;
    if (answer)
        first.port.answer(answer);
    first.window->showMinimized();

    // Started from another folder with a relative path: the normalised
    // path is handed over.
    auto second = startCorvel(withPath ? QStringList{QStringLiteral("handed over.syn")} : QStringList{},
                              m_files->path());
    waitFor(*second);
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    QVERIFY(!first.window->isMinimized());
    QVERIFY(first.port.allAnswered());
    QCOMPARE(first.port.messages.size(), answer ? 1 : 0);
    if (answer)
        QCOMPARE(first.port.messages.first().title, title);
    QCOMPARE(first.session().CurrentTemplatePath, opened ? path : QString());
    QCOMPARE(first.session().lists.ItemCount(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(first.port.focusedList, int(fmain::SourceList));
    first.store.sync();
    QCOMPARE(first.store.read(DynData, NewVelcor), withPath ? path : QString());
}

void TestHandOver::staleSocketIsRemoved()
{
    // A crashed instance leaves its socket behind: nobody listens on it.
    const QString name = SingleInstance::ServerName();
    QVERIFY(name.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(name);
    memcpy(addr.sun_path, encoded.constData(), encoded.size());
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(name));

    FirstWindow first;
    QVERIFY(first.window);
    const QString path = m_files->create("a.syn", "[Files]\r\n/s/a=/t/a\r\n");
    auto second = startCorvel({path});
    waitFor(*second);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first.session().CurrentTemplatePath, path);
}

void TestHandOver::multiInstanceGivesTwoWindows()
{
    SettingsStore store;
    store.write(Settings, MultiInstance, QStringLiteral("1"));
    QVERIFY(store.sync());
    LocalFileSystem fs;
    std::unique_ptr<fmain> w = Main({}, fs, store);
    QVERIFY(w);
    const QString path = m_files->create("b.syn", "[Files]\r\n/s/a=/t/a\r\n");
    auto second = startCorvel({path});
    // The second window opens the template and records it as its own.
    QTRY_COMPARE_WITH_TIMEOUT((store.sync(), store.read(DynData, Velcor)), path, 60000);
    QCOMPARE(second->state(), QProcess::Running);
    QCOMPARE(w->session().CurrentTemplatePath, QString());
    second->kill();
    second->waitForFinished();
}

void TestHandOver::simultaneousStartsEndWithOneWindow()
{
    const QString a = m_files->create("a.syn", "[Files]\r\n/s/a=/t/a\r\n");
    const QString b = m_files->create("b.syn", "[Files]\r\n/s/b=/t/b\r\n");
    auto first = startCorvel({a});
    auto second = startCorvel({b});
    QTRY_VERIFY_WITH_TIMEOUT(first->state() == QProcess::NotRunning || second->state() == QProcess::NotRunning, 60000);
    QProcess &ended = first->state() == QProcess::NotRunning ? *first : *second;
    QProcess &running = &ended == first.get() ? *second : *first;
    QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ended.exitCode(), 0);
    // The one left is the window that took the other's template.
    QCOMPARE(running.state(), QProcess::Running);
    QLocalSocket probe;
    probe.connectToServer(SingleInstance::ServerName());
    QVERIFY(probe.waitForConnected(5000));
    probe.abort();
    running.kill();
    running.waitForFinished();
}

void TestHandOver::serverNameIsPrivate()
{
    // Without a private runtime folder the name carries the user id, in a
    // folder only this user may enter.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_files->path()) + "/missing");
    const QString name = SingleInstance::ServerName();
    qputenv("XDG_RUNTIME_DIR", runtime);
    QCOMPARE(name, QDir::tempPath() + QStringLiteral("/corvel-") + QString::number(::geteuid()) + QStringLiteral("/instance"));
    QCOMPARE(QFileInfo(QFileInfo(name).path()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
             QFileDevice::Permissions());
}

QTEST_MAIN(TestHandOver)
#include "tst_handover.moc"
