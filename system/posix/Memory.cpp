/*
 * Advises the kernel on huge pages and searches for bytes with the C library's memmem.
 */
#include "system/Memory.h"

#include <cstdint>
#include <string.h> // memmem
#include <sys/mman.h>

namespace sys {

void AdviseHugePages(void* start, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t page = 4096;
    // madvise wants a page-aligned start, so the range shrinks inwards to whole pages: start 5000
    // and size 10000 give 8192 to 12288. A range without a whole page is left alone.
    const auto begin = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(page - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)start;
    (void)size;
#endif
}

const void* FindBytes(const void* haystack, std::size_t haystackSize, const void* needle,
                      std::size_t needleSize) {
    return ::memmem(haystack, haystackSize, needle, needleSize);
}

} // namespace sys
