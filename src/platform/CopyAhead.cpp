/*
 * Prepares copies ahead on a lazily started worker thread. Offers wait in a map keyed by the run's
 * item index. The worker writes the first queued offer while fewer than MostReady written ones
 * precede it, runs m_prepare unlocked, then marks the offer Written or Failed and wakes callers.
 * take and drop wait until nothing is being written, then hand over or remove the files. All
 * shared state is guarded by m_mutex.
 */
#include "CopyAhead.h"

#include <unistd.h>

CopyAhead::CopyAhead(Prepare prepare) : m_prepare(std::move(prepare)) {}

CopyAhead::~CopyAhead()
{
    // drop waits out any write in progress and removes the written files before the worker is
    // stopped and joined.
    drop();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_workerCv.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void CopyAhead::offer(int index, const QString &from, const QString &to)
{
    {
        std::lock_guard lock(m_mutex);
        // Items the run has already passed are ignored, and so are offers being written or already
        // done. A still-queued offer gets its paths replaced.
        if (m_stop || index <= m_passed)
            return;
        Offer &o = m_offers[index];
        if (o.state != Offer::Queued)
            return;
        o.from = from;
        o.to = to;
        if (!m_worker.joinable())
            m_worker = std::thread([this] { work(); });
    }
    m_workerCv.notify_one();
}

bool CopyAhead::writing() const
{
    // This reads m_offers, so call it only with m_mutex held, as the waits do.
    for (const auto &[index, o] : m_offers) {
        if (o.state == Offer::Writing)
            return true;
    }
    return false;
}

std::optional<CopyAhead::Ready> CopyAhead::take(const QString &from, const QString &to)
{
    std::unique_lock lock(m_mutex);
    if (m_offers.empty())
        return std::nullopt;
    // Nothing changes under the worker's hands.
    m_callerCv.wait(lock, [&] { return !writing(); });
    auto match = m_offers.begin();
    while (match != m_offers.end() && !(match->second.to == to && match->second.from == from))
        ++match;
    if (match == m_offers.end())
        return std::nullopt;
    std::optional<Ready> taken;
    // A queued or failed match yields nothing, but it and every earlier offer are still removed.
    if (match->second.state == Offer::Written)
        taken = match->second.ready;
    // The run has passed the offers before it: copies it did not make.
    for (auto it = m_offers.begin(); it != match; ++it)
        discard(it->second.ready);
    m_passed = match->first;
    m_offers.erase(m_offers.begin(), std::next(match));
    lock.unlock();
    // Removing written offers may let the worker continue below MostReady.
    m_workerCv.notify_one();
    return taken;
}

void CopyAhead::drop()
{
    std::unique_lock lock(m_mutex);
    m_callerCv.wait(lock, [&] { return !writing(); });
    for (auto &[index, o] : m_offers)
        discard(o.ready);
    m_offers.clear();
    m_passed = -1;
}

void CopyAhead::discard(Ready &ready)
{
    if (ready.fd < 0)
        return;
    ::unlink(ready.temp.constData());
    ::close(ready.fd);
    // fd -1 marks the file as gone, so discarding twice does nothing.
    ready.fd = -1;
}

void CopyAhead::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The first offer not yet written, while few wait written.
        Offer *next = nullptr;
        m_workerCv.wait(lock, [&] {
            if (m_stop)
                return true;
            int written = 0;
            for (auto &[index, o] : m_offers) {
                if (o.state == Offer::Queued && !o.from.isEmpty()) {
                    // With 16 written offers ahead of the first queued one, the worker waits until
                    // take removes some. Queued offers with an empty source are skipped.
                    next = written < MostReady ? &o : nullptr;
                    break;
                }
                written += o.state == Offer::Written;
            }
            return next != nullptr;
        });
        if (m_stop)
            return;
        next->state = Offer::Writing;
        const QString from = next->from, to = next->to;
        Ready ready;
        lock.unlock();
        // Preparing runs unlocked, so new offers can arrive meanwhile.
        const bool ok = m_prepare(from, to, ready);
        lock.lock();
        // A map's entries stay where they are while others come and go, and
        // nobody removes one being written.
        next->ready = ready;
        next->state = ok ? Offer::Written : Offer::Failed;
        m_callerCv.notify_all();
    }
}
