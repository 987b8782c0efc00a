#include "StatAhead.h"

#include <algorithm>

StatAhead::StatAhead(FileSystem &fs, int count, Paths paths, int window, int threads, Seen seen)
    : m_fs(fs), m_count(count), m_paths(std::move(paths)), m_seen(std::move(seen)), m_window(window)
{
    if (!fs.statIsThreadSafe() || count <= 1)
        return;
    const int blocks = (count + Block - 1) / Block;
    size_t places = size_t(count);
    if (window > 0) {
        // A reader starts a block at most `window` items past the caller.
        size_t ring = 1;
        while (ring < size_t(window) + 2 * Block)
            ring *= 2;
        if (ring < places) {
            places = ring;
            m_placeMask = ring - 1;
        }
    }
    m_stats.resize(places);
    m_done = std::make_unique<std::atomic<bool>[]>(size_t(blocks));
    threads = std::clamp(threads, 1, blocks);
    for (int t = 0; t < threads; ++t)
        m_threads.emplace_back([this, t, threads, blocks] {
            for (int b = t; b < blocks && !m_stop; b += threads)
                read(b);
        });
}

StatAhead::~StatAhead()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_readersCv.notify_all();
    }
    for (std::thread &t : m_threads)
        t.join();
}

int StatAhead::ReadersForIdleCaller()
{
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 2u));
}

// Reads one block of items, first waiting while it is too far ahead.
void StatAhead::read(int block)
{
    const int first = block * Block;
    if (m_window > 0 && first - m_reached.load() > m_window) {
        // Sleep until the caller is half a window behind the block: one
        // wake-up, not one per item.
        std::unique_lock lock(m_mutex);
        m_readersCv.wait(lock, [&] {
            if (m_stop)
                return true;
            // Say where to be woken first, then look at the caller again:
            // either this reader sees the caller's move or the caller sees
            // this mark.
            const int at = first - m_window / 2;
            int wake = m_wakeAt.load();
            while ((wake < 0 || at < wake) && !m_wakeAt.compare_exchange_weak(wake, at)) {
            }
            return first - m_reached.load() <= m_window;
        });
        if (m_stop)
            return;
    }
    QString source, target;
    const int end = std::min(first + Block, m_count);
    for (int i = first; i < end; ++i) {
        if (m_paths(i, source, target)) {
            Entry &e = m_stats[place(i)];
            e = {i, m_fs.stat(source), m_fs.stat(target)};
            if (m_seen)
                m_seen(i, source, target, e.source, e.target);
        }
    }
    m_done[size_t(block)].store(true);
    if (m_callerWaits.load()) {
        std::lock_guard lock(m_mutex);
        m_callerCv.notify_all();
    }
}

std::pair<FileStat, FileStat> StatAhead::get(int index)
{
    if (m_threads.empty())
        return readNow(index);
    if (m_window > 0) {
        m_reached.store(index);
        const int wake = m_wakeAt.load();
        if (wake >= 0 && index >= wake) {
            std::lock_guard lock(m_mutex);
            m_wakeAt.store(-1);
            m_readersCv.notify_all();
        }
    }
    // Every block up to the item's is waited for, so that no reader is
    // behind the caller and no place of the ring is read while written.
    for (const int block = index / Block; m_passed <= block; ++m_passed) {
        if (!blockReady(m_passed)) {
            std::unique_lock lock(m_mutex);
            m_callerWaits.store(true);
            m_callerCv.wait(lock, [&] { return blockReady(m_passed); });
            m_callerWaits.store(false);
        }
    }
    const Entry &entry = m_stats[place(index)];
    if (entry.index == index)
        return {entry.source, entry.target};
    // Not read ahead (it needed no reading then): read it now.
    return readNow(index);
}

std::pair<FileStat, FileStat> StatAhead::readNow(int index)
{
    QString source, target;
    if (!m_paths(index, source, target))
        return {};
    return {m_fs.stat(source), m_fs.stat(target)};
}
