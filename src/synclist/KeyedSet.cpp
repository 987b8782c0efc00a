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

uint32_t KeyedSet::tagOf(const QString &key)
{
    const uint32_t tag = uint32_t(uint64_t(CaseInsensitiveHash()(key)) >> 32);
    return tag < 2 ? tag + 2 : tag;
}

qsizetype KeyedSet::find(const QString &key, uint32_t tag) const
{
    if (m_places.empty())
        return -1;
    const size_t mask = m_places.size() - 1;
    for (size_t i = tag & mask;; i = (i + 1) & mask) {
        const Place &place = m_places[i];
        if (place.tag == Empty)
            return -1;
        if (place.tag == tag && CaseInsensitiveEqual()(m_keys[place.key], key))
            return qsizetype(i);
    }
}

bool KeyedSet::Insert(const QString &key)
{
    const uint32_t tag = tagOf(key);
    // At most three quarters full, counting removed marks; removals alone
    // are swept out at the same size.
    if ((m_used + 1) * 4 > m_places.size() * 3)
        rehash((m_keys.size() + 1) * 2 > m_used ? m_places.size() * 2 : m_places.size());
    const size_t mask = m_places.size() - 1;
    size_t free = SIZE_MAX;
    for (size_t i = tag & mask;; i = (i + 1) & mask) {
        const Place &place = m_places[i];
        if (place.tag == Empty) {
            if (free == SIZE_MAX) {
                free = i;
                ++m_used;
            }
            break;
        }
        if (place.tag == Removed) {
            if (free == SIZE_MAX)
                free = i;
        } else if (place.tag == tag && CaseInsensitiveEqual()(m_keys[place.key], key)) {
            return false;
        }
    }
    m_places[free] = {tag, uint32_t(m_keys.size())};
    m_keys.push_back(key);
    return true;
}

QString KeyedSet::Lookup(const QString &key) const
{
    const qsizetype i = find(key, tagOf(key));
    return i < 0 ? QString() : m_keys[m_places[size_t(i)].key];
}

void KeyedSet::Remove(const QString &key)
{
    const qsizetype i = find(key, tagOf(key));
    if (i < 0)
        return;
    // The last key moves into the freed spot of the array.
    const uint32_t freed = m_places[size_t(i)].key;
    m_places[size_t(i)] = {Removed, 0};
    const uint32_t last = uint32_t(m_keys.size() - 1);
    if (freed != last) {
        const qsizetype moved = find(m_keys[last], tagOf(m_keys[last]));
        m_places[size_t(moved)].key = freed;
        m_keys[freed] = std::move(m_keys[last]);
    }
    m_keys.pop_back();
}

void KeyedSet::Clear()
{
    std::vector<QString>().swap(m_keys);
    std::vector<Place>().swap(m_places);
    m_used = 0;
}

void KeyedSet::Reserve(int n)
{
    m_keys.reserve(size_t(n));
    size_t places = 16;
    while (places * 3 < size_t(n) * 4)
        places *= 2;
    if (places > m_places.size())
        rehash(places);
}

void KeyedSet::rehash(size_t places)
{
    places = std::max<size_t>(places, 16);
    std::vector<Place> old(places);
    old.swap(m_places);
    m_used = m_keys.size();
    const size_t mask = places - 1;
    for (const Place &place : old) {
        if (place.tag < 2)
            continue;
        size_t i = place.tag & mask;
        while (m_places[i].tag != Empty)
            i = (i + 1) & mask;
        m_places[i] = place;
    }
}

QString FolderMap::Get(const QString &key) const
{
    const auto it = m_map.find(key);
    return it == m_map.end() ? QString() : it->second;
}
