#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

// One main window per user. The first start listens on a local socket that
// only this user can reach; a later start connects, sends one hand-over
// message and waits until the running instance has handled it.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // The socket's path, found from the user id alone so that every start
    // of the user meets it whatever its environment: in /run/user/<uid>
    // when that is a folder only this user can enter, else in such a folder
    // /tmp/corvel-<uid>. $CORVEL_INSTANCE_DIR, when set, names the folder
    // instead (a separate set of windows, as the tests use). Empty when no
    // private folder can be had.
    static QString ServerName();

    enum class Claim {
        First,   // this start listens now
        Running, // another instance answers
        Alone,   // no socket to be had: this start goes on by itself
    };
    // Finds the running instance or becomes the first, removing a socket a
    // crashed instance left behind. Starts at the same moment take turns
    // through a lock file, so exactly one of them becomes the first.
    static Claim ClaimOrFind(const QString &name, std::unique_ptr<SingleInstance> &first);

    // The later start's side: one message carrying the template path's
    // bytes ("" for none), then wait (without a time limit: the running
    // window may be asking its user) until it was handled. False when the
    // running instance went away without handling it.
    static bool HandOver(const QString &name, const QByteArray &path);

    ~SingleInstance() override;

    // Hand-overs run `handler` with their path one at a time, in the order
    // they came, each when `ready` says the window can take it; the waiting
    // start is released when it returns. Messages that arrive before there
    // is a handler wait for one.
    void setHandler(std::function<void(const QString &path)> handler, std::function<bool()> ready);

private:
    SingleInstance();
    void onNewConnection();
    void processQueue();

    QLocalServer *m_server = nullptr;
    struct Pending
    {
        QPointer<QLocalSocket> socket;
        QString path;
    };
    std::deque<Pending> m_queue;
    std::function<void(const QString &)> m_handler;
    std::function<bool()> m_ready;
    QTimer m_retry;
    bool m_handling = false;
};
