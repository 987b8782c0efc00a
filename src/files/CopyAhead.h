#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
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
        quint64 hash = 0; // of the bytes written (ContentHash), 0: not hashed
    };
    // Writes `from` into a temporary file beside `to`; false (nothing left)
    // when it cannot, or when `cancelled` turns true on the way (a large
    // file is written in pieces, asking between them). Called on the worker
    // thread.
    using Prepare = std::function<bool(const QString &from, const QString &to, const std::atomic<bool> &cancelled,
                                       Ready &ready)>;

    explicit CopyAhead(Prepare prepare);
    ~CopyAhead();
    CopyAhead(const CopyAhead &) = delete;
    CopyAhead &operator=(const CopyAhead &) = delete;

    // A copy the run is expected to make at its item `index`, of a source of
    // `size` bytes as last seen; from any thread, in any order.
    void offer(int index, const QString &from, const QString &to, qint64 size);
    // The copy of `from` to `to` when it was written ahead (waiting while it
    // or an offer before it is being written). Offers before it are passed:
    // their files go.
    std::optional<Ready> take(const QString &from, const QString &to);
    // Forgets every offer and removes every file written ahead.
    void drop();
    // Removes a file written ahead that is not used.
    static void discard(Ready &ready);

    // At most this many small files wait written ahead, and at most one
    // larger than SmallFile is written ahead at a time, never the one the
    // run needs next: the run copies that one itself meanwhile, so that two
    // large copies overlap, and a stop has little to throw away.
    static constexpr int MostReady = 16;
    static constexpr qint64 SmallFile = qint64(1) << 20;

private:
    struct Offer
    {
        QString from, to;
        qint64 size = 0;
        enum State { Queued, Writing, Written, Failed } state = Queued;
        Ready ready;
    };
    void work();
    Offer *nextToWrite();
    bool writingUpTo(int index) const;

    Prepare m_prepare;
    std::mutex m_mutex;
    std::condition_variable m_workerCv, m_callerCv;
    std::map<int, Offer> m_offers; // by the run's items
    int m_passed = -1; // the run's last item taken: later offers only
    bool m_stop = false;
    bool m_dropping = false; // nothing new is started while drop() waits
    std::atomic<bool> m_cancelWriting{false}; // the offer being written is not wanted
    std::thread m_worker; // started by the first offer
};
