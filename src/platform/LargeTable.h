#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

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

// Memory for tables of 2 MiB and more: on Linux it is backed by 2 MiB pages
// where the system allows, so that filling a table costs a page fault per
// 2 MiB instead of one per 4 KiB (tens of milliseconds for a large template
// on a virtual machine). Smaller requests come from the heap.
namespace LargeMemory {
constexpr size_t Threshold = size_t(2) << 20;
void *Allocate(size_t bytes);
void Release(void *memory, size_t bytes) noexcept;
} // namespace LargeMemory

template<class T>
struct LargeAllocator
{
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "the heap's alignment is all it gets");
    using value_type = T;
    LargeAllocator() = default;
    template<class U>
    LargeAllocator(const LargeAllocator<U> &) noexcept
    {
    }
    T *allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T *>(LargeMemory::Allocate(n * sizeof(T)));
    }
    void deallocate(T *memory, size_t n) noexcept { LargeMemory::Release(memory, n * sizeof(T)); }
    friend bool operator==(const LargeAllocator &, const LargeAllocator &) noexcept { return true; }
};

template<class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;
using LargeBytes = std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;
