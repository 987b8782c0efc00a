#pragma once

#include "grid/CellTexts.h"
#include "record/LargeTable.h"

#include <QString>

#include <cstdint>
#include <cstddef>
#include <unordered_map>
#include <vector>

// Hashing and equality of texts without regard to letter case, so a set can
// keep the text as given and still find it in another case.
struct CaseInsensitiveHash
{
    size_t operator()(const QString &text) const noexcept;
};

struct CaseInsensitiveEqual
{
    bool operator()(const QString &a, const QString &b) const noexcept;
};

// The hash of a key as a table keeps it: never 0 or 1.
uint32_t KeyTag(const QString &key);

// An open-addressed table of 8-byte places that finds keys kept elsewhere
// by their number: `same(n)` tells whether key n is the one looked for.
// Fills to three quarters at most, removed marks included.
class KeyIndex
{
public:
    // The place of the key, or -1.
    template<typename Same> qsizetype find(uint32_t tag, Same same) const
    {
        if (m_places.empty())
            return -1;
        const size_t mask = m_places.size() - 1;
        for (size_t i = tag & mask;; i = (i + 1) & mask) {
            const Place &place = m_places[i];
            if (place.tag == Empty)
                return -1;
            if (place.tag == tag && same(place.key))
                return qsizetype(i);
        }
    }
    // Enters key `number` unless an equal key is there already; `live` keys
    // are in the table now.
    template<typename Same> bool insert(uint32_t tag, uint32_t number, size_t live, Same same)
    {
        if ((m_used + 1) * 4 > m_places.size() * 3)
            rehash((live + 1) * 2 > m_used ? m_places.size() * 2 : m_places.size(), live);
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
            } else if (place.tag == tag && same(place.key)) {
                return false;
            }
        }
        m_places[free] = {tag, number};
        return true;
    }
    // Asks the processor for the place a key is looked for first, so that
    // a lookup after some other work does not wait for memory.
    void prefetch(uint32_t tag) const
    {
#if defined(__GNUC__)
        if (!m_places.empty())
            __builtin_prefetch(&m_places[tag & (m_places.size() - 1)]);
#else
        (void)tag;
#endif
    }
    uint32_t numberAt(qsizetype place) const { return m_places[size_t(place)].key; }
    void renumber(qsizetype place, uint32_t number) { m_places[size_t(place)].key = number; }
    void remove(qsizetype place) { m_places[size_t(place)] = {Removed, 0}; }
    void clear();
    // Room for `n` keys without growing.
    void reserve(size_t n, size_t live);

private:
    struct Place
    {
        uint32_t tag = Empty; // the key's tag; also where it is looked for first
        uint32_t key = 0;
    };
    static constexpr uint32_t Empty = 0, Removed = 1;
    void rehash(size_t places, size_t live);

    LargeVector<Place> m_places; // a power of two in size, or empty
    size_t m_used = 0;           // keys and removed marks
};

// A set of texts with case-insensitive keys; each key is stored as given,
// packed in a table of texts: a template of tens of thousands of items fills
// it without an allocation per key.
class KeyedSet
{
public:
    void Add(const QString &key) { Insert(key); }
    // Adds the key; false when it was already there.
    bool Insert(const QString &key);
    bool Contains(const QString &key) const { return find(key) >= 0; }
    // The stored text, or "" when absent.
    QString Lookup(const QString &key) const;
    void Remove(const QString &key);
    void Clear();
    int Count() const { return int(m_keys.size()); }
    void Reserve(int n);

private:
    qsizetype find(const QString &key) const { return find(key, KeyTag(key)); }
    qsizetype find(const QString &key, uint32_t tag) const;
    bool same(uint32_t n, const QString &key) const;

    PackedTexts m_texts;
    std::vector<quint32> m_keys; // places in m_texts
    KeyIndex m_index;
};

// A map from a source folder to its target folder, keys without regard to
// letter case.
class FolderMap
{
public:
    // The target folder, or "" when absent.
    QString Get(const QString &key) const;
    // Inserts only when the key is absent; an existing entry is kept.
    void AddIfAbsent(const QString &key, const QString &value) { m_map.try_emplace(key, value); }
    void Remove(const QString &key) { m_map.erase(key); }
    void Clear() { m_map.clear(); }
    int Count() const { return int(m_map.size()); }

private:
    std::unordered_map<QString, QString, CaseInsensitiveHash, CaseInsensitiveEqual> m_map;
};
