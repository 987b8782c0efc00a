#pragma once

#include "PairWatch.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class FolderWatch;
class QSocketNotifier;
class QTimer;
class Session;

// The window's watch over the open template's pairs: the rows whose files
// changed and then held still are synchronized in one run of those rows,
// asking nothing. What such a run would ask (a newer target, a source gone)
// is left as it is, and the row's status shows it; conflicts are marked as
// in any run. While a run or another command is busy the rows wait.
//
// The event loop drives it: the watch's descriptor wakes it, and a single
// timer set for when PairWatch has something due. Nothing ticks while
// nothing changes.
class ListWatch
{
public:
    // `clock`: milliseconds of a steady clock; none: the real one.
    ListWatch(Session &s, FolderWatch &folders, std::function<qint64()> clock = {}, PairWatch::Timing timing = {});
    ~ListWatch();
    ListWatch(const ListWatch &) = delete;
    ListWatch &operator=(const ListWatch &) = delete;

    // Watches the rows of the lists, or stops.
    void setOn(bool on);
    bool isOn() const { return m_on; }
    // Rows were added, removed or moved, or their paths changed: the rows
    // are watched anew; changes waiting keep waiting.
    void listsChanged();
    // Takes the events waiting and synchronizes what is due; the descriptor
    // and the timer call it.
    void wake();
    // When wake() has something to do next, on the clock; -1: not before an
    // event.
    qint64 wakeAt() const;
    // Rows due, waiting for a busy command to end.
    int queued() const { return int(m_queued.size()); }
    int watchedFolders() const { return m_pairs.watchedFolders(); }
    // Also busy when this says so (a dialog of the window is open).
    std::function<bool()> busyElsewhere;

private:
    bool busy() const;
    void watchRows();
    void runRows(std::vector<int> rows);
    void schedule();
    QByteArray pathOf(int pair, int side) const;
    struct Waiting
    {
        int row; // where it was when due
        QString source, target;
    };
    // The pair as it was watched.
    Waiting waiting(int pair) const;
    // Where the pair is now; 0: gone from the lists.
    int rowOf(const Waiting &w) const;
    qint64 now() const { return m_clock(); }

    Session &s;
    FolderWatch &m_folders;
    std::function<qint64()> m_clock;
    PairWatch m_pairs;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_timer;
    // Known by their paths too, as rows move while commands run.
    std::vector<Waiting> m_queued;
    // The paths of each pair as watched (row - 1 then): the watch's events
    // stay true to them while rows are added, removed or sorted.
    std::vector<std::pair<QByteArray, QByteArray>> m_paths;
    bool m_on = false;
    bool m_running = false;
};
