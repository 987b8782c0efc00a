#pragma once

#include "FileSystem.h"

#include <QString>

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

// One side of a pair as it was when the pair was last left in step.
struct SideState
{
    qint64 size = 0;
    qint64 mtimeNs = 0;
    quint64 device = 0;
    quint64 inode = 0;
};

struct PairState
{
    SideState source;
    SideState target;
};

SideState SideOf(const FileStat &file);
// Whether the file is not the one recorded any more: its size, its time or
// its inode changed. (Another device is a missing disk, told apart first.)
bool SideChanged(const SideState &recorded, const FileStat &now);

// The record of the last synchronized state of every pair, keyed by the two
// paths as bytes. It only ever adds caution: when it is not available, every
// rule works as it would without it.
class SyncState
{
public:
    virtual ~SyncState() = default;

    // Reads every record (once per run or open). False when the store cannot
    // be had; Problem() says why.
    virtual bool Load() = 0;
    // The same for the pairs of these keys only (PairKey): a template's
    // pairs in a store that holds many others'. Find knows no other pairs.
    virtual bool LoadOnly(std::vector<uint64_t> keys)
    {
        Q_UNUSED(keys);
        return Load();
    }
    // Starts reading every record in the background, for a Load or LoadOnly
    // that follows other work; nothing is looked up in between.
    virtual void Prefetch() {}
    static uint64_t PairKey(const QString &source, const QString &target);
    static uint64_t PairKeyOfBytes(QByteArrayView source, QByteArrayView target);
    virtual bool Available() const = 0;
    virtual QString Problem() const = 0;
    // The pair's record, or null.
    virtual const PairState *Find(const QString &source, const QString &target) const = 0;
    // The pair is in step now; written in batches, and by Flush().
    virtual void Record(const QString &source, const QString &target, const PairState &state) = 0;
    virtual void Flush() = 0;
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
    // Starts reading the records on a thread of its own, so that the read
    // overlaps other work (the template's); Load() and LoadOnly() then wait
    // for it.
    void Prefetch() override;
    // How long a locked store is waited for (5 s unless set).
    void setBusyTimeout(int ms) { m_busyMs = ms; }

    bool Load() override;
    bool LoadOnly(std::vector<uint64_t> keys) override;
    bool Available() const override { return m_db != nullptr; }
    QString Problem() const override { return m_problem; }
    const PairState *Find(const QString &source, const QString &target) const override;
    void Record(const QString &source, const QString &target, const PairState &state) override;
    void Flush() override;

    // Records are written in transactions of this many.
    static constexpr int BatchSize = 2048;

private:
    // `wanted`: sorted keys, or null for every record.
    bool read(const std::vector<uint64_t> *wanted = nullptr);
    bool open();
    void fail(const char *what);
    void close();

    QString m_path;
    QString m_problem;
    int m_busyMs = 5000;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    // Sorted by the hash of the two paths, for a lookup without a node per
    // record.
    std::vector<std::pair<uint64_t, PairState>> m_records;
    std::vector<uint32_t> m_slots; // record number + 1 by key, 0: free
    void index();
    struct Pending
    {
        QByteArray source, target;
        PairState state;
    };
    std::vector<Pending> m_pending;
    std::thread m_prefetch;
    bool m_prefetched = false;
};
