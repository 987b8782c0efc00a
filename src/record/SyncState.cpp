#include "SyncState.h"

#include "SyncStateRows.h"
#include "files/LogFiles.h"
#include "files/PathCodec.h"
#include "files/Volumes.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The store: opening it, bringing it to this layout, and writing records in
// batches on a thread of their own. Reading them back: SyncStateLoad.cpp.

using namespace SyncStateRows;

namespace {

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

// Beside the store once it has been made: a store missing where this is was
// deleted, not yet to be made.
const char *const MadeSuffix = ".made";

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
    const PairState state{{number(0), number(1), quint64(number(2)), quint64(number(3)), 0},
                          {number(4), number(5), quint64(number(6)), quint64(number(7)), 0}};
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

// Makes the folder, and those above it that are missing, for the user alone.
void makeFolders(const QByteArray &folder)
{
    for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
        ::mkdir((slash < 0 ? folder : folder.left(slash)).constData(), 0700);
        if (slash < 0)
            break;
    }
}

// Takes group's and others' access away from a file or folder of ours; a
// link is left alone.
void keepPrivate(const QByteArray &path, bool folder)
{
    const int fd = ::open(path.constData(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : O_NOFOLLOW));
    if (fd < 0)
        return;
    struct ::stat st;
    if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && st.st_uid == ::geteuid()
        && (st.st_mode & 077))
        ::fchmod(fd, st.st_mode & 07700);
    ::close(fd);
}

// Creates an empty file for the user alone, unless something is there.
void createPrivate(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

SideState SideOf(const FileStat &file)
{
    // Nanoseconds modulo 2^64: times beyond the year 2262 (and a torn file's)
    // stay distinct without overflow.
    const quint64 ns = quint64(file.mtimeSec) * 1000000000ULL + quint64(file.mtimeNsec);
    if (!file.volume)
        return {file.size, qint64(ns), file.device, file.inode, 0};
    return {file.size, qint64(ns), file.volume, file.inode, VolumeOfDevice(file.device).mountPoint};
}

bool SideChanged(const SideState &recorded, const FileStat &now)
{
    const SideState s = SideOf(now);
    return s.size != recorded.size || s.mtimeNs != recorded.mtimeNs
        || (now.inodesStable && s.inode != recorded.inode);
}

uint64_t SyncState::OnDiskKey(uint64_t pairKey, quint64 targetVolume)
{
    uint64_t k = (pairKey ^ targetVolume) * 0x9E3779B97F4A7C15ULL;
    return k ^ (k >> 31);
}

const PairState *SyncState::ForTargetDisk(const PairState *found, const QString &source, const QString &target,
                                          const FileStat &targetNow) const
{
    if (!found || !targetNow.exists || !targetNow.volume || !(found->target.volume & VolumeIdBit)
        || found->target.volume == targetNow.volume)
        return found;
    const PairState *own = FindOnDisk(source, target, targetNow.volume);
    return own ? own : found;
}

bool SameVolume(const SideState &recorded, const FileStat &now)
{
    // A record of an earlier build holds the device number.
    return (recorded.volume & VolumeIdBit) ? recorded.volume == now.volume : recorded.volume == now.device;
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
    sqlite3_finalize(m_drop);
    m_drop = nullptr;
    sqlite3_finalize(m_insertOther);
    m_insertOther = nullptr;
    sqlite3_close(m_db);
    m_db = nullptr;
}

// Any failure ends the use of the store for this run. A damaged file is set
// aside, so the next run starts a new one (one that only looks leaves it).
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
    if (!m_readOnly && (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)) {
        const QByteArray name = PathToBytes(m_path);
        ::rename(name.constData(), (name + ".damaged").constData());
        QFile::remove(m_path + QStringLiteral("-wal"));
        QFile::remove(m_path + QStringLiteral("-shm"));
        // Told of as damaged: the new one is not a store that went missing.
        ::unlink((name + MadeSuffix).constData());
    }
}

bool SqliteSyncState::stillThere() const
{
    struct ::stat st;
    return ::lstat(PathToBytes(m_path).constData(), &st) == 0 && quint64(st.st_dev) == m_device
        && quint64(st.st_ino) == m_inode;
}

