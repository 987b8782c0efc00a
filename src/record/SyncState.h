#pragma once

#include "PairKeys.h"
#include "files/FileSystem.h"

#include <QAnyStringView>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

// One side of a pair as it was when the pair was last left in step.
struct SideState
{
    qint64 size = 0;
    qint64 mtimeNs = 0;
    // The file system (Volume::id), or the device number in a record of an
    // earlier build.
    quint64 volume = 0;
    quint64 inode = 0;
    // Where that file system was mounted (Volume::mountPoint); 0: not known.
    quint64 mountPoint = 0;
};

struct PairState
{
    SideState source;
    SideState target;
    // The hash of the bytes both sides held (ContentHash); 0: not known.
    // One serves both: a pair is recorded only when they hold the same.
    quint64 hash = 0;
};

SideState SideOf(const FileStat &file);
// Whether the file is not the one recorded any more: its size, its time or
// its inode (where inodes outlive a remount) changed. (Another volume is
// told apart first.)
bool SideChanged(const SideState &recorded, const FileStat &now);
// Whether the file is on the file system the record was made on, whatever
// its device number is now.
bool SameVolume(const SideState &recorded, const FileStat &now);

// The record of the last synchronized state of every pair, keyed by the two
// paths it really names (PairKeys), however they are spelled. It only ever
// adds caution: when it is not available, every rule works as it would
// without it.
class SyncState
{
public:
    virtual ~SyncState() = default;

    // Reads every record (once per run or open). False when the store cannot
    // be had; Problem() says why.
    virtual bool Load() = 0;
    // The same for these pairs only: a template's pairs in a store that
    // holds many others'. Find knows no other pairs.
    virtual bool LoadOnly(PairKeys keys)
    {
        Q_UNUSED(keys);
        return Load();
    }
    // Starts reading every record in the background, for a Load or LoadOnly
    // that follows other work; nothing is looked up in between.
    virtual void Prefetch() {}
    // The key of the two paths as spelled.
    static uint64_t PairKey(QAnyStringView source, QAnyStringView target);
    static uint64_t PairKeyOfBytes(QByteArrayView source, QByteArrayView target);
    virtual bool Available() const = 0;
    virtual QString Problem() const = 0;
    // The problem stays until the user acts (something else in the store's
    // place): no later run gets the store either.
    virtual bool ProblemLasts() const { return false; }
    // What the user is to know once, found by the last Load or LoadOnly: a
    // store that was there is gone. Empty when nothing; told only once.
    virtual QString TakeNotice() { return {}; }
    // The pair's record, or null. `hint`: the pair's place among the keys
    // LoadOnly was given, where the caller knows it (a guess; the key
    // decides).
    virtual const PairState *Find(const QString &source, const QString &target, qsizetype hint = -1) const = 0;
    // Where another disk has been synchronized at the place of the target's
    // since (two backup disks used in turn), the record of the disk the
    // target is on now: its own, kept when the other's took its place.
    // Else `found`.
    const PairState *ForTargetDisk(const PairState *found, const QString &source, const QString &target,
                                   const FileStat &targetNow) const;
    // The pair is in step now; written in batches, and by Flush().
    virtual void Record(const QString &source, const QString &target, const PairState &state) = 0;
    virtual void Flush() = 0;

protected:
    // The record the pair had when its target was on volume `targetVolume`
    // and another disk's took its place, or null.
    virtual const PairState *FindOnDisk(const QString &source, const QString &target, quint64 targetVolume) const
    {
        Q_UNUSED(source);
        Q_UNUSED(target);
        Q_UNUSED(targetVolume);
        return nullptr;
    }
    // The key such a record is kept under.
    static uint64_t OnDiskKey(uint64_t pairKey, quint64 targetVolume);
};

struct sqlite3;
struct sqlite3_stmt;

// The record in a per-user SQLite database ($XDG_STATE_HOME/Corvel/state.db),
// shared by the window and any number of batch runs (WAL, busy timeout).
class SqliteSyncState : public SyncState
{
public:
    // `path` empty: the user's state folder.
    explicit SqliteSyncState(QString path = {});
    ~SqliteSyncState() override;

