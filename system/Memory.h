#pragma once

#include <cstddef>

namespace sys {

// Asks the system to back the whole pages inside [start, start + size) with huge pages, where
// it has them: fresh memory that is filled at once is then much cheaper to touch. Only a hint.
void AdviseHugePages(void* start, std::size_t size);

// The first occurrence of the needle's bytes in the haystack's, or null; an empty needle is
// found at the start.
const void* FindBytes(const void* haystack, std::size_t haystackSize, const void* needle,
                      std::size_t needleSize);

} // namespace sys
