#pragma once

#include <QString>

#include <cstdint>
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

// A set of texts with case-insensitive keys; each key is stored as given.
// The keys lie in one array and an open-addressed table of 8-byte places
// points into it: a template of tens of thousands of items fills it without
// an allocation per key.
class KeyedSet
{
public:
    void Add(const QString &key) { Insert(key); }
    // Adds the key; false when it was already there.
    bool Insert(const QString &key);
    bool Contains(const QString &key) const { return find(key, tagOf(key)) >= 0; }
    // The stored text, or "" when absent.
    QString Lookup(const QString &key) const;
    void Remove(const QString &key);
    void Clear();
    int Count() const { return int(m_keys.size()); }
    void Reserve(int n);

private:
    struct Place
    {
        uint32_t tag = Empty; // from the key's hash; also where it is looked for first
        uint32_t key = 0;     // index into m_keys
    };
    static constexpr uint32_t Empty = 0, Removed = 1;
    static uint32_t tagOf(const QString &key);
    // The place pointing at the key, or -1.
    qsizetype find(const QString &key, uint32_t tag) const;
    void rehash(size_t places);

    std::vector<QString> m_keys;
    std::vector<Place> m_places; // a power of two in size, or empty
    size_t m_used = 0;           // keys and removed marks
};

// A map from a source folder to its target folder, keys without regard to
// letter case.
class FolderMap
{
public:
    // The target folder, or "" when absent.
    QString Get(const QString &key) const;
    // Inserts only when the key is absent; an existing entry is kept.
    void AddIfAbsent(const QString &key, const QString &value) { m_map.emplace(key, value); }
    void Remove(const QString &key) { m_map.erase(key); }
    void Clear() { m_map.clear(); }
    int Count() const { return int(m_map.size()); }

private:
    std::unordered_map<QString, QString, CaseInsensitiveHash, CaseInsensitiveEqual> m_map;
};
