#include "SyncState.h"

#include "LargeTable.h"
#include "files/LogFiles.h"
#include "files/PathCodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

// Where a key's search starts in the table: its bits mixed, so that keys
// alike in their low bits spread.
size_t slotOf(uint64_t key, size_t mask)
{
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return size_t(key) & mask;
}

// An open-addressed table of entry numbers + 1 by key (0: free): one or two
// places looked at per pair. A key met twice is found at its first entry.
template<class KeyOf>
std::vector<uint32_t> slotsFor(size_t count, KeyOf keyOf)
{
    size_t places = 16;
    while (places < 2 * count)
        places *= 2;
    std::vector<uint32_t> table(places, 0);
    const size_t mask = places - 1;
    for (size_t n = 0; n < count; ++n) {
        size_t at = slotOf(keyOf(n), mask);
        while (table[at])
            at = (at + 1) & mask;
        table[at] = uint32_t(n + 1);
    }
    return table;
}

// Rows are found by a 64-bit hash of the two paths, in an index of its own:
// new rows go to the end of the table, so a batch writes the few index pages
// it touches and the new rows, not a page per row. The paths stay in the row;
// the two sides' state is one value (StateBytes), read and written whole.
const char *const Columns = "(key INTEGER NOT NULL UNIQUE, source BLOB NOT NULL, target BLOB NOT NULL,"
                            " state BLOB NOT NULL)";

// The layout of the rows this build writes. A store of another layout holds
// only caution: its table is dropped and made anew. Rows of layout 2 (a
// column for each number, keys of another hash) are carried over.
const int Layout = 4;

// A pair's state as stored: nine little-endian 64-bit numbers, each side's
// size, time (ns), device and inode, then when it was recorded.
constexpr int StateBytes = 9 * 8;

void putState(char (&out)[StateBytes], const PairState &state, qint64 recorded)
{
    const qint64 numbers[9] = {state.source.size,         state.source.mtimeNs, qint64(state.source.device),
                               qint64(state.source.inode), state.target.size,    state.target.mtimeNs,
                               qint64(state.target.device), qint64(state.target.inode), recorded};
    for (int i = 0; i < 9; ++i)
        qToLittleEndian<qint64>(numbers[i], out + 8 * i);
}

PairState stateOf(const char *bytes)
{
    const auto number = [bytes](int i) { return qFromLittleEndian<qint64>(bytes + 8 * i); };
    const auto side = [&number](int first) {
        return SideState{number(first), number(first + 1), quint64(number(first + 2)), quint64(number(first + 3))};
    };
    return {side(0), side(4)};
}

void pairKeyFunction(sqlite3_context *context, int, sqlite3_value **values)
{
    const auto bytes = [values](int i) {
        return QByteArrayView(static_cast<const char *>(sqlite3_value_blob(values[i])), sqlite3_value_bytes(values[i]));
    };
    sqlite3_result_int64(context, qint64(SyncState::PairKeyOfBytes(bytes(0), bytes(1))));
}

void stateFunction(sqlite3_context *context, int, sqlite3_value **values)
{
    const auto number = [values](int i) { return sqlite3_value_int64(values[i]); };
    const PairState state{{number(0), number(1), quint64(number(2)), quint64(number(3))},
                          {number(4), number(5), quint64(number(6)), quint64(number(7))}};
    char bytes[StateBytes];
    putState(bytes, state, number(8));
    sqlite3_result_blob(context, bytes, StateBytes, SQLITE_TRANSIENT);
}

int storedLayout(sqlite3 *db)
{
    sqlite3_stmt *q = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
        version = sqlite3_column_int(q, 0);
    sqlite3_finalize(q);
    return version;
}

