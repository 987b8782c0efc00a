#include "CopyAhead.h"

#include <climits>
#include <unistd.h>

CopyAhead::CopyAhead(Prepare prepare) : m_prepare(std::move(prepare)) {}

CopyAhead::~CopyAhead()
{
    drop();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_workerCv.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void CopyAhead::offer(int index, const QString &from, const QString &to, qint64 size)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stop || index <= m_passed)
            return;
        Offer &o = m_offers[index];
        if (o.state != Offer::Queued)
            return;
        o.from = from;
        o.to = to;
        o.size = size;
        if (!m_worker.joinable())
            m_worker = std::thread([this] { work(); });
    }
    m_workerCv.notify_one();
}

bool CopyAhead::writingUpTo(int index) const
{
    for (auto it = m_offers.begin(); it != m_offers.end() && it->first <= index; ++it) {
        if (it->second.state == Offer::Writing)
            return true;
    }
    return false;
}

std::optional<CopyAhead::Ready> CopyAhead::take(const QString &from, const QString &to)
{
    std::unique_lock lock(m_mutex);
    auto match = m_offers.begin();
    while (match != m_offers.end() && !(match->second.to == to && match->second.from == from))
        ++match;
    if (match == m_offers.end())
        return std::nullopt;
    const int index = match->first;
    // A file still being written for an offer the run passes is not waited
    // for longer than its next piece.
    for (auto it = m_offers.begin(); it != match; ++it) {
        if (it->second.state == Offer::Writing)
            m_cancelWriting = true;
    }
    // Nothing up to the match changes under the worker's hands; what it
    // writes beyond the match stays its own. Entries of a map stay where
    // they are while others are added.
    m_callerCv.wait(lock, [&] { return !writingUpTo(index); });
    std::optional<Ready> taken;
    if (match->second.state == Offer::Written)
        taken = match->second.ready;
    // The run has passed the offers before it: copies it did not make.
    for (auto it = m_offers.begin(); it != match; ++it)
        discard(it->second.ready);
    m_passed = index;
    m_offers.erase(m_offers.begin(), std::next(match));
    lock.unlock();
    m_workerCv.notify_one();
    return taken;
}

void CopyAhead::drop()
{
    std::unique_lock lock(m_mutex);
    m_dropping = true;
    m_cancelWriting = true;
    m_callerCv.wait(lock, [&] { return !writingUpTo(INT_MAX); });
    for (auto &[index, o] : m_offers)
        discard(o.ready);
    m_offers.clear();
    m_passed = -1;
    m_dropping = false;
}

void CopyAhead::discard(Ready &ready)
{
    if (ready.fd < 0)
        return;
    ::unlink(ready.temp.constData());
    ::close(ready.fd);
    ready.fd = -1;
}

// The first offer not yet written, while few wait written. A large file
// is written ahead only when no other large one waits or is being written,
// and never the run's next: the run copies that one itself meanwhile.
CopyAhead::Offer *CopyAhead::nextToWrite()
{
    if (m_dropping)
        return nullptr;
    int written = 0;
    bool large = false;
    for (const auto &[index, o] : m_offers)
        large = large || (o.size > SmallFile && (o.state == Offer::Writing || o.state == Offer::Written));
    for (auto it = m_offers.begin(); it != m_offers.end(); ++it) {
        Offer &o = it->second;
        if (o.state == Offer::Queued && !o.from.isEmpty()) {
            if (o.size <= SmallFile)
                return written < MostReady ? &o : nullptr;
            if (!large && it != m_offers.begin())
                return &o;
        }
        written += o.state == Offer::Written;
    }
    return nullptr;
}

void CopyAhead::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        Offer *next = nullptr;
        m_workerCv.wait(lock, [&] { return m_stop || (next = nextToWrite()) != nullptr; });
        if (m_stop)
            return;
        next->state = Offer::Writing;
        m_cancelWriting = false;
        const QString from = next->from, to = next->to;
        Ready ready;
        lock.unlock();
        const bool ok = m_prepare(from, to, m_cancelWriting, ready);
        lock.lock();
        // A map's entries stay where they are while others come and go, and
        // nobody removes one being written.
        next->ready = ready;
        next->state = ok ? Offer::Written : Offer::Failed;
        m_callerCv.notify_all();
    }
}
