#include "SingleInstance.h"

#include "files/PathCodec.h"
#include "platform/Termination.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The message: this line with the path's length, then the path's bytes.
const QByteArray HandOverMessage = QByteArrayLiteral("handover 2025 ");
const QByteArray HandledReply = QByteArrayLiteral("handled\n");
constexpr qint64 MaxPathBytes = 64 * 1024;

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
    const QString uid = QString::number(::geteuid());
    QString folder = qEnvironmentVariable("CORVEL_INSTANCE_DIR");
    QString name = folder + QStringLiteral("/corvel-instance");
    if (folder.isEmpty()) {
        folder = QStringLiteral("/run/user/") + uid;
        name = folder + QStringLiteral("/corvel-instance");
        if (!isPrivateFolder(folder)) {
            folder = QStringLiteral("/tmp/corvel-") + uid;
            name = folder + QStringLiteral("/instance");
            ::mkdir(QFile::encodeName(folder).constData(), 0700);
        }
    }
    if (!QDir::isAbsolutePath(folder) || !isPrivateFolder(folder) || QFile::encodeName(name).size() >= MaxSocketPath)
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

bool SingleInstance::HandOver(const QString &name, const QByteArray &path)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write(HandOverMessage + QByteArray::number(path.size()) + '\n' + path);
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

void SingleInstance::setHandler(std::function<void(const QString &)> handler, std::function<bool()> ready)
{
    m_handler = std::move(handler);
    m_ready = std::move(ready);
    processQueue();
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // One message per connection; anything else is dropped.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, length = qint64(-1)]() mutable {
            if (length == -2)
                return; // queued already
            if (length < 0) {
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine(64);
                bool number = false;
                if (line.startsWith(HandOverMessage) && line.endsWith('\n'))
                    length = line.mid(HandOverMessage.size()).chopped(1).toLongLong(&number);
                if (!number || length < 0 || length > MaxPathBytes) {
                    socket->abort();
                    return;
                }
            }
            if (socket->bytesAvailable() < length)
                return;
            m_queue.push_back({socket, PathFromBytes(socket->read(length))});
            length = -2;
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
        const Pending next = m_queue.front();
        m_queue.pop_front();
        QPointer<QLocalSocket> socket = next.socket;
        if (!socket || socket->state() != QLocalSocket::ConnectedState)
            continue; // the waiting start is gone
        m_handling = true;
        m_handler(next.path);
        m_handling = false;
        if (socket) {
            socket->write(HandledReply);
            socket->flush();
            socket->disconnectFromServer();
        }
    }
}
