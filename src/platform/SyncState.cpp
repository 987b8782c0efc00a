#include "SyncState.h"

#include "LogFiles.h"
#include "PathCodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

uint64_t pairHash(QByteArrayView source, QByteArrayView target)
{
    // FNV-1a over both paths with a separator no path holds.
    uint64_t h = 14695981039346656037ULL;
    auto mix = [&h](QByteArrayView bytes) {
        for (const char c : bytes) {
            h ^= uint8_t(c);
            h *= 1099511628211ULL;
        }
    };
    mix(source);
    h ^= 0;
    h *= 1099511628211ULL;
    mix(target);
    return h;
}

// Where a key's search starts in the table: its bits mixed, so that keys
// alike in their low bits spread.
size_t slotOf(uint64_t key, size_t mask)
{
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return size_t(key) & mask;
}

// Rows are found by a 64-bit hash of the two paths, in an index of its own:
// new rows go to the end of the table, so a batch writes the few index pages
// it touches and the new rows, not a page per row. The paths stay in the row.
const char *const Schema = "CREATE TABLE IF NOT EXISTS pairs("
                           " key INTEGER NOT NULL UNIQUE,"
                           " source BLOB NOT NULL, target BLOB NOT NULL,"
                           " source_size INTEGER, source_mtime_ns INTEGER, source_device INTEGER, source_inode INTEGER,"
                           " target_size INTEGER, target_mtime_ns INTEGER, target_device INTEGER, target_inode INTEGER,"
                           " recorded INTEGER)";

// The layout of the rows this build writes. A store of another layout holds
// only caution: its table is dropped and made anew.
const int Layout = 2;

bool currentLayout(sqlite3 *db)
{
    sqlite3_stmt *q = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
        version = sqlite3_column_int(q, 0);
    sqlite3_finalize(q);
    if (version == Layout)
        return true;
    const QByteArray renew = "DROP TABLE IF EXISTS pairs; PRAGMA user_version = " + QByteArray::number(Layout) + ";";
    return version >= 0 && sqlite3_exec(db, renew.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

SideState SideOf(const FileStat &file)
{
    // Nanoseconds modulo 2^64: times beyond the year 2262 (and a torn file's)
    // stay distinct without overflow.
    const quint64 ns = quint64(file.mtimeSec) * 1000000000ULL + quint64(file.mtimeNsec);
    return {file.size, qint64(ns), file.device, file.inode};
}

bool SideChanged(const SideState &recorded, const FileStat &now)
{
    const SideState s = SideOf(now);
    return s.size != recorded.size || s.mtimeNs != recorded.mtimeNs || s.inode != recorded.inode;
}

SqliteSyncState::SqliteSyncState(QString path) : m_path(path.isEmpty() ? DefaultPath() : std::move(path)) {}

SqliteSyncState::~SqliteSyncState()
{
    if (m_prefetch.joinable())
        m_prefetch.join();
    Flush();
    close();
}

QString SqliteSyncState::DefaultPath()
{
    return LogFiles::StateFolder() + QStringLiteral("state.db");
}

void SqliteSyncState::close()
{
    sqlite3_finalize(m_insert);
    m_insert = nullptr;
    sqlite3_close(m_db);
    m_db = nullptr;
}

// Any failure ends the use of the store for this run. A damaged file is set
// aside, so the next run starts a new one.
void SqliteSyncState::fail(const char *what)
{
    const int code = m_db ? sqlite3_errcode(m_db) : SQLITE_CANTOPEN;
    m_problem = QString::fromLatin1(what) + QStringLiteral(": ")
        + QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code));
    close();
    m_records.clear();
    m_pending.clear();
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
        const QByteArray name = PathToBytes(m_path);
        ::rename(name.constData(), (name + ".damaged").constData());
        QFile::remove(m_path + QStringLiteral("-wal"));
        QFile::remove(m_path + QStringLiteral("-shm"));
    }
}

