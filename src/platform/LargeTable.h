#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

// An allocator for tables of many megabytes that are filled once: on Linux
// they are mapped in 2 MiB pieces the kernel may back with huge pages, so
// that filling one costs a page fault per 2 MiB instead of one per 4 KiB.
// Smaller tables come from the heap.
template<class T>
struct LargeTableAllocator
{
    using value_type = T;
    static constexpr size_t Huge = size_t(2) << 20;

    LargeTableAllocator() = default;
    template<class U>
    LargeTableAllocator(const LargeTableAllocator<U> &) noexcept
    {
    }

    T *allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
#ifdef __linux__
        if (bytes >= 2 * Huge) {
            const size_t length = roundUp(bytes);
            // Room to start on a 2 MiB boundary; the rest is given back.
            void *mapped = ::mmap(nullptr, length + Huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED)
                throw std::bad_alloc();
            const uintptr_t start = uintptr_t(mapped), aligned = (start + Huge - 1) & ~uintptr_t(Huge - 1);
            if (aligned > start)
                ::munmap(mapped, aligned - start);
            ::munmap(reinterpret_cast<void *>(aligned + length), start + Huge - aligned);
            ::madvise(reinterpret_cast<void *>(aligned), length, MADV_HUGEPAGE);
            return reinterpret_cast<T *>(aligned);
        }
#endif
        return static_cast<T *>(::operator new(bytes));
    }

    void deallocate(T *p, size_t n) noexcept
    {
#ifdef __linux__
        if (n * sizeof(T) >= 2 * Huge) {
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
    static size_t roundUp(size_t bytes) { return (bytes + Huge - 1) & ~(Huge - 1); }
};

// Gives the pages of a large table past its last element back to the system
// without moving it (a copy would fault in a fresh table); they come back
// zeroed if it grows again.
template<class Vector>
void ReleaseUnused(Vector &table)
{
#ifdef __linux__
    using T = typename Vector::value_type;
    const size_t page = size_t(4) << 10;
    if (table.capacity() * sizeof(T) < 2 * LargeTableAllocator<T>::Huge)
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
