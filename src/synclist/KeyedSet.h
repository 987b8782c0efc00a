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
// Open addressing in one array: a template of tens of thousands of items
// fills it without an allocation per key.
class KeyedSet
{
public:
    void Add(const QString &key) { Insert(key); }
    // Adds the key; false when it was already there.
    bool Insert(const QString &key);
    bool Contains(const QString &key) const { return find(key, CaseInsensitiveHash()(key)) >= 0; }
    // The stored text, or "" when absent.
    QString Lookup(const QString &key) const;
    void Remove(const QString &key);
    void Clear();
    int Count() const { return m_count; }
    void Reserve(int n);

private:
    struct Slot
    {
        QString key;
        size_t hash = Empty;
    };
    static constexpr size_t Empty = 0, Removed = 1;
    static size_t slotHash(size_t hash) { return hash < 2 ? hash + 2 : hash; }
    // The slot holding the key, or -1.
    qsizetype find(const QString &key, size_t hash) const;
    void rehash(size_t capacity);

    std::vector<Slot> m_slots; // a power of two in size, or empty
    int m_count = 0;
    int m_used = 0; // keys and removed marks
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
