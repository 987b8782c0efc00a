#pragma once

#include "files/FileSystem.h"
#include "files/FolderWatch.h"
#include "record/SyncState.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <functional>
#include <vector>

class Session;

// Which pairs changed on disk and have held still long enough to be
// synchronized. Only the folders that hold the pairs are watched, never
// their trees; a folder the watch cannot serve (a network or FUSE mount,
// one past the system's limit of watches, one that is gone) is looked at
// every so often instead, and only then. With nothing changing nothing is
// done: wakeAt() says -1.
//
// Times are milliseconds of a steady clock the caller reads, so the rules
// can be tried without waiting for them.
class PairWatch
{
public:
    struct Timing
    {
        // A change waits this long after the pair's last event, and its
        // size and time must not have moved over it.
        qint64 quietMs = 1000;
        // While other pairs go on changing, the pairs that are still wait
        // no longer than this.
        qint64 longestMs = 10000;
        // Folders without events are looked at this often.
        qint64 pollMs = 30000;
    };
    // The path of one side of a pair (0 source, 1 target), as its bytes.
    using PathOf = std::function<QByteArray(int pair, int side)>;

    PairWatch(FolderWatch &watch, FileSystem &fs, Timing timing);
    explicit PairWatch(FolderWatch &watch, FileSystem &fs) : PairWatch(watch, fs, Timing{}) {}

    // Watches the folders of the enabled pairs of 0..count-1 and of one more
    // file (the template, empty for none), in place of what was watched.
    void watch(int count, PathOf path, const std::function<bool(int)> &enabled, const QByteArray &file, qint64 now);
    // Takes what the watch has waiting.
    void take(qint64 now);
    // When due() has something to do next; -1: not before an event.
    qint64 wakeAt() const;
    // The pairs that changed and have held still since, in ascending order;
    // they are taken off the pending ones. `fileChanged` tells the same of
    // the extra file.
    std::vector<int> due(qint64 now, bool *fileChanged = nullptr);
    // The pair as a run left it in step (its record): what looks the same
    // later is not a change, so a run's own writes wake nothing.
    void settle(int pair, const PairState &recorded);
    // Every pair is looked at again, as after lost events.
    void changedAll(qint64 now);
    // One pair is looked at again, as after an event of its own.
    void changedPair(int pair, qint64 now) { changed(pair, now); }
    // The pairs waiting for their quiet time, in no order.
    std::vector<int> pending() const { return {m_pending.keyBegin(), m_pending.keyEnd()}; }
    // What the user is to know, once each.
    QStringList takeNotices() { return std::exchange(m_notices, {}); }

    // How many folders are watched by events, and how many are looked at
    // every so often instead.
    int watchedFolders() const;
    int polledFolders() const;
    int pendingPairs() const { return int(m_pending.size()); }

private:
    enum class Mode { Events, Polled, Gone };
    struct Folder
    {
        QByteArray path;
        Mode mode = Mode::Events;
        int id = -1;
        int parentId = -1; // watched for the folder's return, while it is gone
    };
    struct Entry
    {
        quint32 folder;
        quint32 nameHash;
        qint32 pair; // -1: the extra file
        bool operator<(const Entry &o) const
        {
            return folder != o.folder ? folder < o.folder : nameHash < o.nameHash;
        }
    };
    struct Pending
    {
        qint64 lastChange = 0; // the last event, or the last time its state was seen to move
        qint64 seenAt = 0;     // when `seen` was read
        quint64 seen = 0;      // its state then
        quint64 seenTake = 0;  // the take() it was read in or after
        // Events came after `seen` was read, by a later take(): it is read
        // again once they stop, so that what is compared at the end of the
        // quiet time is the file as it stood after its last write.
        bool stale = false;
    };

    quint64 stateOf(int pair) const;
    // When the pending pairs are due, as the quiet time and the longest
    // wait say; -1 when none are pending.
    qint64 dueAt() const;
    QByteArray pathOf(int pair, int side) const;
    void changed(int pair, qint64 now);
    void changedFolder(int folder, qint64 now);
    void folderBack(int folder, qint64 now);
    // The entries of one folder's pairs.
    std::pair<std::vector<Entry>::const_iterator, std::vector<Entry>::const_iterator> entriesOf(int folder) const;
    void entryEvent(int id, const QByteArray &name, qint64 now);
    void folderGone(int id, qint64 now);
    void addFolder(int folder);
    void watchParent(int folder);
    void poll(qint64 now);
    bool polling() const;
    void unwatchAll();

    FolderWatch &m_watch;
    FileSystem &m_fs;
    Timing m_timing;
    PathOf m_path;
    QByteArray m_file;
    std::vector<Folder> m_folders;
    std::vector<Entry> m_entries;            // sorted
    QHash<int, std::vector<int>> m_byId;     // a watch's folders
    QHash<int, std::vector<int>> m_goneById; // a parent's gone folders
    QHash<int, Pending> m_pending;
    QHash<int, quint64> m_settled; // pair -> state as last left in step
    QHash<int, quint64> m_polled;  // pair (of a polled folder) -> state last seen
    qint64 m_lastEvent = 0;
    quint64 m_takes = 0; // take() calls so far
    qint64 m_batchStart = 0;
    qint64 m_nextPoll = -1;
    bool m_limitSaid = false;
    QStringList m_notices;
};

// After a run over `pairs`, each pair as the record now has it is what the
// watch takes as left in step, so that the run's own writes wake nothing.
void SettleFromRecord(PairWatch &watch, Session &s, const std::vector<int> &pairs, const PairWatch::PathOf &path);