    static QString DefaultPath();
    // Writes what is pending and lets go of the store. The last user to go
    // folds the write-ahead log into it; a process that ends without this
    // leaves the next one to read the whole log back.
    void Close();
    // Starts reading the records on a thread of its own, so that the read
    // overlaps other work (the template's); Load() and LoadOnly() then wait
    // for it.
    void Prefetch() override;
    // How long a locked store is waited for (5 s unless set).
    void setBusyTimeout(int ms) { m_busyMs = ms; }
    // Only looks: makes nothing, writes nothing, not even a missing store
    // (then there are no records). Set before the first use.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    bool Load() override;
    bool LoadOnly(PairKeys keys) override;
    bool Available() const override { return m_db != nullptr; }
    QString Problem() const override { return m_problem; }
    bool ProblemLasts() const override { return m_problemLasts; }
    QString TakeNotice() override { return std::exchange(m_notice, {}); }
    const PairState *Find(const QString &source, const QString &target, qsizetype hint = -1) const override;
    void Record(const QString &source, const QString &target, const PairState &state) override;
    void Flush() override;

    // Records are written in transactions of this many.
    static constexpr int BatchSize = 2048;

protected:
    const PairState *FindOnDisk(const QString &source, const QString &target, quint64 targetVolume) const override;

private:
    class Places;
    // `wanted`: the keys (`places`: theirs), or null for every record.
    bool read(const std::vector<uint64_t> *wanted = nullptr, const Places *places = nullptr);
    bool open();
    bool openReadOnly(const QByteArray &name);
    // The store is still the file it was opened as.
    bool stillThere() const;
    void fail(const char *what);
    void fail(const char *what, int code, const QString &message);
    void close();

    QString m_path;
    QString m_problem;
    bool m_problemLasts = false;
    QString m_notice;
    int m_busyMs = 5000;
    bool m_readOnly = false;
    // Only looked at, and not there: no records, and nothing wrong.
    bool m_absent = false;
    sqlite3 *m_db = nullptr;
    quint64 m_device = 0, m_inode = 0; // the file opened
    sqlite3_stmt *m_insert = nullptr;
    sqlite3_stmt *m_drop = nullptr;
    // The records as read; those of LoadOnly then in the
    // order of its keys, so that a run that looks its pairs up in that
    // order reads them one after another.
    std::vector<std::pair<uint64_t, PairState>> m_records;
    void arrange(std::vector<uint64_t> wanted, const Places &places, std::vector<uint64_t> spelled);
    // By place among LoadOnly's pairs: the pair's key as spelled, and its
    // record's number + 1 (0: none).
    std::vector<uint64_t> m_keys;
    std::vector<uint32_t> m_place;
    // Record numbers + 1 by key (0: free), made at the first lookup that
    // needs them.
    mutable std::vector<uint32_t> m_slots;
    mutable std::atomic<bool> m_slotsMade{false};
    mutable std::mutex m_slotsMaking;
    const PairState *findByKey(uint64_t key) const;
    // The folders of this run's or open's pairs, as resolved; used by the
    // run's thread and the readers ahead of it.
    RealPaths &paths() const;
    mutable std::unique_ptr<RealPaths> m_paths;
    mutable std::mutex m_pathsLock;
    mutable QByteArray m_realSource, m_realTarget;
    struct Pending
    {
        QByteArray source, target; // real
        PairState state;
        uint64_t earlier = 0; // the key it was stored under before, to drop
        // The record of another disk at the target's place, which this one
        // takes the place of: kept under OnDiskKey.
        std::optional<PairState> otherDisk;
    };
    // Records kept for the disks that were at a target's place before
    // (OnDiskKey), all of them: few stores have any.
    std::unordered_map<uint64_t, PairState> m_otherDisks;
    sqlite3_stmt *m_insertOther = nullptr;
    std::vector<Pending> m_pending;
    // The batch being written behind the run, and how that ended.
    struct WriteFailure
    {
        int code = 0; // SQLITE_OK
        QString message;
    };
    WriteFailure write(const std::vector<Pending> &batch);
    void writeBehind();
    // Waits for the batch being written; false when the store failed.
    bool awaitWriter();
    std::vector<Pending> m_writing;
    WriteFailure m_writeFailure;
    std::thread m_writer;
    std::thread m_prefetch;
    bool m_prefetched = false;
};
