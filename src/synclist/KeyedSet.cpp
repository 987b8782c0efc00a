/*
 * Case-insensitive hashing and equality for QString keys, and a set and a map built on them.
 * KeyedSet keeps each key's text in a packed text table and the text's place in m_keys. It finds
 * keys through KeyIndex, an open-addressed table of (tag, number) places, where the number indexes
 * m_keys. The hash, the equality and KeyedSet::same must agree with Qt's case-insensitive compare,
 * or a key inserted in one case is not found in another. Removal moves the last key into the freed
 * number so the numbers stay dense, and the text table is packed once it holds too much dead text.
 */
#include "KeyedSet.h"

#include <QChar>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Folds only A–Z: u'Q' (0x51) becomes u'q' (0x71), and every other unit is returned unchanged.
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
    // The length goes into the seed, so a last word padded with zero lanes does not hash like a
    // text that has real zero units there.
    uint64_t h = uint64_t(n);
    uint64_t word = 0;
    int lanes = 0;
    // Packs folded units into a 64-bit word with the first unit in the low 16 bits, and mixes the
    // word in once four are there. The fast path below builds the same word for four ASCII units,
    // so the hash depends only on the folded units, not on which path read them.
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
        // Taken only at a word boundary (lanes 0) with four units left; after a non-ASCII unit,
        // the slow path runs until the lanes fill again.
        if (lanes == 0 && i + 4 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, sizeof w);
            // The mask keeps bits 7–15 of each unit, so a zero result means all four units are
            // below 128. That also keeps each sum below under 0x100, so no carry crosses into the
            // next lane.
            if ((w & 0xFF80FF80FF80FF80ull) == 0) {
                // Per unit: bit 7 of unit + 0x3F is set from 'A' on, of
                // unit + 0x25 from past 'Z' on.
                const uint64_t fromA = w + 0x003F003F003F003Full;
                const uint64_t pastZ = w + 0x0025002500250025ull;
                // Shifting bit 7 down two places gives 0x20 in each upper-case lane, and the OR
                // adds it because A–Z have that bit clear. For 'A' (0x41), the sums are 0x80 and
                // 0x66, so it becomes 0x61. For '[' (0x5B), the sums are 0x9A and 0x80, both with
                // bit 7 set, so it stays as is.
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
    // A last partial word goes in with its unused lanes zero.
    if (lanes > 0)
        h = mix(h, word);
    return size_t(finish(h));
}

bool CaseInsensitiveEqual::operator()(const QString &a, const QString &b) const noexcept
{
    const qsizetype n = a.size();
    // Texts of different lengths are never equal here, before any folding.
    if (n != b.size())
        return false;
    const char16_t *x = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *y = reinterpret_cast<const char16_t *>(b.constData());
    for (qsizetype i = 0; i < n; ++i) {
        if (x[i] == y[i])
            continue;
        // Once a non-ASCII unit differs, the full Qt comparison decides for the whole strings.
        if (x[i] >= 128 || y[i] >= 128)
            return QString::compare(a, b, Qt::CaseInsensitive) == 0;
        if (foldAscii(x[i]) != foldAscii(y[i]))
            return false;
    }
    return true;
}

uint32_t KeyTag(const QString &key)
{
    // Takes the upper half of the hash. Places in KeyIndex use 0 and 1 as the empty and removed
    // marks, so those tags become 2 and 3; this only costs a few more key comparisons.
    const uint32_t tag = uint32_t(uint64_t(CaseInsensitiveHash()(key)) >> 32);
    return tag < 2 ? tag + 2 : tag;
}

void KeyIndex::clear()
{
    // Swapping with an empty vector frees the places instead of just emptying them.
    LargeVector<Place>().swap(m_places);
    m_used = 0;
}

void KeyIndex::reserve(size_t n, size_t live)
{
    // Picks the smallest power of two from 16 up that holds n within three quarters. For n = 100,
    // it needs 400 ≤ 3·places: 3·128 = 384 falls short, so it takes 256.
    size_t places = 16;
    while (places * 3 < n * 4)
        places *= 2;
    // The table never shrinks here.
    if (places > m_places.size())
        rehash(places, live);
}

void KeyIndex::rehash(size_t places, size_t live)
{
    places = std::max<size_t>(places, 16);
    LargeVector<Place> old(places);
    old.swap(m_places);
    // Removed marks are not copied, so the used count drops to the live keys; `live` must equal
    // the number of keys in the old table.
    m_used = live;
    const size_t mask = places - 1;
    for (const Place &place : old) {
        if (place.tag == Empty || place.tag == Removed)
            continue;
        // Linear probing from the tag's low bits; places is a power of two, so the mask wraps the
        // index.
        size_t i = place.tag & mask;
        while (m_places[i].tag != Empty)
            i = (i + 1) & mask;
        m_places[i] = place;
    }
}

bool KeyedSet::same(uint32_t n, const QString &key) const
{
    const QAnyStringView stored = m_texts.view(m_keys[n]);
    return stored.size() == key.size() && QAnyStringView::compare(stored, key, Qt::CaseInsensitive) == 0;
}

qsizetype KeyedSet::find(const QString &key, uint32_t tag) const
{
    return m_index.find(tag, [&](uint32_t n) { return same(n, key); });
}

bool KeyedSet::Insert(const QString &key)
{
    // The new key's number is the current size of m_keys, and its text is pushed only when it was
    // added, so number n always names m_keys[n].
    const bool added =
        m_index.insert(KeyTag(key), uint32_t(m_keys.size()), m_keys.size(), [&](uint32_t n) { return same(n, key); });
    if (added)
        m_keys.push_back(m_texts.add(key));
    return added;
}

QString KeyedSet::Lookup(const QString &key) const
{
    const qsizetype place = find(key);
    // Returns the text in the case it was first stored in.
    return place < 0 ? QString() : m_texts.view(m_keys[m_index.numberAt(place)]).toString();
}

void KeyedSet::Remove(const QString &key)
{
    const qsizetype place = find(key);
    if (place < 0)
        return;
    // The last key moves into the freed spot of the array.
    const uint32_t freed = m_index.numberAt(place);
    m_index.remove(place);
    m_texts.forget(m_keys[freed]);
    const uint32_t last = uint32_t(m_keys.size() - 1);
    if (freed != last) {
        // The last key's place is found by its text, which is still readable since only the freed
        // key's text was forgotten. It is renumbered before m_keys[freed] is overwritten.
        m_index.renumber(find(m_texts.view(m_keys[last]).toString()), freed);
        m_keys[freed] = m_keys[last];
    }
    m_keys.pop_back();
    if (m_texts.wasteful()) {
        // Packing moves texts, so the callback rewrites every entry of m_keys to its new place.
        m_texts.pack([this](auto move) {
            for (quint32 &place : m_keys)
                move(place);
        });
    }
}

void KeyedSet::Clear()
{
    std::vector<quint32>().swap(m_keys);
    m_texts.clear();
    m_index.clear();
}

void KeyedSet::Reserve(int n)
{
    // The number of keys now in the set goes along, because a rehash needs it.
    m_index.reserve(size_t(n), m_keys.size());
}

QString FolderMap::Get(const QString &key) const
{
    const auto it = m_map.find(key);
    // An absent key and a key mapped to "" both give "".
    return it == m_map.end() ? QString() : it->second;
}
