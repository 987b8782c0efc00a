#include "KeyedSet.h"

#include <QChar>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

inline char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

inline uint64_t mix(uint64_t h, uint64_t word)
{
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

inline uint64_t finish(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

} // namespace

size_t CaseInsensitiveHash::operator()(const QString &text) const noexcept
{
    // A hash of the case-folded code units, taken four at a time; it must
    // agree with QString::compare(..., Qt::CaseInsensitive). Paths are mostly
    // ASCII: four ASCII units fold at once, without a table look-up.
    const qsizetype n = text.size();
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    uint64_t h = uint64_t(n);
    uint64_t word = 0;
    int lanes = 0;
    auto push = [&](char16_t unit) {
        word |= uint64_t(unit) << (16 * lanes);
        if (++lanes == 4) {
            h = mix(h, word);
            word = 0;
            lanes = 0;
        }
    };
    qsizetype i = 0;
    while (i < n) {
        if (lanes == 0 && i + 4 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, sizeof w);
            if ((w & 0xFF80FF80FF80FF80ull) == 0) {
                // Per unit: bit 7 of unit + 0x3F is set from 'A' on, of
                // unit + 0x25 from past 'Z' on.
                const uint64_t fromA = w + 0x003F003F003F003Full;
                const uint64_t pastZ = w + 0x0025002500250025ull;
                h = mix(h, w | (((fromA & ~pastZ) & 0x0080008000800080ull) >> 2));
                i += 4;
                continue;
            }
        }
        const char16_t c = p[i];
        if (c < 128) {
            push(foldAscii(c));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            const char32_t f = QChar::toCaseFolded(QChar::surrogateToUcs4(c, p[i + 1]));
            push(QChar::highSurrogate(f));
            push(QChar::lowSurrogate(f));
            ++i;
        } else {
            push(QChar::toCaseFolded(c));
        }
        ++i;
    }
    if (lanes > 0)
        h = mix(h, word);
    return size_t(finish(h));
}

bool CaseInsensitiveEqual::operator()(const QString &a, const QString &b) const noexcept
{
    const qsizetype n = a.size();
    if (n != b.size())
        return false;
    const char16_t *x = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *y = reinterpret_cast<const char16_t *>(b.constData());
    for (qsizetype i = 0; i < n; ++i) {
        if (x[i] == y[i])
            continue;
        if (x[i] >= 128 || y[i] >= 128)
            return QString::compare(a, b, Qt::CaseInsensitive) == 0;
        if (foldAscii(x[i]) != foldAscii(y[i]))
            return false;
    }
    return true;
}

qsizetype KeyedSet::find(const QString &key, size_t hash) const
{
    if (m_slots.empty())
        return -1;
    hash = slotHash(hash);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.hash == Empty)
            return -1;
        if (slot.hash == hash && CaseInsensitiveEqual()(slot.key, key))
            return qsizetype(i);
    }
}

bool KeyedSet::Insert(const QString &key)
{
    const size_t hash = slotHash(CaseInsensitiveHash()(key));
    // At most three quarters full, counting removed marks.
    if (size_t(m_used + 1) * 4 > m_slots.size() * 3)
        rehash(m_count + 1 > m_used / 2 ? m_slots.size() * 2 : m_slots.size());
    const size_t mask = m_slots.size() - 1;
    size_t free = SIZE_MAX;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot &slot = m_slots[i];
        if (slot.hash == Empty) {
            if (free == SIZE_MAX) {
                free = i;
                ++m_used;
            }
            break;
        }
        if (slot.hash == Removed) {
            if (free == SIZE_MAX)
                free = i;
        } else if (slot.hash == hash && CaseInsensitiveEqual()(slot.key, key)) {
            return false;
        }
    }
    m_slots[free] = {key, hash};
    ++m_count;
    return true;
}

QString KeyedSet::Lookup(const QString &key) const
{
    const qsizetype i = find(key, CaseInsensitiveHash()(key));
    return i < 0 ? QString() : m_slots[size_t(i)].key;
}

void KeyedSet::Remove(const QString &key)
{
    const qsizetype i = find(key, CaseInsensitiveHash()(key));
    if (i < 0)
        return;
    m_slots[size_t(i)] = {QString(), Removed};
    --m_count;
}

void KeyedSet::Clear()
{
    std::vector<Slot>().swap(m_slots);
    m_count = 0;
    m_used = 0;
}

void KeyedSet::Reserve(int n)
{
    size_t capacity = 16;
    while (capacity * 3 < size_t(n) * 4)
        capacity *= 2;
    if (capacity > m_slots.size())
        rehash(capacity);
}

void KeyedSet::rehash(size_t capacity)
{
    capacity = std::max<size_t>(capacity, 16);
    std::vector<Slot> old(capacity);
    old.swap(m_slots);
    m_used = m_count;
    const size_t mask = capacity - 1;
    for (Slot &slot : old) {
        if (slot.hash < 2)
            continue;
        size_t i = slot.hash & mask;
        while (m_slots[i].hash != Empty)
            i = (i + 1) & mask;
        m_slots[i] = {std::move(slot.key), slot.hash};
    }
}

QString FolderMap::Get(const QString &key) const
{
    const auto it = m_map.find(key);
    return it == m_map.end() ? QString() : it->second;
}
