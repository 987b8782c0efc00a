#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <map>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/stat.h>

// Copies that a run is about to make, written ahead on a thread of their own
// into locked temporary files beside their targets, so that reading and
// writing overlap with the run's own work. The run itself decides, in its
// order, whether each copy is made: it takes the prepared file and puts it
// in place, or it does not and the file goes. Nothing is replaced here.
class CopyAhead
{
public:
    // A copy written ahead: the temporary file (open, locked) and the stat
    // of the source as it was read.
    struct Ready
    {
        QByteArray temp;
        int fd = -1;
        struct ::stat source
        {
        };
        qint64 size = 0;
    };
    // Writes `from` into a temporary file beside `to`; false (nothing left)
    // when it cannot. Called on the worker thread.
    using Prepare = std::function<bool(const QString &from, const QString &to, Ready &ready)>;

    explicit CopyAhead(Prepare prepare);
    ~CopyAhead();
    CopyAhead(const CopyAhead &) = delete;
    CopyAhead &operator=(const CopyAhead &) = delete;

    // A copy the run is expected to make at its item `index`; from any
    // thread, in any order.
    void offer(int index, const QString &from, const QString &to);
    // The copy of `from` to `to` when it was written ahead (waiting while it
    // is being written). Offers before it are passed: their files go.
    std::optional<Ready> take(const QString &from, const QString &to);
    // Forgets every offer and removes every file written ahead.
    void drop();
    // Removes a file written ahead that is not used.
    static void discard(Ready &ready);

    // At most this many files wait written ahead, and only files up to
    // this size are written ahead: a stop never has much to throw away.
    static constexpr int MostReady = 16;
    static constexpr qint64 LargestFile = qint64(1) << 20;

private:
    struct Offer
    {
        QString from, to;
        enum State { Queued, Writing, Written, Failed } state = Queued;
        Ready ready;
    };
    void work();
    bool writing() const;

    Prepare m_prepare;
    std::mutex m_mutex;
    std::condition_variable m_workerCv, m_callerCv;
    std::map<int, Offer> m_offers; // by the run's items
    int m_passed = -1; // the run's last item taken: later offers only
    bool m_stop = false;
    std::thread m_worker; // started by the first offer
};
