/*
 * Fills one slot of stats per row on a worker thread started in the constructor. take() publishes
 * the run's row in m_reached and reads a slot only once m_ready has passed it. The worker waits
 * while it is more than Window rows beyond the run.
 */
#include "StatAhead.h"

#include "RunItems.h"

StatAhead::StatAhead(FileSystem &fs, const RunItems &items, int first, int last)
    : m_fs(fs), m_items(items), m_first(first), m_last(last),
      m_pairs(static_cast<size_t>(std::max(0, last - first + 1))), m_ready(first), m_reached(first),
      m_thread([this] { work(); })
{
}

StatAhead::~StatAhead()
{
    m_stop = true;
    // Moving m_reached past the last row wakes a worker waiting on the window, so it sees m_stop
    // and returns before the join.
    m_reached.store(m_last + 1);
    m_reached.notify_all();
    m_thread.join();
}

void StatAhead::work()
{
    for (int row = m_first; row <= m_last; ++row) {
        for (int at = m_reached.load(); row - at > Window; at = m_reached.load()) {
            if (m_stop)
                return;
            m_reached.wait(at);
        }
        if (m_stop)
            return;
        Pair &p = m_pairs[size_t(row - m_first)];
        if (m_items.Enabled(row)) {
            p.source = m_fs.stat(m_items.SourcePath(row));
            p.target = m_fs.stat(m_items.TargetPath(row));
        }
        m_ready.store(row + 1, std::memory_order_release);
    }
}

bool StatAhead::take(int row, FileStat &source, FileStat &target)
{
    m_reached.store(row);
    m_reached.notify_one();
    if (row < m_first || row > m_last || m_ready.load(std::memory_order_acquire) <= row)
        return false;
    const Pair &p = m_pairs[size_t(row - m_first)];
    source = p.source;
    target = p.target;
    return true;
}