bool exec(sqlite3 *db, const QByteArray &statements)
{
    return sqlite3_exec(db, statements.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Brings the store to this build's layout, under the write lock: another
// run may have done so since the layout was first read.
bool currentLayout(sqlite3 *db)
{
    if (storedLayout(db) == Layout)
        return true;
    if (!exec(db, "BEGIN IMMEDIATE"))
        return false;
    const int version = storedLayout(db);
    const QByteArray mark = "PRAGMA user_version = " + QByteArray::number(Layout) + ";";
    bool done = version == Layout;
    if (!done && version == 2
        && sqlite3_create_function_v2(db, "corvel_pair_key", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                      pairKeyFunction, nullptr, nullptr, nullptr)
            == SQLITE_OK
        && sqlite3_create_function_v2(db, "corvel_state", 9, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                      stateFunction, nullptr, nullptr, nullptr)
            == SQLITE_OK) {
        done = exec(db, QByteArray("CREATE TABLE pairs_carried") + Columns + ";"
                            "INSERT OR REPLACE INTO pairs_carried SELECT corvel_pair_key(source, target), source, target,"
                            " corvel_state(source_size, source_mtime_ns, source_device, source_inode, target_size,"
                            " target_mtime_ns, target_device, target_inode, recorded) FROM pairs ORDER BY rowid;"
                            "DROP TABLE pairs; ALTER TABLE pairs_carried RENAME TO pairs;"
                + mark);
    }
    if (!done && version >= 0)
        done = exec(db, "DROP TABLE IF EXISTS pairs_carried; DROP TABLE IF EXISTS pairs;" + mark);
    if (!done || !exec(db, "COMMIT")) {
        exec(db, "ROLLBACK");
        return false;
    }
    // The store is rebuilt with the pages a new one gets, while no other
    // process has it open; otherwise it stays as it is.
    if (version == 2) {
        sqlite3_stmt *q = nullptr;
        bool alone = false;
        if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=DELETE", -1, &q, nullptr) == SQLITE_OK
            && sqlite3_step(q) == SQLITE_ROW)
            alone = qstricmp(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)), "delete") == 0;
        sqlite3_finalize(q);
        if (alone)
            exec(db, "PRAGMA page_size=16384; VACUUM;");
        exec(db, "PRAGMA journal_mode=WAL");
    }
    return true;
}

} // namespace

// The first place of each key asked for, found with one or two probes; a
// key asked for again is listed with the place it repeats.
class SqliteSyncState::Places
{
public:
    explicit Places(const std::vector<uint64_t> &keys)
    {
        size_t places = 16;
        while (places < 2 * keys.size())
            places *= 2;
        m_keys.assign(places, 0);
        m_places.assign(places, 0);
        m_mask = places - 1;
        for (size_t n = 0; n < keys.size(); ++n) {
            // 0 is no pair's key, and marks a free slot.
            if (keys[n] == 0)
                continue;
            size_t at = slotOf(keys[n], m_mask);
            while (m_keys[at] && m_keys[at] != keys[n])
                at = (at + 1) & m_mask;
            if (m_keys[at]) {
                again.emplace_back(uint32_t(n), m_places[at]);
            } else {
                m_keys[at] = keys[n];
                m_places[at] = uint32_t(n);
            }
        }
    }
    // The key's first place, or -1.
    qint64 find(uint64_t key) const
    {
        for (size_t at = slotOf(key, m_mask); m_keys[at]; at = (at + 1) & m_mask) {
            if (m_keys[at] == key)
                return m_places[at];
        }
        return -1;
    }
    std::vector<std::pair<uint32_t, uint32_t>> again; // place, first place

private:
    std::vector<uint64_t> m_keys;
    std::vector<uint32_t> m_places;
    size_t m_mask = 0;
};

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
    Close();
}

void SqliteSyncState::Close()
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
    fail(what, code, QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code)));
}

