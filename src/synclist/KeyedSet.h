#pragma once

#include <QString>

#include <unordered_map>
#include <unordered_set>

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
class KeyedSet
{
public:
    void Add(const QString &key) { m_set.insert(key); }
    // Adds the key; false when it was already there.
    bool Insert(const QString &key) { return m_set.insert(key).second; }
    bool Contains(const QString &key) const { return m_set.find(key) != m_set.end(); }
    // The stored text, or "" when absent.
    QString Lookup(const QString &key) const;
    void Remove(const QString &key) { m_set.erase(key); }
    void Clear() { m_set.clear(); }
    int Count() const { return int(m_set.size()); }
    void Reserve(int n) { m_set.reserve(size_t(n)); }

private:
    std::unordered_set<QString, CaseInsensitiveHash, CaseInsensitiveEqual> m_set;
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
