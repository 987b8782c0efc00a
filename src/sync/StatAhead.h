#pragma once

#include "platform/FileSystem.h"

#include <atomic>
#include <thread>
#include <vector>

class RunItems;

// Reads the files of the coming items on a second thread while the run
// works on the current one, so that the run rarely waits for the disk. It
// stays at most a bounded number of rows ahead, so what it read is fresh.
class StatAhead
{
public:
    StatAhead(FileSystem &fs, const RunItems &items, int first, int last);
    ~StatAhead();
    StatAhead(const StatAhead &) = delete;
    StatAhead &operator=(const StatAhead &) = delete;

    // The stats of `row` when they are ready (the run then moves past it).
    bool take(int row, FileStat &source, FileStat &target);

private:
    static constexpr int Window = 2048;

    void work();

    struct Pair
    {
        FileStat source, target;
    };
    FileSystem &m_fs;
    const RunItems &m_items;
    const int m_first, m_last;
    std::vector<Pair> m_pairs;
    std::atomic<int> m_ready;   // rows below are read
    std::atomic<int> m_reached; // the row the run is at
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
