#include "SingleInstance.h"

#include "platform/Termination.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray HandOverMessage = QByteArrayLiteral("handover 2025\n");
const QByteArray HandledReply = QByteArrayLiteral("handled\n");

// A socket path must fit the address structure (108 bytes with its NUL).
constexpr int MaxSocketPath = 100;

// A folder of this user that no one else may enter.
bool isPrivateFolder(const QString &path)
{
    struct ::stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) == 0;
}

} // namespace

QString SingleInstance::ServerName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime)) {
        const QString name = runtime + QStringLiteral("/corvel-instance");
        if (QFile::encodeName(name).size() < MaxSocketPath)
            return name;
    }
    const QString folder = QDir::tempPath() + QStringLiteral("/corvel-") + QString::number(::geteuid());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    const QString name = folder + QStringLiteral("/instance");
    if (!isPrivateFolder(folder) || QFile::encodeName(name).size() >= MaxSocketPath)
        return {};
    return name;
}

SingleInstance::SingleInstance()
    : m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    m_retry.setSingleShot(true);
    m_retry.setInterval(100);
    connect(&m_retry, &QTimer::timeout, this, &SingleInstance::processQueue);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::ClaimOrFind(const QString &name, std::unique_ptr<SingleInstance> &first)
{
    if (name.isEmpty())
        return Claim::Alone;
    // The lock is held from the look for a running instance until this one
    // listens; a lock left by a crashed process is taken over.
    QLockFile lock(name + QStringLiteral(".lock"));
    lock.tryLock(10000);

    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(2000)) {
        probe.abort();
        return Claim::Running;
    }
    // Nobody answers: what lies under the name is a crashed instance's socket.
    QLocalServer::removeServer(name);
    std::unique_ptr<SingleInstance> instance(new SingleInstance);
    if (!instance->m_server->listen(name))
        return Claim::Alone;
    first = std::move(instance);
    return Claim::First;
}

bool SingleInstance::HandOver(const QString &name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write(HandOverMessage);
    if (!socket.waitForBytesWritten(5000))
        return false;
    // No time limit, but a request to end this process is heard.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(250)
            && (socket.state() != QLocalSocket::ConnectedState || TerminationRequested()))
            return false;
    }
    return socket.readLine() == HandledReply;
}

void SingleInstance::setHandler(std::function<void()> handler, std::function<bool()> ready)
{
    m_handler = std::move(handler);
    m_ready = std::move(ready);
    processQueue();
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            // One message per connection; anything else is dropped.
            if (socket->readLine(64) != HandOverMessage) {
                socket->abort();
                return;
            }
            m_queue.emplace_back(socket);
            processQueue();
        });
    }
}

void SingleInstance::processQueue()
{
    // A handler runs the window's prompts and long operations, which let
    // further messages in; those wait for it to return.
    if (m_handling)
        return;
    while (!m_queue.empty()) {
        if (!m_handler || (m_ready && !m_ready())) {
            if (m_handler)
                m_retry.start();
            return;
        }
        QPointer<QLocalSocket> socket = m_queue.front();
        m_queue.pop_front();
        if (!socket || socket->state() != QLocalSocket::ConnectedState)
            continue; // the waiting start is gone
        m_handling = true;
        m_handler();
        m_handling = false;
        if (socket) {
            socket->write(HandledReply);
            socket->flush();
            socket->disconnectFromServer();
        }
    }
}
