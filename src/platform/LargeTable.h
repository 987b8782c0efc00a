#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

// Gives the whole pages of a large table past its last element back to the
// system without moving it: a copy would fault in a fresh table, a page
// every 4 KiB. Those pages read as zero if the table grows into them again;
// the allocator's own bookkeeping lies outside the elements' room.
template<class Vector>
void ReleaseUnused(Vector &table)
{
#ifdef __linux__
    using T = typename Vector::value_type;
    const size_t page = size_t(4) << 10;
    if (table.capacity() * sizeof(T) < (size_t(1) << 20))
        return;
    const uintptr_t used = uintptr_t(table.data() + table.size());
    const uintptr_t from = (used + page - 1) & ~uintptr_t(page - 1);
    const uintptr_t to = uintptr_t(table.data() + table.capacity()) & ~uintptr_t(page - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
#else
    (void)table;
#endif
}