bool SqliteSyncState::open()
{
    if (m_db)
        return true;
    m_problem.clear();
    m_problemLasts = false;
    m_absent = false;
    const QByteArray name = PathToBytes(m_path);
    // The folder is the user's alone; the store is never opened through a
    // link planted at its place. What stands in its place stays there
    // until the user moves it.
    const QString folder = QFileInfo(m_path).path();
    const QByteArray folderName = PathToBytes(folder);
    struct ::stat st;
    if (!m_readOnly) {
        if (::stat(folderName.constData(), &st) != 0)
            makeFolders(folderName);
        keepPrivate(folderName, true);
    }
    if (::stat(folderName.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        m_problem = folder + QStringLiteral(" is not a folder.");
        m_problemLasts = true;
        return false;
    }
    if (::lstat(name.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            m_problem = m_path
                + (S_ISDIR(st.st_mode) ? QStringLiteral(" is a folder.")
                   : S_ISLNK(st.st_mode)
                   ? QStringLiteral(" is a symbolic link, which the record is never opened through.")
                   : QStringLiteral(" is not a regular file."));
            m_problemLasts = true;
            return false;
        }
    } else if (errno == ENOENT) {
        // A store made here before and gone since (deleted, a backup put
        // back without it) is told of: a first run's is not.
        struct ::stat made;
        if (::lstat((name + MadeSuffix).constData(), &made) == 0)
            m_notice = QStringLiteral("The record of the last synchronization is gone: ") + m_path
                + QStringLiteral(" was there and is not now. ")
                + (m_readOnly ? QStringLiteral("Until a run makes it anew, times alone decide.")
                              : QStringLiteral("It is made anew; until its pairs are synchronized again, "
                                               "times alone decide."));
        if (m_readOnly) {
            m_absent = true;
            return false;
        }
        // Made by us, for the user alone: its log and index files take its
        // mode when they are made.
        createPrivate(name);
    }
    if (m_readOnly)
        return openReadOnly(name);
    for (const char *suffix : {"", "-wal", "-shm"})
        keepPrivate(name + suffix, false);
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
        || !currentLayout(m_db) || !exec(m_db, QByteArray("CREATE TABLE IF NOT EXISTS pairs") + Columns)
        || !exec(m_db, "CREATE TABLE IF NOT EXISTS other_disks(key INTEGER PRIMARY KEY, state BLOB NOT NULL)")) {
        fail("Cannot open the record");
        return false;
    }
    if (::lstat(name.constData(), &st) == 0) {
        m_device = quint64(st.st_dev);
        m_inode = quint64(st.st_ino);
    }
    // From now on, its absence is news.
    createPrivate(name + MadeSuffix);
    return true;
}

bool SqliteSyncState::openReadOnly(const QByteArray &name)
{
    // Nothing is made beside it: without a log, all its records are in the
    // file, read as one that does not change; with one, the log is read too.
    const bool logged = QFileInfo::exists(m_path + QStringLiteral("-wal"))
        && QFileInfo::exists(m_path + QStringLiteral("-shm"));
    const QByteArray uri = "file:" + name.toPercentEncoding("/") + (logged ? "" : "?immutable=1");
    if (sqlite3_open_v2(uri.constData(), &m_db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        fail("Cannot open the record");
        return false;
    }
    sqlite3_busy_timeout(m_db, m_busyMs);
    exec(m_db, "PRAGMA cache_size=-512");
    const int layout = storedLayout(m_db);
    if (layout < 0) {
        fail("Cannot open the record");
        return false;
    }
    if (layout != Layout) {
        // Another build's (a run brings it to this layout), or one being
        // made: nothing to go by yet.
        close();
        m_absent = true;
        return false;
    }
    struct ::stat st;
    if (::lstat(name.constData(), &st) == 0) {
        m_device = quint64(st.st_dev);
        m_inode = quint64(st.st_ino);
    }
    return true;
}

void SqliteSyncState::Record(const QString &source, const QString &target, const PairState &state)
{
    if (!m_db || m_readOnly)
        return;
    Pending p;
    p.state = state;
    PairKeys::Keys keys;
    {
        std::lock_guard lock(m_pathsLock);
        keys = PairKeys::Of(paths(), PathToBytes(source), PathToBytes(target), p.source, p.target);
        p.earlier = keys.earlier;
    }
    // Another disk's record at the target's place is kept for when it is back.
    const PairState *before = m_records.empty() ? nullptr : findByKey(keys.real);
    if (!before && keys.earlier && !m_records.empty())
        before = findByKey(keys.earlier);
    if (before && (before->target.volume & VolumeIdBit) && (state.target.volume & VolumeIdBit)
        && before->target.volume != state.target.volume)
        p.otherDisk = *before;
    m_pending.push_back(std::move(p));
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
    // Pairs found under the key an earlier build gave them now have their
    // own: the old rows go first, so that no new row is ever dropped.
    for (const Pending &p : batch) {
        if (!p.earlier)
            continue;
        if (!m_drop && sqlite3_prepare_v2(m_db, "DELETE FROM pairs WHERE key = ?", -1, &m_drop, nullptr) != SQLITE_OK)
            return failure();
        sqlite3_reset(m_drop);
        sqlite3_bind_int64(m_drop, 1, qint64(p.earlier));
        if (sqlite3_step(m_drop) != SQLITE_DONE) {
            WriteFailure f = failure();
            sqlite3_reset(m_drop);
            return f;
        }
    }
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
        if (!p.otherDisk)
            continue;
        if (!m_insertOther
            && sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO other_disks VALUES(?,?)", -1, &m_insertOther, nullptr)
                != SQLITE_OK)
            return failure();
        char other[StateBytes];
        putState(other, *p.otherDisk, now);
        sqlite3_reset(m_insertOther);
        sqlite3_bind_int64(m_insertOther, 1, qint64(OnDiskKey(key, p.otherDisk->target.volume)));
        sqlite3_bind_blob(m_insertOther, 2, other, StateBytes, SQLITE_STATIC);
        if (sqlite3_step(m_insertOther) != SQLITE_DONE) {
            WriteFailure f = failure();
            sqlite3_reset(m_insertOther);
            return f;
        }
    }
    if (m_insertOther)
        sqlite3_reset(m_insertOther);
    sqlite3_reset(m_insert);
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failure();
    return {};
}