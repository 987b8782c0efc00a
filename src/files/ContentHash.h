#pragma once

#include <QtGlobal>

#include <cstddef>
#include <memory>

// A 64-bit hash of a file's bytes (XXH3, whose values are fixed since
// xxHash 0.8), kept in the record so that a side whose time alone moved can
// be settled by reading that side alone. 0 means "not known": a hash that
// comes out as 0 is given as 1.
class ContentHash
{
public:
    ContentHash();
    ~ContentHash();
    ContentHash(const ContentHash &) = delete;
    ContentHash &operator=(const ContentHash &) = delete;

    void add(const void *bytes, size_t count);
    quint64 value() const;

    // Copies up to this size read their bytes through the program (and are
    // hashed on the way); larger ones are left to the kernel, unhashed,
    // since a second read of a large file would cost more than it saves.
    static constexpr qint64 CopiedMax = qint64(16) << 20;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The hash of what the descriptor reads from its start to its end; 0 when
// it cannot be read.
quint64 HashOfFile(int fd);
