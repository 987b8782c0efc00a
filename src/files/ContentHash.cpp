/*
 * Computes a 64-bit XXH3 hash as bytes stream in. The xxHash state is kept behind a pointer, so
 * the header needs no xxHash include. HashOfFile feeds a whole descriptor through it, from offset
 * zero, in 256 KiB reads.
 */
#include "ContentHash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cerrno>
#include <unistd.h>

struct ContentHash::State
{
    XXH3_state_t xxh;
};

ContentHash::ContentHash() : m_state(std::make_unique<State>())
{
    XXH3_64bits_reset(&m_state->xxh);
}

ContentHash::~ContentHash() = default;

void ContentHash::add(const void *bytes, size_t count)
{
    XXH3_64bits_update(&m_state->xxh, bytes, count);
}

quint64 ContentHash::value() const
{
    const quint64 h = XXH3_64bits_digest(&m_state->xxh);
    return h == 0 ? 1 : h;
}

quint64 HashOfFile(int fd)
{
    // Not filled first: a page costs memory only once bytes are read into it.
    constexpr size_t Size = size_t(1) << 18;
    // Each thread gets one buffer and reuses it on every call.
    static thread_local std::unique_ptr<char[]> buffer(new char[Size]);
    ContentHash hash;
    off_t at = 0;
    for (;;) {
        // pread reads at an explicit offset, so the descriptor's own file position is left unmoved
        // for its other users.
        const ssize_t n = ::pread(fd, buffer.get(), Size, at);
        if (n == 0)
            return hash.value();
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        hash.add(buffer.get(), size_t(n));
        at += n;
    }
}
