/*
 * Works out once, from the matcher's own copy of the fragment, the probe offset, the repeated
 * filter bytes and the border table.
 */
#include "engine/FragmentMatcher.h"

#include <cstring>

FragmentMatcher::FragmentMatcher(std::string_view fragment)
    : fragment_(fragment), probeOffset_(fragment.size() - 1), border_(fragment.size(), 0) {
    const std::size_t unlike = fragment_.find_last_not_of(fragment_.front());
    if (unlike != std::string::npos) {
        probeOffset_ = unlike;
    }
    std::memset(firstRepeated_, FirstByte(), sizeof firstRepeated_);
    std::memset(probeRepeated_, ProbeByte(), sizeof probeRepeated_);
    const unsigned char* f = Bytes();
    std::uint32_t k = 0;
    // Starts at 1 because a single byte has no proper border; "aabaa" gives 0, 1, 0, 1, 2.
    for (std::size_t j = 1; j < fragment_.size(); ++j) {
        while (k > 0 && f[j] != f[k]) {
            k = border_[k - 1];
        }
        if (f[j] == f[k]) {
            ++k;
        }
        border_[j] = k;
    }
}
