#include "engine/Matching.h"

#include "engine/FragmentMatcher.h"
#include "engine/TextScan.h"
#include "system/Locale.h"
#include "system/Memory.h"

#include <algorithm>
#include <cstring>
#include <new>

bool DoubleByteMode = false;
std::bitset<256> LeadByteSet;

void SetUpDoubleByteMode() {
    LeadByteSet = sys::ProgramEncoding().leadBytes;
    DoubleByteMode = LeadByteSet.any();
}

void SetUpDoubleByteMode(const std::string& codeset) {
    LeadByteSet = sys::EncodingOf(codeset).leadBytes;
    DoubleByteMode = LeadByteSet.any();
}

namespace {

const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// A fragment with a zero byte can never lie inside a searchable text.
bool CanMatch(const std::string& fragment) {
    return !fragment.empty() && fragment.find('\0') == std::string::npos;
}

// The lead bytes of the trail-byte rule, or none in single-byte mode.
const std::bitset<256>* LeadBytesInForce() {
    return DoubleByteMode ? &LeadByteSet : nullptr;
}

// Large results are written once from start to end; huge pages make their first touch cheap.
void AdviseHugePages(std::string& s) {
    if (s.capacity() >= 2 * (std::size_t{2} << 20)) {
        sys::AdviseHugePages(s.data(), s.capacity());
    }
}

// How many occurrences the replacement will replace, found with the same rules.
std::size_t CountOccurrences(const std::string& content, const std::string& fragment) {
    const FragmentMatcher matcher(fragment);
    TextScan scan(matcher, LeadBytesInForce());
    std::size_t count = 0;
    for (std::size_t found;
         (found = scan.Find(Bytes(content), 0, content.size())) != TextScan::npos;) {
        ++count;
        scan.RestartAt(found + fragment.size());
    }
    return count;
}

// Room for the whole result, so that it never regrows and never holds two copies of itself.
// When even the most occurrences the content could hold fit into a generous share of
// growth, that much is reserved: it costs only address space until it is written. Other
// results are counted first, so that one too large to hold fails at once instead of after
// filling memory.
std::size_t ResultCapacity(const std::string& content, const std::string& fragment,
                           const std::string& replacement) {
    if (replacement.size() <= fragment.size()) {
        return content.size();
    }
    const std::size_t growthEach = replacement.size() - fragment.size();
    const std::size_t mostOccurrences = content.size() / fragment.size();
    const std::size_t generous = content.size() / 2 + 4096;
    if (mostOccurrences <= generous / growthEach) {
        return content.size() + mostOccurrences * growthEach;
    }
    const std::size_t occurrences = CountOccurrences(content, fragment);
    if (occurrences > (std::string().max_size() - content.size()) / growthEach) {
        throw std::bad_alloc();
    }
    return content.size() + occurrences * growthEach;
}

} // namespace

std::size_t FindFragment(const std::string& fragment, const std::string& content) {
    if (!CanMatch(fragment) || content.empty()) {
        return 0;
    }
    const FragmentMatcher matcher(fragment);
    TextScan scan(matcher, LeadBytesInForce());
    const std::size_t found = scan.Find(Bytes(content), 0, content.size());
    return found == TextScan::npos ? 0 : found + 1;
}

std::string ReplaceAllFragments(const std::string& content, const std::string& fragment,
                                const std::string& replacement) {
    if (!CanMatch(fragment)) {
        return content;
    }
    const unsigned char* text = Bytes(content);
    const std::size_t m = fragment.size();
    const FragmentMatcher matcher(fragment);
    TextScan scan(matcher, LeadBytesInForce());

    std::string result;
    result.reserve(ResultCapacity(content, fragment, replacement));
    AdviseHugePages(result);

    // The content is searched and copied a window at a time, so that each byte is copied
    // while it is still in the cache. Each rest starts where the last occurrence ended.
    constexpr std::size_t window = std::size_t{256} << 10;
    std::size_t rest = 0;
    while (true) {
        const std::size_t scanEnd = std::min(content.size(), scan.Position() + window + m - 1);
        const std::size_t found = scan.Find(text, 0, scanEnd);
        if (found != TextScan::npos) {
            result.append(content, rest, found - rest);
            result.append(replacement);
            rest = found + m;
            scan.RestartAt(rest);
            continue;
        }
        if (scan.Ended() || scanEnd == content.size()) {
            break;
        }
        // Every start before the scan's position has been looked at.
        result.append(content, rest, scan.Position() - rest);
        rest = scan.Position();
    }
    result.append(content, rest, std::string::npos);
    return result;
}
