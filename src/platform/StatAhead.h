#pragma once

#include "FileSystem.h"

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

// Reads the source and target of the coming items on a second thread while
// the caller works through them in order, so that the disk and the caller
// are busy at the same time. Without a thread-safe file system it reads on
// the caller's thread.
class StatAhead
{
public:
    // The paths of item `index`; false for an item that needs no reading.
    using Paths = std::function<bool(int index, QString &source, QString &target)>;

    // `window` > 0 keeps the reader at most that many items ahead of the
    // caller, so that what it read is fresh when it is used.
    StatAhead(FileSystem &fs, int count, Paths paths, int window = 0);
    ~StatAhead();
    StatAhead(const StatAhead &) = delete;
    StatAhead &operator=(const StatAhead &) = delete;

    // The stats of item `index`, waiting for the reader when it is behind.
    std::pair<FileStat, FileStat> get(int index);

private:
    void run();

    FileSystem &m_fs;
    const int m_count;
    const Paths m_paths;
    const int m_window;
    std::vector<std::pair<FileStat, FileStat>> m_stats;
    std::atomic<int> m_ready{0};   // items below are read
    std::atomic<int> m_reached{0}; // the item the caller is at
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
