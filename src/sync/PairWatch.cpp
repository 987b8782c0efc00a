/*
 * Tracks, for a list of source/target path pairs plus an optional extra file (pair -1), when their
 * files change and then hold still, using a FolderWatch's events or, for folders without them,
 * polling. watch() groups the paths by folder into sorted entries of folder index, name hash and
 * pair, and adds one watch per folder; take() turns queued folder events into changed() calls, and
 * due() returns the pairs whose state has stayed put for the quiet time. A pair's state is a hash
 * of both sides' size, modification time, volume and inode; m_settled holds the hash it had when
 * last in step, and a return to that hash is dropped. Folders move between Events, Polled and Gone
 * as they vanish, come back or fail to be watched.
 */
#include "PairWatch.h"

#include "files/PathCodec.h"
#include "synclist/Session.h"

#include <QHashFunctions>

#include <algorithm>

namespace {

// Events of one pair closer than this share one look at its files: a file
// being written raises one for every write.
constexpr qint64 SeenGapMs = 100;

quint64 mix(quint64 h, quint64 v)
{
    // Folds v into h with an addition, shifts and XOR; sideHash and pairHash chain every field of
    // both sides through it into one 64-bit value.
    return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

quint64 sideHash(quint64 h, const SideState &s)
{
    return mix(mix(mix(mix(h, quint64(s.size)), quint64(s.mtimeNs)), s.volume), s.inode);
}

// A missing file reads as no file at all, never as an empty one.
SideState sideOf(const FileStat &f)
{
    return f.exists ? SideOf(f) : SideState{-1, 0, 0, 0};
}

quint64 pairHash(const SideState &source, const SideState &target)
{
    return sideHash(sideHash(1, source), target);
}

QByteArrayView folderOf(QByteArrayView path)
{
    // The path up to its last slash: "/a/b.txt" gives "/a", "/b.txt" keeps the root as "/", and a
    // path with no slash gives an empty view, which watch() skips.
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {};
    return slash == 0 ? path.first(1) : path.first(slash);
}

QByteArrayView nameOf(QByteArrayView path)
{
    // With no slash, lastIndexOf gives -1, so the whole path is the name; a trailing slash gives
    // an empty name.
    return path.sliced(path.lastIndexOf('/') + 1);
}

quint32 nameHash(QByteArrayView name)
{
    // Entries are matched by this hash first; entryEvent then compares the full path, so a
    // collision costs only an extra comparison.
    return quint32(qHash(name));
}

} // namespace

PairWatch::PairWatch(FolderWatch &watch, FileSystem &fs, Timing timing) : m_watch(watch), m_fs(fs), m_timing(timing)
{
}

QByteArray PairWatch::pathOf(int pair, int side) const
{
    // Pair -1 is the extra file; any other pair gets its paths from the callback that watch()
    // stored.
    return pair < 0 ? m_file : m_path(pair, side);
}

quint64 PairWatch::stateOf(int pair) const
{
    const SideState source = sideOf(m_fs.stat(PathFromBytes(pathOf(pair, 0))));
    // Pair -1 has no target, so its target side is a default SideState.
    const SideState target = pair < 0 ? SideState{} : sideOf(m_fs.stat(PathFromBytes(pathOf(pair, 1))));
    return pairHash(source, target);
}

void PairWatch::settle(int pair, const PairState &recorded)
{
    // Stores the hash of the recorded state, not of the files as they are now, so changed() and
    // due() drop the pair once the disk matches the record.
    m_settled.insert(pair, pairHash(recorded.source, recorded.target));
}

void PairWatch::unwatchAll()
{
    // A set, because one parent id can serve several gone folders, so each id is removed once.
    // m_settled, m_limitSaid and m_notices are left as they are; watch() clears m_settled itself.
    QSet<int> ids;
    for (const Folder &f : m_folders) {
        if (f.id >= 0)
            ids.insert(f.id);
        if (f.parentId >= 0)
            ids.insert(f.parentId);
    }
    for (int id : ids)
        m_watch.remove(id);
    m_folders.clear();
    m_entries.clear();
    m_byId.clear();
    m_goneById.clear();
    m_polled.clear();
    m_pending.clear();
    m_nextPoll = -1;
}

void PairWatch::watch(int count, PathOf path, const std::function<bool(int)> &enabled, const QByteArray &file,
                      qint64 now)
{
    unwatchAll();
    m_path = std::move(path);
    m_file = file;
    m_settled.clear();
    QHash<QByteArray, quint32> folderIndex;
    // Paths with no folder or no name are skipped. Each new folder gets the next index, and the
    // entry stores that index, the name's hash and the pair.
    auto place = [&](int pair, const QByteArray &p) {
        const QByteArrayView folder = folderOf(p);
        if (folder.isEmpty() || nameOf(p).isEmpty())
            return;
        const QByteArray key = folder.toByteArray();
        auto it = folderIndex.find(key);
        if (it == folderIndex.end()) {
            it = folderIndex.insert(key, quint32(m_folders.size()));
            m_folders.push_back({key});
        }
        m_entries.push_back({*it, nameHash(nameOf(p)), pair});
    };
    for (int pair = 0; pair < count; ++pair) {
        if (!enabled(pair))
            continue;
        place(pair, m_path(pair, 0));
        place(pair, m_path(pair, 1));
    }
    if (!m_file.isEmpty()) {
        place(-1, m_file);
        m_settled.insert(-1, stateOf(-1)); // as it was read
    }
    // Sorted so that entriesOf and entryEvent can use equal_range. unique drops an entry listed
    // twice with the same folder, hash and pair, as when a pair's source and target are the same
    // file.
    std::sort(m_entries.begin(), m_entries.end());
    m_entries.erase(std::unique(m_entries.begin(), m_entries.end(),
                                [](const Entry &a, const Entry &b) {
                                    return a.folder == b.folder && a.nameHash == b.nameHash && a.pair == b.pair;
                                }),
                    m_entries.end());
    int overLimit = 0;
    for (int f = 0; f < int(m_folders.size()); ++f) {
        addFolder(f);
        // Remote folders are polled by design, so only local folders that ended up polled are
        // counted in the limit notice.
        overLimit += m_folders[size_t(f)].mode == Mode::Polled && !IsRemoteFolder(m_folders[size_t(f)].path) ? 1 : 0;
    }
    // What a polled folder's pairs look like now, to tell their changes by.
    for (const Entry &e : m_entries) {
        if (m_folders[e.folder].mode == Mode::Polled)
            m_polled.insert(e.pair, stateOf(e.pair));
    }
    // m_limitSaid is not reset by watch(), so the notice is added once over the object's life.
    if (overLimit > 0 && !m_limitSaid) {
        m_limitSaid = true;
        m_notices << QStringLiteral("The system's limit of watched folders is reached: %1 folder(s) are looked at "
                                    "every %2 s instead. To raise the limit: sysctl %3=524288")
                         .arg(overLimit)
                         .arg(m_timing.pollMs / 1000)
                         .arg(QLatin1String(WatchLimitSetting));
    }
    // Any folder that is not on events, whether polled or gone, starts the poll clock.
    if (polling())
        m_nextPoll = now + m_timing.pollMs;
}

void PairWatch::addFolder(int folder)
{
    Folder &f = m_folders[size_t(folder)];
    // Remote folders are polled without trying a watch.
    if (IsRemoteFolder(f.path)) {
        f.mode = Mode::Polled;
        return;
    }
    int id = -1;
    switch (m_watch.add(f.path, id)) {
    case FolderWatch::Added::Watched:
        f.mode = Mode::Events;
        f.id = id;
        m_byId[id].push_back(folder);
        break;
    // A missing folder is marked Gone and waits for an event in its parent or a poll.
    case FolderWatch::Added::Missing:
        f.mode = Mode::Gone;
        watchParent(folder);
        break;
    // The limit being reached and a failure both fall back to polling; watch() then records the
    // states of the folder's pairs.
    case FolderWatch::Added::LimitReached:
    case FolderWatch::Added::Failed:
        f.mode = Mode::Polled;
        break;
    }
}

// A gone folder's parent is watched for it to be made again, when the
// parent is there; a disk mounted again raises no event, so the folder is
// also looked for every so often.
void PairWatch::watchParent(int folder)
{
    Folder &f = m_folders[size_t(folder)];
    const QByteArrayView parent = folderOf(f.path);
    int id = -1;
    // With no parent or a parent that cannot be watched, parentId stays -1, and the folder is
    // found again only by polling.
    if (parent.isEmpty() || m_watch.add(parent.toByteArray(), id) != FolderWatch::Added::Watched)
        return;
    f.parentId = id;
    m_goneById[id].push_back(folder);
}

bool PairWatch::polling() const
{
    // Gone folders count as well, so poll() keeps looking for them.
    return std::any_of(m_folders.begin(), m_folders.end(), [](const Folder &f) { return f.mode != Mode::Events; });
}

int PairWatch::watchedFolders() const
{
    return int(std::count_if(m_folders.begin(), m_folders.end(), [](const Folder &f) { return f.mode == Mode::Events; }));
}

int PairWatch::polledFolders() const
{
    // This count includes gone folders as well as polled ones.
    return int(m_folders.size()) - watchedFolders();
}

// The first event reads the state and, unless it matches the settled hash, creates a pending
// entry. A later event more than 100 ms after the last read reads again; a closer one only marks
// the entry stale when it came in a later take(). Writes at 0, 40 and 90 ms within one take cost
// one stat.
void PairWatch::changed(int pair, qint64 now)
{
    auto it = m_pending.find(pair);
    if (it == m_pending.end()) {
        const quint64 state = stateOf(pair);
        // A run's own writes: the pair is as it was left in step.
        const auto settled = m_settled.constFind(pair);
        if (settled != m_settled.cend() && *settled == state)
            return;
        // A batch starts with the first pair to become pending.
        if (m_pending.isEmpty())
            m_batchStart = now;
        m_pending.insert(pair, {now, now, state, m_takes, false});
    } else {
        if (now - it->seenAt >= SeenGapMs) {
            it->seen = stateOf(pair);
            it->seenAt = now;
            it->seenTake = m_takes;
            it->stale = false;
        } else if (it->seenTake != m_takes) {
            // Events of one take() were all raised before its first read.
            it->stale = true;
        }
        it->lastChange = now;
    }
    // m_lastEvent feeds dueAt(): the batch waits for quietMs after the newest event of any pair.
    m_lastEvent = now;
}

std::pair<std::vector<PairWatch::Entry>::const_iterator, std::vector<PairWatch::Entry>::const_iterator>
PairWatch::entriesOf(int folder) const
{
    // Compares the folder only, so the range holds every entry of that folder whatever its name
    // hash.
    return std::equal_range(m_entries.cbegin(), m_entries.cend(), Entry{quint32(folder), 0, 0},
                            [](const Entry &a, const Entry &b) { return a.folder < b.folder; });
}

void PairWatch::changedFolder(int folder, qint64 now)
{
    const auto range = entriesOf(folder);
    for (auto it = range.first; it != range.second; ++it)
        changed(it->pair, now);
}

// A gone folder is there again (found by its parent's event or a poll):
// its parent is no longer watched for it, and its pairs are looked at.
void PairWatch::folderBack(int folder, qint64 now)
{
    Folder &f = m_folders[size_t(folder)];
    if (f.parentId >= 0) {
        std::vector<int> &under = m_goneById[f.parentId];
        under.erase(std::remove(under.begin(), under.end(), folder), under.end());
        if (under.empty()) {
            m_goneById.remove(f.parentId);
            // Still in use when the parent holds pairs of its own.
            if (!m_byId.contains(f.parentId))
                m_watch.remove(f.parentId);
        }
        f.parentId = -1;
    }
    changedFolder(folder, now);
}

void PairWatch::changedAll(qint64 now)
{
    for (int f = 0; f < int(m_folders.size()); ++f)
        changedFolder(f, now);
}

void PairWatch::entryEvent(int id, const QByteArray &name, qint64 now)
{
    const quint32 hash = nameHash(name);
    // One watch id can serve several folder indexes. For each one, entries with the name's hash
    // are checked against the full path to rule out collisions, and a pair is marked once even
    // when both of its sides match.
    for (int folder : m_byId.value(id)) {
        const auto range = std::equal_range(m_entries.begin(), m_entries.end(), Entry{quint32(folder), hash, 0});
        for (auto it = range.first; it != range.second; ++it) {
            for (int side = 0; side < (it->pair < 0 ? 1 : 2); ++side) {
                const QByteArray path = pathOf(it->pair, side);
                if (folderOf(path) == m_folders[size_t(folder)].path && nameOf(path) == name) {
                    changed(it->pair, now);
                    break;
                }
            }
        }
    }
    // A gone folder made again in its parent.
    const auto gone = m_goneById.find(id);
    if (gone == m_goneById.end())
        return;
    // Matches are collected first, because addFolder and folderBack change the list in m_goneById
    // that is being walked.
    std::vector<int> back;
    for (int folder : *gone) {
        if (nameOf(m_folders[size_t(folder)].path) == name)
            back.push_back(folder);
    }
    for (int folder : back) {
        // Only a folder that addFolder no longer finds missing counts as back.
        addFolder(folder);
        if (m_folders[size_t(folder)].mode != Mode::Gone)
            folderBack(folder, now);
    }
    // The poll clock stops when no folder needs polling any more.
    if (!back.empty() && !polling())
        m_nextPoll = -1;
}

void PairWatch::folderGone(int id, qint64 now)
{
    // A parent watched for a gone folder's return, itself gone: the folder
    // is looked for every so often.
    if (const auto gone = m_goneById.find(id); gone != m_goneById.end()) {
        for (int folder : *gone)
            m_folders[size_t(folder)].parentId = -1;
        m_goneById.erase(gone);
    }
    // take() removes the id's folders from m_byId. Each one becomes Gone, its pairs are marked
    // changed, and its parent is watched for its return.
    const std::vector<int> folders = m_byId.take(id);
    for (int folder : folders) {
        Folder &f = m_folders[size_t(folder)];
        f.mode = Mode::Gone;
        f.id = -1;
        // Its pairs are decided as the run decides a missing disk or
        // missing files.
        changedFolder(folder, now);
        watchParent(folder);
    }
    if (!folders.empty()) {
        m_watch.remove(id); // a folder moved away still raises events
        // The poll clock starts only if it is not already running, so a gone folder is looked for.
        if (m_nextPoll < 0)
            m_nextPoll = now + m_timing.pollMs;
    }
}

void PairWatch::take(qint64 now)
{
    // m_takes numbers the batches of events, so changed() can tell an event from a later batch
    // apart from those read together.
    ++m_takes;
    for (const FolderEvent &e : m_watch.take()) {
        switch (e.kind) {
        case FolderEvent::Entry: entryEvent(e.id, e.name, now); break;
        case FolderEvent::FolderGone: folderGone(e.id, now); break;
        case FolderEvent::Overflow:
            // Events were lost: every pair is looked at again.
            changedAll(now);
            break;
        }
    }
}

void PairWatch::poll(qint64 now)
{
    // Gone folders are tried again. For polled folders, each pair's state is compared with its
    // last polled state, and a difference marks the pair changed. Watched folders are skipped.
    for (int folder = 0; folder < int(m_folders.size()); ++folder) {
        Folder &f = m_folders[size_t(folder)];
        if (f.mode == Mode::Gone) {
            addFolder(folder);
            if (f.mode != Mode::Gone)
                folderBack(folder, now);
        } else if (f.mode == Mode::Polled) {
            const auto range = entriesOf(folder);
            for (auto it = range.first; it != range.second; ++it) {
                const quint64 state = stateOf(it->pair);
                auto seen = m_polled.find(it->pair);
                if (seen == m_polled.end() || *seen != state) {
                    m_polled.insert(it->pair, state);
                    changed(it->pair, now);
                }
            }
        }
    }
    // The next poll is pollMs away while any folder is not on events; otherwise -1.
    m_nextPoll = polling() ? now + m_timing.pollMs : -1;
}

qint64 PairWatch::dueAt() const
{
    if (m_pending.isEmpty())
        return -1;
    // The batch is due when events have been quiet for quietMs or it has lasted longestMs,
    // whichever is sooner, but not before its earliest pair has held still for quietMs. With
    // quietMs 2000, longestMs 10000, batch start 0, last event 9000 and earliest lastChange 500:
    // max(min(11000, 10000), 2500) = 10000.
    const qint64 batch = std::min(m_lastEvent + m_timing.quietMs, m_batchStart + m_timing.longestMs);
    qint64 firstStill = std::numeric_limits<qint64>::max();
    for (const Pending &p : m_pending)
        firstStill = std::min(firstStill, p.lastChange + m_timing.quietMs);
    return std::max(batch, firstStill);
}

qint64 PairWatch::wakeAt() const
{
    // The earliest of the due time, each stale pair's re-read time and the next poll; -1 when
    // there is none.
    qint64 at = dueAt();
    for (const Pending &p : m_pending) {
        if (p.stale) {
            const qint64 read = p.lastChange + std::min(SeenGapMs, m_timing.quietMs);
            at = at < 0 ? read : std::min(at, read);
        }
    }
    if (m_nextPoll >= 0)
        at = at < 0 ? m_nextPoll : std::min(at, m_nextPoll);
    return at;
}

std::vector<int> PairWatch::due(qint64 now, bool *fileChanged)
{
    if (fileChanged)
        *fileChanged = false;
    // A due poll runs first, so its changes join this pass.
    if (m_nextPoll >= 0 && now >= m_nextPoll)
        poll(now);
    std::vector<int> ready;
    // The files of pairs whose events have stopped, as they stand now.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        Pending &p = *it;
        // Stale pairs are re-read once min(100 ms, quietMs) has passed since their last event.
        if (p.stale && now >= p.lastChange + std::min(SeenGapMs, m_timing.quietMs)) {
            p.stale = false;
            p.seen = stateOf(it.key());
            p.seenAt = now;
            p.seenTake = m_takes;
        }
    }
    // Nothing is released before the batch is due.
    if (m_pending.isEmpty() || now < dueAt())
        return ready;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const int pair = it.key();
        Pending &p = *it;
        // Each pending pair is read again: a pair back at its settled state is dropped, a new
        // state restarts its quiet time, and an unchanged, fresh state that has been still for
        // quietMs is released.
        const quint64 state = stateOf(pair);
        const auto settled = m_settled.constFind(pair);
        if (settled != m_settled.cend() && *settled == state) {
            it = m_pending.erase(it); // back as it was left in step
        } else if (state != p.seen) {
            // Still being written: its size or time moved.
            p.seen = state;
            p.seenAt = now;
            p.seenTake = m_takes;
            p.lastChange = now;
            ++it;
        } else if (!p.stale && now >= p.lastChange + m_timing.quietMs) {
            // The extra file (pair -1) is never returned; it sets *fileChanged and takes its new
            // state as settled.
            if (pair < 0) {
                if (fileChanged)
                    *fileChanged = true;
                m_settled.insert(pair, state);
            } else {
                ready.push_back(pair);
            }
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    // Pairs still waiting start a new batch now, so longestMs counts again from here.
    if (!m_pending.isEmpty())
        m_batchStart = now;
    // QHash order is arbitrary, so the result is sorted.
    std::sort(ready.begin(), ready.end());
    return ready;
}

void SettleFromRecord(PairWatch &watch, Session &s, const std::vector<int> &pairs, const PairWatch::PathOf &path)
{
    // Without a state store no pair is settled.
    if (!s.state)
        return;
    // The state is flushed before LoadSyncState reads the pairs back.
    s.state->Flush();
    std::vector<std::pair<QByteArray, QByteArray>> paths;
    paths.reserve(pairs.size());
    PairKeys keys(pairs.size());
    // The keys hold the watched paths by position k, and Find is given the same index.
    for (size_t k = 0; k < pairs.size(); ++k) {
        paths.emplace_back(path(pairs[k], 0), path(pairs[k], 1));
        keys.SetBytes(k, paths.back().first, paths.back().second);
    }
    s.LoadSyncState(std::move(keys));
    // Pairs with no record are not settled, so their next change is handled as usual.
    for (size_t k = 0; k < pairs.size(); ++k) {
        if (const PairState *r =
                s.state->Find(PathFromBytes(paths[k].first), PathFromBytes(paths[k].second), qsizetype(k)))
            watch.settle(pairs[k], *r);
    }
}