void SqliteSyncState::fail(const char *what, int code, const QString &message)
{
    m_problem = QString::fromLatin1(what) + QStringLiteral(": ") + message;
    m_problemLasts = false;
    close();
    m_records.clear();
    m_keys.clear();
    m_place.clear();
    m_slotsMade = false;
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
    m_problemLasts = false;
    const QByteArray name = PathToBytes(m_path);
    // The folder is the user's alone; the store is never opened through a
    // link planted at its place. What stands in its place stays there
    // until the user moves it.
    const QString folder = QFileInfo(m_path).path();
    QDir().mkpath(folder);
    struct ::stat st;
    if (::stat(PathToBytes(folder).constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        m_problem = folder + QStringLiteral(" is not a folder.");
        m_problemLasts = true;
        return false;
    }
    if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        m_problem = m_path
            + (S_ISDIR(st.st_mode)   ? QStringLiteral(" is a folder.")
               : S_ISLNK(st.st_mode) ? QStringLiteral(" is a symbolic link, which the record is never opened through.")
                                     : QStringLiteral(" is not a regular file."));
        m_problemLasts = true;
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
    // The log is cut back after a large write, so that a process that finds
    // it left behind reads little of it. A new store gets 16 KiB pages: a
    // third less work to write a record or read it back than with 4 KiB.
    if (sqlite3_exec(m_db,
                     "PRAGMA page_size=16384; PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
                     " PRAGMA cache_size=-512; PRAGMA journal_size_limit=4194304;",
                     nullptr, nullptr, nullptr)
            != SQLITE_OK
        || !currentLayout(m_db) || !exec(m_db, QByteArray("CREATE TABLE IF NOT EXISTS pairs") + Columns)) {
        fail("Cannot open the record");
        return false;
    }
    return true;
}

void SqliteSyncState::Prefetch()
{
    if (m_prefetch.joinable())
        return;
    // What this run has recorded is in the store before it is read back.
    Flush();
    m_prefetch = std::thread([this] { m_prefetched = read(); });
}

bool SqliteSyncState::Load()
{
    if (m_prefetch.joinable()) {
        m_prefetch.join();
    } else {
        Flush();
        m_prefetched = read();
    }
    m_keys.clear();
    m_place.clear();
    return m_prefetched;
}

bool SqliteSyncState::LoadOnly(std::vector<uint64_t> keys)
{
    if (m_prefetch.joinable()) {
        // Made while the records are read ahead.
        const Places places(keys);
        m_prefetch.join();
        if (!m_prefetched)
            return false;
        arrange(std::move(keys), places);
        return true;
    }
    Flush();
    if (!open())
        return false;
    const Places places(keys);
    if (!(m_prefetched = read(&keys, &places)))
        return false;
    arrange(std::move(keys), places);
    return true;
}

bool SqliteSyncState::read(const std::vector<uint64_t> *wanted, const Places *places)
{
    m_records.clear();
    if (!open())
        return false;
    // At most about how many records the store holds, from its size (a row
    // takes at least 80 bytes): counting them would read every page, which
    // a run of a few pairs does not need.
    qint64 stored = 0;
    sqlite3_stmt *size = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size", -1, &size,
                           nullptr)
            == SQLITE_OK
        && sqlite3_step(size) == SQLITE_ROW)
        stored = sqlite3_column_int64(size, 0) / 80;
    sqlite3_finalize(size);
    // A few pairs of a large store are looked up one by one in the key's
    // index; otherwise one pass over the table keeps those wanted.
    const bool oneByOne = wanted && qint64(wanted->size()) * 8 < stored;
    std::vector<uint64_t> ordered;
    if (oneByOne) {
        // In the index's order, each of its pages read once.
        ordered = *wanted;
        std::sort(ordered.begin(), ordered.end());
        ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    }
    sqlite3_stmt *select = nullptr;
    const QByteArray query = QByteArray("SELECT key, state FROM pairs") + (oneByOne ? " WHERE key = ?" : "");
    if (sqlite3_prepare_v2(m_db, query.constData(), -1, &select, nullptr) != SQLITE_OK) {
        fail("Cannot read the record");
        return false;
    }
    // Room the table does not fill costs nothing: its pages are never
    // touched. Growing it would copy it into a fresh one.
    m_records.reserve(size_t(wanted ? std::min(stored, qint64(wanted->size())) : stored));
    auto take = [this, select] {
        // A state of another size is no record of this build's.
        const void *state = sqlite3_column_blob(select, 1);
        if (state && sqlite3_column_bytes(select, 1) == StateBytes)
            m_records.emplace_back(uint64_t(sqlite3_column_int64(select, 0)),
                                   stateOf(static_cast<const char *>(state)));
    };
    int rc = SQLITE_DONE;
    if (oneByOne) {
        for (const uint64_t key : ordered) {
            sqlite3_reset(select);
            sqlite3_bind_int64(select, 1, qint64(key));
            while ((rc = sqlite3_step(select)) == SQLITE_ROW)
                take();
            if (rc != SQLITE_DONE)
                break;
        }
    } else {
        while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
            if (!places || places->find(uint64_t(sqlite3_column_int64(select, 0))) >= 0)
                take();
        }
    }
    sqlite3_finalize(select);
    if (rc != SQLITE_DONE) {
        fail("Cannot read the record");
        return false;
    }
    // Its pages were read once, into the table.
    sqlite3_db_release_memory(m_db);
    m_slotsMade = false;
    return true;
}

