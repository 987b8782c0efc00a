/*
 * Keeps items compactly, with both encoded paths of each item appended to one byte buffer. A list
 * of cumulative end offsets gets one entry per path, source then target. Two tables keyed by
 * KeyTag hold item numbers and reject a source or a target already present, comparing decoded
 * paths case-insensitively.
 */
#include "ItemArray.h"

#include "files/PathCodec.h"

#include <algorithm>

void ItemArray::Reserve(int items, qint64 bytes)
{
    // The file's size is a guess only: a huge file may hold no item at all.
    m_bytes.reserve(m_bytes.size() + size_t(std::clamp<qint64>(bytes, 0, qint64(64) << 20)));
    m_ends.reserve(m_ends.size() + 2 * size_t(items));
    m_sources.reserve(size_t(Count() + items), size_t(Count()));
    m_targets.reserve(size_t(Count() + items), size_t(Count()));
}

QByteArrayView ItemArray::bytes(size_t path) const
{
    // Ends are cumulative, so a path starts where the one before it ended, and path 0 starts at 0.
    const size_t begin = path == 0 ? 0 : m_ends[path - 1];
    return QByteArrayView(m_bytes.data() + begin, qsizetype(m_ends[path] - begin));
}

QString ItemArray::Source(int i) const
{
    return PathFromBytes(SourceBytes(i));
}

QString ItemArray::Target(int i) const
{
    return PathFromBytes(TargetBytes(i));
}

bool ItemArray::Add(bool enabled, const QString &source, const QString &target, const QString &)
{
    const uint32_t number = uint32_t(Count());
    const uint32_t sourceTag = KeyTag(source), targetTag = KeyTag(target);
    // The tables are large and their places random: both are fetched while
    // the paths are encoded. The bytes count once the item is entered.
    m_sources.prefetch(sourceTag);
    m_targets.prefetch(targetTag);
    // The bytes go in before the table inserts and are cut back to `before` on refusal. The end
    // offsets are pushed only after both inserts succeed.
    const size_t before = m_bytes.size();
    const QByteArray sourceBytes = PathToBytes(source);
    m_bytes.append(sourceBytes.constData(), size_t(sourceBytes.size()));
    const size_t sourceEnd = m_bytes.size();
    const QByteArray targetBytes = PathToBytes(target);
    m_bytes.append(targetBytes.constData(), size_t(targetBytes.size()));
    auto refuse = [&] {
        m_bytes.resize(before);
        return false;
    };
    auto sameSource = [&](uint32_t n) { return CaseInsensitiveEqual()(Source(int(n)), source); };
    if (!m_sources.insert(sourceTag, number, size_t(Count()), sameSource))
        return refuse();
    if (!m_targets.insert(targetTag, number, size_t(Count()),
                          [&](uint32_t n) { return CaseInsensitiveEqual()(Target(int(n)), target); })) {
        // A duplicate target removes the source entry just added, found by its item number.
        m_sources.remove(m_sources.find(sourceTag, [&](uint32_t n) { return n == number; }));
        return refuse();
    }
    m_ends.push_back(sourceEnd);
    m_ends.push_back(m_bytes.size());
    m_enabled.push_back(enabled);
    return true;
}
