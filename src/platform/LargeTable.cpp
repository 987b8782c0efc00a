#include "LargeTable.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace LargeMemory {

#ifdef __linux__
namespace {

constexpr size_t HugePage = size_t(2) << 20;
constexpr size_t Page = size_t(4) << 10;

size_t rounded(size_t bytes)
{
    return (bytes + Page - 1) & ~(Page - 1);
}

} // namespace
#endif

void *Allocate(size_t bytes)
{
#ifdef __linux__
    if (bytes >= Threshold) {
        if (bytes > SIZE_MAX - 2 * HugePage)
            throw std::bad_alloc();
        // Map a huge page more than asked and keep an aligned part: only
        // whole aligned 2 MiB extents can be backed by huge pages. The last
        // part, less than 2 MiB, keeps small pages, so that no more memory
        // is used than asked for.
        const size_t size = rounded(bytes);
        void *mapped = ::mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        const uintptr_t start = uintptr_t(mapped);
        const uintptr_t aligned = (start + HugePage - 1) & ~uintptr_t(HugePage - 1);
        if (aligned > start)
            ::munmap(mapped, aligned - start);
        if (const size_t tail = start + HugePage - aligned)
            ::munmap(reinterpret_cast<void *>(aligned + size), tail);
        // Advice only: without huge pages the table is as before.
        ::madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
        return reinterpret_cast<void *>(aligned);
    }
#endif
    return ::operator new(bytes);
}

void Release(void *memory, size_t bytes) noexcept
{
#ifdef __linux__
    if (bytes >= Threshold) {
        ::munmap(memory, rounded(bytes));
        return;
    }
#endif
    ::operator delete(memory);
}

} // namespace LargeMemory