// Keeps the records of `keys` only, in their order, in the memory they were
// read into: a fresh table of that size would cost a page fault every few
// dozen records.
void SqliteSyncState::arrange(std::vector<uint64_t> keys, const Places &places)
{
    // The wanted records to the front, each with its first place.
    std::vector<uint32_t> placeOf;
    size_t kept = 0;
    for (size_t r = 0; r < m_records.size(); ++r) {
        const qint64 place = places.find(m_records[r].first);
        if (place >= 0) {
            m_records[kept++] = m_records[r];
            placeOf.push_back(uint32_t(place));
        }
    }
    m_records.resize(kept);
    m_place.assign(kept ? keys.size() : 0, 0);
    for (size_t r = 0; r < kept; ++r)
        m_place[placeOf[r]] = uint32_t(r + 1);
    // Then into the order of their places, by following the cycles of the
    // permutation.
    std::vector<uint32_t> to(kept);
    uint32_t rank = 0;
    for (uint32_t &place : m_place) {
        if (place) {
            to[place - 1] = rank;
            place = ++rank;
        }
    }
    for (size_t r = 0; r < kept; ++r) {
        while (to[r] != r) {
            std::swap(m_records[r], m_records[to[r]]);
            std::swap(to[r], to[to[r]]);
        }
    }
    for (const auto &[place, first] : places.again)
        m_place[place] = m_place[first];
    m_keys = kept ? std::move(keys) : std::vector<uint64_t>();
    ReleaseUnused(m_records);
    m_slotsMade = false;
}

const PairState *SqliteSyncState::Find(const QString &source, const QString &target, qsizetype hint) const
{
    if (m_records.empty())
        return nullptr;
    const uint64_t key = PairKey(source, target);
    if (hint >= 0 && size_t(hint) < m_keys.size() && m_keys[size_t(hint)] == key)
        return m_place[size_t(hint)] ? &m_records[m_place[size_t(hint)] - 1].second : nullptr;
    return findByKey(key);
}

const PairState *SqliteSyncState::findByKey(uint64_t key) const
{
    if (!m_slotsMade.load(std::memory_order_acquire)) {
        std::lock_guard lock(m_slotsMaking);
        if (!m_slotsMade.load(std::memory_order_relaxed)) {
            m_slots = slotsFor(m_records.size(), [this](size_t n) { return m_records[n].first; });
            m_slotsMade.store(true, std::memory_order_release);
        }
    }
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
        writeBehind();
}

// A full batch is written on a thread of its own while the run goes on; the
// next batch waits for it, so the store has one user at a time.
void SqliteSyncState::writeBehind()
{
    if (!awaitWriter())
        return;
    if (m_prefetch.joinable())
        m_prefetch.join();
    m_writing = std::move(m_pending);
    m_pending.clear();
    m_writer = std::thread([this] { m_writeFailure = write(m_writing); });
}

bool SqliteSyncState::awaitWriter()
{
    if (m_writer.joinable())
        m_writer.join();
    m_writing.clear();
    if (m_writeFailure.code != SQLITE_OK) {
        const WriteFailure failure = std::exchange(m_writeFailure, {});
        fail("Cannot write the record", failure.code, failure.message);
        return false;
    }
    return m_db != nullptr;
}

void SqliteSyncState::Flush()
{
    if (!awaitWriter() || m_pending.empty())
        return;
    const WriteFailure failure = write(m_pending);
    if (failure.code != SQLITE_OK) {
        fail("Cannot write the record", failure.code, failure.message);
        return;
    }
    m_pending.clear();
}

SqliteSyncState::WriteFailure SqliteSyncState::write(const std::vector<Pending> &batch)
{
    auto failure = [this] {
        WriteFailure f{sqlite3_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db))};
        if (f.code == SQLITE_OK)
            f.code = SQLITE_ERROR;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return f;
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Made at the first write: a run with nothing to record never parses it.
    if (!m_insert
        && sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO pairs VALUES(?,?,?,?)", -1, &m_insert,
                              nullptr)
            != SQLITE_OK)
        return failure();
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failure();
    // In the key's order: the index's pages are each touched once per batch.
    std::vector<std::pair<uint64_t, const Pending *>> byKey;
    byKey.reserve(batch.size());
    for (const Pending &p : batch)
        byKey.emplace_back(SyncState::PairKeyOfBytes(p.source, p.target), &p);
    std::sort(byKey.begin(), byKey.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[key, pending] : byKey) {
        const Pending &p = *pending;
        sqlite3_reset(m_insert);
        sqlite3_bind_int64(m_insert, 1, qint64(key));
        sqlite3_bind_blob(m_insert, 2, p.source.constData(), int(p.source.size()), SQLITE_STATIC);
        sqlite3_bind_blob(m_insert, 3, p.target.constData(), int(p.target.size()), SQLITE_STATIC);
        char state[StateBytes];
        putState(state, p.state, now);
        sqlite3_bind_blob(m_insert, 4, state, StateBytes, SQLITE_STATIC);
        if (sqlite3_step(m_insert) != SQLITE_DONE) {
            WriteFailure f = failure();
            sqlite3_reset(m_insert);
            return f;
        }
    }
    sqlite3_reset(m_insert);
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failure();
    return {};
}
