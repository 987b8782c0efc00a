#pragma once

#include "FileSystem.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Reads the source and target of the coming items on other threads while
// the caller works through them in order, so that the disk and the caller
// are busy at the same time. Without a thread-safe file system it reads on
// the caller's thread.
class StatAhead
{
public:
    // The paths of item `index`; false for an item that needs no reading.
    // Called on the reading threads.
    using Paths = std::function<bool(int index, QString &source, QString &target)>;

    // `window` > 0 keeps the readers at most about that many items ahead of
    // the caller, so that what they read is fresh when it is used.
    // `threads` readers take blocks of items in turn.
    // What was read of an item, told on the reading thread as it is read.
    using Seen = std::function<void(int index, const QString &source, const QString &target, const FileStat &,
                                    const FileStat &)>;
    StatAhead(FileSystem &fs, int count, Paths paths, int window = 0, int threads = 1, Seen seen = {});
    ~StatAhead();
    StatAhead(const StatAhead &) = delete;
    StatAhead &operator=(const StatAhead &) = delete;

    // The stats of item `index`, waiting for the readers when they are
    // behind.
    std::pair<FileStat, FileStat> get(int index);

    // Readers for a run whose caller mostly waits: one per core, at most two.
    static int ReadersForIdleCaller();

private:
    static constexpr int Block = 64;
    void read(int block);
    std::pair<FileStat, FileStat> readNow(int index);
    bool blockReady(int block) const { return m_done[size_t(block)].load(); }
    // With a window the stats live in a ring a little larger than it.
    size_t place(int index) const { return size_t(index) & m_placeMask; }

    FileSystem &m_fs;
    const int m_count;
    const Paths m_paths;
    const Seen m_seen;
    const int m_window;
    struct Entry
    {
        int index = -1; // the item read into this place
        FileStat source, target;
    };
    std::vector<Entry> m_stats;
    int m_passed = 0; // the caller's: blocks below are read
    size_t m_placeMask = ~size_t(0);
    std::unique_ptr<std::atomic<bool>[]> m_done; // per block: read
    std::atomic<int> m_reached{0};               // the item the caller is at
    std::atomic<int> m_wakeAt{-1};               // a reader sleeps until the caller is here
    std::atomic<bool> m_callerWaits{false};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_readersCv, m_callerCv;
    std::vector<std::thread> m_threads;
};
