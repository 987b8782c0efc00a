#include "SyncState.h"

#include "LargeTable.h"
#include "SyncStateRows.h"
#include "files/PathCodec.h"
#include "files/Volumes.h"

#include <sqlite3.h>

#include <algorithm>

// Reading the records back: all of them, or a template's (LoadOnly), kept in
// the order of its pairs, and looking one up.

using namespace SyncStateRows;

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

} // namespace

// The first place of each key asked for, found with one or two probes; a
// key asked for again is listed with the place it repeats.
class SqliteSyncState::Places
{
public:
    explicit Places(const std::vector<uint64_t> &keys)
    {
        const size_t count = size_t(std::count_if(keys.begin(), keys.end(), [](uint64_t key) { return key != 0; }));
        size_t places = 16;
        while (places < 2 * count)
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
    {
        // Folders are resolved again once per run or open, and disks may
        // have come and gone.
        std::lock_guard lock(m_pathsLock);
        m_paths.reset();
    }
    ForgetVolumes();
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

bool SqliteSyncState::LoadOnly(PairKeys keys)
{
    // Each pair by its real paths, then by what an earlier build stored it
    // under, where that is another key.
    std::vector<uint64_t> wanted = keys.TakeLookups();
    ForgetVolumes();
    {
        std::lock_guard lock(m_pathsLock);
        m_paths = keys.TakePaths();
    }
    if (m_prefetch.joinable()) {
        // Made while the records are read ahead.
        const Places places(wanted);
        m_prefetch.join();
        if (!m_prefetched)
            return false;
        arrange(std::move(wanted), places, keys.TakeSpelled());
        return true;
    }
    Flush();
    const Places places(wanted);
    if (!(m_prefetched = read(&wanted, &places)))
        return false;
    arrange(std::move(wanted), places, keys.TakeSpelled());
    return true;
}

bool SqliteSyncState::read(const std::vector<uint64_t> *wanted, const Places *places)
{
    m_records.clear();
    m_otherDisks.clear();
    m_slotsMade = false;
    // A store deleted or replaced since it was opened (the window keeps it
    // open from run to run) is opened again, and told of.
    if (m_db && !stillThere())
        close();
    if (!open())
        return m_absent; // only looked at, and not there: no records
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
        if (!ordered.empty() && ordered.front() == 0)
            ordered.erase(ordered.begin()); // no pair's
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
        const int size = sqlite3_column_bytes(select, 1);
        if (state && IsStateSize(size))
            m_records.emplace_back(uint64_t(sqlite3_column_int64(select, 0)),
                                   stateOf(static_cast<const char *>(state), size));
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
    // The records of disks that were at a target's place before; a store
    // only looked at may have none.
    sqlite3_stmt *others = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT key, state FROM other_disks", -1, &others, nullptr) == SQLITE_OK) {
        while (sqlite3_step(others) == SQLITE_ROW) {
            const int size = sqlite3_column_bytes(others, 1);
            if (IsStateSize(size))
                m_otherDisks.emplace(uint64_t(sqlite3_column_int64(others, 0)),
                                     stateOf(static_cast<const char *>(sqlite3_column_blob(others, 1)), size));
        }
    }
    sqlite3_finalize(others);
    // Its pages were read once, into the table.
    sqlite3_db_release_memory(m_db);
    m_slotsMade = false;
    return true;
}

// Keeps the records of `wanted` only, in its order, in the memory they were
// read into: a fresh table of that size would cost a page fault every few
// dozen records. `wanted` holds each pair's real key, then maybe its
// earlier key: a pair's record is the one under the first, else under the
// second.
void SqliteSyncState::arrange(std::vector<uint64_t> wanted, const Places &places, std::vector<uint64_t> spelled)
{
    const std::vector<uint64_t> &keys = wanted;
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
    if (kept) {
        for (const auto &[place, first] : places.again)
            m_place[place] = m_place[first];
        const size_t pairs = spelled.size();
        if (m_place.size() > pairs) {
            for (size_t p = 0; p < pairs; ++p) {
                if (!m_place[p])
                    m_place[p] = m_place[pairs + p];
            }
            m_place.resize(pairs);
        }
    }
    m_keys = kept ? std::move(spelled) : std::vector<uint64_t>();
    ReleaseUnused(m_records);
    m_slotsMade = false;
}

const PairState *SqliteSyncState::FindOnDisk(const QString &source, const QString &target, quint64 targetVolume) const
{
    if (m_otherDisks.empty())
        return nullptr;
    PairKeys::Keys keys;
    {
        std::lock_guard lock(m_pathsLock);
        keys = PairKeys::Of(paths(), PathToBytes(source), PathToBytes(target), m_realSource, m_realTarget);
    }
    const auto found = m_otherDisks.find(OnDiskKey(keys.real, targetVolume));
    return found == m_otherDisks.end() ? nullptr : &found->second;
}

const PairState *SqliteSyncState::Find(const QString &source, const QString &target, qsizetype hint) const
{
    if (m_records.empty())
        return nullptr;
    if (hint >= 0 && size_t(hint) < m_keys.size() && m_keys[size_t(hint)] == PairKey(source, target))
        return m_place[size_t(hint)] ? &m_records[m_place[size_t(hint)] - 1].second : nullptr;
    // Not the pair at that place, or no place given: by what it names.
    PairKeys::Keys keys;
    {
        std::lock_guard lock(m_pathsLock);
        keys = PairKeys::Of(paths(), PathToBytes(source), PathToBytes(target), m_realSource, m_realTarget);
    }
    if (const PairState *found = findByKey(keys.real))
        return found;
    return keys.earlier ? findByKey(keys.earlier) : nullptr;
}

RealPaths &SqliteSyncState::paths() const
{
    if (!m_paths)
        m_paths = std::make_unique<RealPaths>();
    return *m_paths;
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
