#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

// The system's page: 4 KiB on most machines, 16 or 64 KiB on some ARM ones.
inline size_t SmallPage()
{
#ifdef __linux__
    static const size_t page = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? size_t(size) : size_t(4096);
    }();
    return page;
#else
    return 4096;
#endif
}

// An allocator for tables that are filled once, such as a template's bytes:
// on Linux one of 2 MiB or more is mapped on a 2 MiB boundary the kernel may
// back with huge pages, so that filling it costs a page fault per 2 MiB
// instead of one per 4 KiB (tens of milliseconds for a large template on a
// virtual machine). Its last part, under 2 MiB, keeps small pages, so that
// no more memory is used than asked for. Smaller tables come from the heap.
template<class T>
struct LargeTableAllocator
{
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "the heap's alignment is all it gets");
    using value_type = T;
    static constexpr size_t Huge = size_t(2) << 20;

    LargeTableAllocator() = default;
    template<class U>
    LargeTableAllocator(const LargeTableAllocator<U> &) noexcept
    {
    }

    T *allocate(size_t n)
    {
        if (n > (SIZE_MAX - 2 * Huge) / sizeof(T))
            throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
#ifdef __linux__
        if (bytes >= Huge) {
            const size_t length = roundUp(bytes);
            // Room to start on a 2 MiB boundary; the rest is given back.
            void *mapped = ::mmap(nullptr, length + Huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED)
                throw std::bad_alloc();
            const uintptr_t start = uintptr_t(mapped), aligned = (start + Huge - 1) & ~uintptr_t(Huge - 1);
            if (aligned > start)
                ::munmap(mapped, aligned - start);
            if (const size_t tail = start + Huge - aligned)
                ::munmap(reinterpret_cast<void *>(aligned + length), tail);
            // Advice only: without huge pages the table is as before.
            ::madvise(reinterpret_cast<void *>(aligned), length, MADV_HUGEPAGE);
            return reinterpret_cast<T *>(aligned);
        }
#endif
        return static_cast<T *>(::operator new(bytes));
    }

    void deallocate(T *p, size_t n) noexcept
    {
#ifdef __linux__
        if (n * sizeof(T) >= Huge) {
            ::munmap(p, roundUp(n * sizeof(T)));
            return;
        }
#endif
        ::operator delete(p);
    }

    template<class U>
    bool operator==(const LargeTableAllocator<U> &) const noexcept
    {
        return true;
    }

private:
    // Whole small pages.
    static size_t roundUp(size_t bytes) { return (bytes + SmallPage() - 1) & ~(SmallPage() - 1); }
};

template<class T>
using LargeVector = std::vector<T, LargeTableAllocator<T>>;
using LargeBytes = std::basic_string<char, std::char_traits<char>, LargeTableAllocator<char>>;

// Gives the whole pages of a large table past its last element back to the
// system without moving it: a copy would fault in a fresh table, a page
// at a time. Those pages read as zero if the table grows into them again;
// the allocator's own bookkeeping lies outside the elements' room.
template<class Vector>
void ReleaseUnused(Vector &table)
{
#ifdef __linux__
    using T = typename Vector::value_type;
    const size_t page = SmallPage();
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
