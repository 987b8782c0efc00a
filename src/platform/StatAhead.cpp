/*
 * The stat calls run on a reader thread only for a thread-safe file system and more than one item.
 * run() fills m_stats in order and publishes its progress in m_ready, while get() posts the
 * caller's index in m_reached and waits on m_ready. Otherwise get() stats on the caller's thread.
 */
#include "StatAhead.h"

StatAhead::StatAhead(FileSystem &fs, int count, Paths paths, int window)
    : m_fs(fs), m_count(count), m_paths(std::move(paths)), m_window(window)
{
    if (fs.statIsThreadSafe() && count > 1) {
        m_stats.resize(size_t(count));
        m_thread = std::thread([this] { run(); });
    }
}

StatAhead::~StatAhead()
{
    m_stop = true;
    // Storing m_count in m_reached frees a reader that the window has blocked.
    m_reached.store(m_count);
    m_reached.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void StatAhead::run()
{
    QString source, target;
    for (int i = 0; i < m_count && !m_stop; ++i) {
        if (m_window > 0) {
            // With window 4 and the caller at 10, item 15 waits and item 14 goes on.
            for (int at = m_reached.load(); i - at > m_window && !m_stop; at = m_reached.load())
                m_reached.wait(at);
        }
        if (m_paths(i, source, target))
            m_stats[size_t(i)] = {m_fs.stat(source), m_fs.stat(target)};
        m_ready.store(i + 1, std::memory_order_release);
        // The waiter is woken only at every 64th item and at the last.
        if ((i & 63) == 0 || i + 1 == m_count)
            m_ready.notify_one();
    }
    m_ready.store(m_count, std::memory_order_release);
    m_ready.notify_one();
}

std::pair<FileStat, FileStat> StatAhead::get(int index)
{
    if (!m_thread.joinable()) {
        QString source, target;
        if (!m_paths(index, source, target))
            return {};
        return {m_fs.stat(source), m_fs.stat(target)};
    }
    if (m_window > 0) {
        m_reached.store(index);
        m_reached.notify_one();
    }
    int ready = m_ready.load(std::memory_order_acquire);
    while (ready <= index) {
        m_ready.wait(ready, std::memory_order_acquire);
        ready = m_ready.load(std::memory_order_acquire);
    }
    return m_stats[size_t(index)];
}