bool SqliteSyncState::open()
{
    if (m_db)
        return true;
    m_problem.clear();
    const QByteArray name = PathToBytes(m_path);
    // The folder is the user's alone; the store is never opened through a
    // link planted at its place.
    QDir().mkpath(QFileInfo(m_path).path());
    struct ::stat st;
    if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        m_problem = m_path + QStringLiteral(" is not a regular file");
        return false;
    }
    if (sqlite3_open_v2(name.constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        fail("Cannot open the record");
        return false;
    }
    sqlite3_busy_timeout(m_db, m_busyMs);
    // A small page cache: the records are read once, into memory of our own.
    // No syncs to the disk: a record lost or damaged by a power cut only
    // takes caution away (a damaged store is set aside and made anew), and
    // a killed process loses nothing written.
    if (sqlite3_exec(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA cache_size=-512;", nullptr,
                     nullptr, nullptr)
            != SQLITE_OK
        || !currentLayout(m_db) || sqlite3_exec(m_db, Schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("Cannot open the record");
        return false;
    }
    return true;
}

void SqliteSyncState::Prefetch()
{
    if (m_prefetch.joinable())
        return;
    m_prefetch = std::thread([this] { m_prefetched = read(); });
}

bool SqliteSyncState::Load()
{
    if (m_prefetch.joinable()) {
        m_prefetch.join();
        return m_prefetched;
    }
    return read();
}

uint64_t SyncState::PairKey(const QString &source, const QString &target)
{
    return pairHash(PathToBytes(source), PathToBytes(target));
}

uint64_t SyncState::PairKeyOfBytes(QByteArrayView source, QByteArrayView target)
{
    return pairHash(source, target);
}

bool SqliteSyncState::LoadOnly(std::vector<uint64_t> keys)
{
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (!m_prefetch.joinable())
        return read(&keys);
    m_prefetch.join();
    if (!m_prefetched)
        return false;
    // Everything was read already: only what is wanted stays.
    std::erase_if(m_records, [&keys](const auto &r) { return !std::binary_search(keys.begin(), keys.end(), r.first); });
    m_records.shrink_to_fit();
    index();
    return m_prefetched;
}

bool SqliteSyncState::read(const std::vector<uint64_t> *wanted)
{
    Flush();
    m_records.clear();
    if (!open())
        return false;
    qint64 stored = 0;
    sqlite3_stmt *count = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM pairs", -1, &count, nullptr) == SQLITE_OK
        && sqlite3_step(count) == SQLITE_ROW)
        stored = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    // A few pairs of a large store are looked up one by one in the key's
    // index; otherwise one pass over the table keeps those wanted.
    const bool oneByOne = wanted && qint64(wanted->size()) * 8 < stored;
    sqlite3_stmt *select = nullptr;
    const QByteArray query = QByteArray("SELECT key, source_size, source_mtime_ns, source_device, source_inode, "
                                        "target_size, target_mtime_ns, target_device, target_inode FROM pairs")
        + (oneByOne ? " WHERE key = ?" : "");
    if (sqlite3_prepare_v2(m_db, query.constData(), -1, &select, nullptr) != SQLITE_OK) {
        fail("Cannot read the record");
        return false;
    }
    m_records.reserve(size_t(wanted ? std::min(stored, qint64(wanted->size())) : stored));
    auto take = [this, select] {
        auto side = [select](int first) {
            return SideState{sqlite3_column_int64(select, first), sqlite3_column_int64(select, first + 1),
                             quint64(sqlite3_column_int64(select, first + 2)),
                             quint64(sqlite3_column_int64(select, first + 3))};
        };
        m_records.emplace_back(uint64_t(sqlite3_column_int64(select, 0)), PairState{side(1), side(5)});
    };
    int rc = SQLITE_DONE;
    if (oneByOne) {
        for (const uint64_t key : *wanted) {
            sqlite3_reset(select);
            sqlite3_bind_int64(select, 1, qint64(key));
            while ((rc = sqlite3_step(select)) == SQLITE_ROW)
                take();
            if (rc != SQLITE_DONE)
                break;
        }
    } else {
        while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
            if (!wanted || std::binary_search(wanted->begin(), wanted->end(), uint64_t(sqlite3_column_int64(select, 0))))
                take();
        }
    }
    sqlite3_finalize(select);
    if (rc != SQLITE_DONE) {
        fail("Cannot read the record");
        return false;
    }
    index();
    return true;
}

// An open-addressed table of record numbers by key: one or two places
// looked at per pair, where a search of the sorted records took sixteen.
void SqliteSyncState::index()
{
    size_t places = 16;
    while (places < 2 * m_records.size())
        places *= 2;
    m_slots.assign(places, 0);
    const size_t mask = places - 1;
    for (size_t n = 0; n < m_records.size(); ++n) {
        size_t at = slotOf(m_records[n].first, mask);
        while (m_slots[at])
            at = (at + 1) & mask;
        m_slots[at] = uint32_t(n + 1);
    }
}

const PairState *SqliteSyncState::Find(const QString &source, const QString &target) const
{
    if (m_records.empty())
        return nullptr;
    const uint64_t key = pairHash(PathToBytes(source), PathToBytes(target));
    const size_t mask = m_slots.size() - 1;
    for (size_t at = slotOf(key, mask); m_slots[at]; at = (at + 1) & mask) {
        const auto &record = m_records[m_slots[at] - 1];
        if (record.first == key)
            return &record.second;
    }
    return nullptr;
}

void SqliteSyncState::Record(const QString &source, const QString &target, const PairState &state)
{
    if (!m_db)
        return;
    m_pending.push_back({PathToBytes(source), PathToBytes(target), state});
    if (int(m_pending.size()) >= BatchSize)
        Flush();
}

void SqliteSyncState::Flush()
{
    if (!m_db || m_pending.empty())
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Made at the first write: a run with nothing to record never parses it.
    if (!m_insert
        && sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO pairs VALUES(?,?,?,?,?,?,?,?,?,?,?,?)", -1, &m_insert,
                              nullptr)
            != SQLITE_OK) {
        fail("Cannot write the record");
        return;
    }
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("Cannot write the record");
        return;
    }
    // In the key's order: the index's pages are each touched once per batch.
    std::vector<std::pair<uint64_t, const Pending *>> byKey;
    byKey.reserve(m_pending.size());
    for (const Pending &p : m_pending)
        byKey.emplace_back(pairHash(p.source, p.target), &p);
    std::sort(byKey.begin(), byKey.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[key, pending] : byKey) {
        const Pending &p = *pending;
        sqlite3_reset(m_insert);
        sqlite3_bind_int64(m_insert, 1, qint64(key));
        sqlite3_bind_blob(m_insert, 2, p.source.constData(), int(p.source.size()), SQLITE_STATIC);
        sqlite3_bind_blob(m_insert, 3, p.target.constData(), int(p.target.size()), SQLITE_STATIC);
        int column = 4;
        for (const SideState &side : {p.state.source, p.state.target}) {
            sqlite3_bind_int64(m_insert, column++, side.size);
            sqlite3_bind_int64(m_insert, column++, side.mtimeNs);
            sqlite3_bind_int64(m_insert, column++, qint64(side.device));
            sqlite3_bind_int64(m_insert, column++, qint64(side.inode));
        }
        sqlite3_bind_int64(m_insert, column, now);
        if (sqlite3_step(m_insert) != SQLITE_DONE) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            fail("Cannot write the record");
            return;
        }
    }
    sqlite3_reset(m_insert);
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        fail("Cannot write the record");
        return;
    }
    m_pending.clear();
}
