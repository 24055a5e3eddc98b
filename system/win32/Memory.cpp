#include "system/Memory.h"

#include <vector>

namespace sys {

// Windows backs large allocations with huge pages only on request at allocation time.
void AdviseHugePages(void*, std::size_t) {}

// Knuth-Morris-Pratt: the C library here has no memmem, and the search must stay linear
// however the needle repeats itself.
const void* FindBytes(const void* haystack, std::size_t haystackSize, const void* needle,
                      std::size_t needleSize) {
    const auto* text = static_cast<const unsigned char*>(haystack);
    const auto* pattern = static_cast<const unsigned char*>(needle);
    if (needleSize == 0) {
        return haystack;
    }
    if (needleSize > haystackSize) {
        return nullptr;
    }
    // border[i]: the length of the longest proper border of the pattern's first i + 1 bytes.
    std::vector<std::size_t> border(needleSize, 0);
    for (std::size_t i = 1, k = 0; i < needleSize; ++i) {
        while (k > 0 && pattern[i] != pattern[k]) {
            k = border[k - 1];
        }
        if (pattern[i] == pattern[k]) {
            ++k;
        }
        border[i] = k;
    }
    for (std::size_t i = 0, k = 0; i < haystackSize; ++i) {
        while (k > 0 && text[i] != pattern[k]) {
            k = border[k - 1];
        }
        if (text[i] == pattern[k]) {
            ++k;
        }
        if (k == needleSize) {
            return text + i + 1 - needleSize;
        }
    }
    return nullptr;
}

} // namespace sys
