/*
 * Searches by comparing the fragment at each position in turn, and replaces by repeating that
 * search on what remains after each hit, so inserted text is never searched again.
 */
#include "tests/engine/MatchingReference.h"

std::size_t ReferenceFindFragment(const std::string& fragment, const std::string& content,
                                  bool doubleByteMode, const std::bitset<256>& leadBytes) {
    // A NUL ends the searchable text; without one, find returns npos and substr keeps everything.
    const std::string text = content.substr(0, content.find('\0'));
    if (text.empty() || fragment.empty()) {
        return 0;
    }
    for (std::size_t p = 0; p + fragment.size() <= text.size(); ++p) {
        bool equal = true;
        for (std::size_t j = 0; j < fragment.size(); ++j) {
            equal = equal && text[p + j] == fragment[j];
        }
        if (!equal) {
            continue;
        }
        // An odd run of lead bytes before p means the hit starts on a trail byte: one rejects it,
        // two pair up and let it stand.
        if (doubleByteMode) {
            std::size_t leadRun = 0;
            for (std::size_t q = p; q > 0 && leadBytes[static_cast<unsigned char>(text[q - 1])];
                 --q) {
                ++leadRun;
            }
            if (leadRun % 2 == 1) {
                continue;
            }
        }
        return p + 1;
    }
    return 0;
}

std::string ReferenceReplaceAllFragments(const std::string& content, const std::string& fragment,
                                         const std::string& replacement, bool doubleByteMode,
                                         const std::bitset<256>& leadBytes) {
    std::string result;
    std::string rest = content;
    while (!rest.empty()) {
        const std::size_t p = ReferenceFindFragment(fragment, rest, doubleByteMode, leadBytes);
        if (p == 0) {
            // Also reached for an empty fragment, and keeps bytes after a NUL.
            result += rest;
            break;
        }
        result += rest.substr(0, p - 1);
        result += replacement;
        // "ab" in "xaby": p is 2, next is 3, rest becomes "y".
        const std::size_t next = p - 1 + fragment.size();
        rest = next < rest.size() ? rest.substr(next) : std::string();
    }
    return result;
}
