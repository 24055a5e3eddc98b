#include "engine/Matching.h"

#include "engine/Checksum.h"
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

const std::bitset<256>* LeadBytesInForce() {
    return DoubleByteMode ? &LeadByteSet : nullptr;
}

bool CanMatch(const std::string& fragment) {
    return !fragment.empty() && fragment.find('\0') == std::string::npos;
}

namespace {

const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Large results are written once from start to end; huge pages make their first touch cheap.
void AdviseHugePages(std::string& s) {
    if (s.capacity() >= 2 * (std::size_t{2} << 20)) {
        sys::AdviseHugePages(s.data(), s.capacity());
    }
}

std::size_t CountOccurrences(const std::string& content, const FragmentMatcher& matcher,
                             std::size_t fragmentLength) {
    TextScan scan(matcher, LeadBytesInForce());
    std::size_t count = 0;
    ForEachOccurrence(scan, Bytes(content), 0, content.size(), fragmentLength,
                      [&](std::size_t) { ++count; });
    return count;
}

// Room for the whole result, so that it never regrows and never holds two copies of itself.
// When even the most occurrences the content could hold fit into a generous share of
// growth, that much is reserved: it costs only address space until it is written. Other
// results are counted first, so that one too large to hold fails at once instead of after
// filling memory.
std::size_t ResultCapacity(const std::string& content, const FragmentMatcher& matcher,
                           std::size_t fragmentLength, const std::string& replacement) {
    if (replacement.size() <= fragmentLength) {
        return content.size();
    }
    const std::size_t growthEach = replacement.size() - fragmentLength;
    const std::size_t mostOccurrences = content.size() / fragmentLength;
    const std::size_t generous = content.size() / 2 + 4096;
    if (mostOccurrences <= generous / growthEach) {
        return content.size() + mostOccurrences * growthEach;
    }
    const std::size_t occurrences = CountOccurrences(content, matcher, fragmentLength);
    if (occurrences > (std::string().max_size() - content.size()) / growthEach) {
        throw std::bad_alloc();
    }
    return content.size() + occurrences * growthEach;
}

// The result of replacing every occurrence in content, as keep (from, to) for each stretch
// of the content that stays and put (at) for each replacement of the occurrence at at, in the
// result's order. The
// content is searched a window at a time, so that each stretch kept comes while it is still
// in the cache. Each rest starts where the last occurrence ended.
template <class Keep, class Put>
void WalkReplacement(const std::string& content, const FragmentMatcher& matcher,
                     std::size_t fragmentLength, Keep&& keep, Put&& put) {
    TextScan scan(matcher, LeadBytesInForce());
    constexpr std::size_t window = std::size_t{256} << 10;
    std::size_t rest = 0;
    while (true) {
        const std::size_t scanEnd =
            std::min(content.size(), scan.Position() + window + fragmentLength - 1);
        ForEachOccurrence(scan, Bytes(content), 0, scanEnd, fragmentLength, [&](std::size_t found) {
            keep(rest, found);
            put(found);
            rest = found + fragmentLength;
        });
        if (scan.Ended() || scanEnd == content.size()) {
            break;
        }
        // Every start before the scan's position has been looked at.
        keep(rest, scan.Position());
        rest = scan.Position();
    }
    keep(rest, content.size());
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
    const FragmentMatcher matcher(fragment);
    std::string result;
    result.reserve(ResultCapacity(content, matcher, fragment.size(), replacement));
    AdviseHugePages(result);
    WalkReplacement(
        content, matcher, fragment.size(),
        [&](std::size_t from, std::size_t to) { result.append(content, from, to - from); },
        [&](std::size_t) { result.append(replacement); });
    return result;
}

// The original's checksum runs over every byte; the new content's is carried as its difference
// from it, which a stretch kept by both only shifts, and which each occurrence changes by what
// the fragment and the replacement add.
ReplacementChecksums ChecksumOriginalAndReplaced(const std::string& content,
                                                 const std::string& fragment,
                                                 const std::string& replacement,
                                                 std::vector<std::size_t>* found,
                                                 std::size_t mostFound) {
    ReplacementChecksums sums;
    if (found != nullptr) {
        found->clear();
    }
    if (!CanMatch(fragment)) {
        sums.originalCrc = sums.newCrc = Crc32c(0, content.data(), content.size());
        sums.newLength = content.size();
        return sums;
    }
    const FragmentMatcher matcher(fragment);
    std::string().reserve(ResultCapacity(content, matcher, fragment.size(), replacement));
    std::uint32_t original = 0;
    std::uint32_t difference = 0;
    WalkReplacement(
        content, matcher, fragment.size(),
        [&](std::size_t from, std::size_t to) {
            original = Crc32c(original, content.data() + from, to - from);
            difference = Crc32cShift(difference, to - from);
            sums.newLength += to - from;
        },
        [&](std::size_t at) {
            const std::uint32_t replaced =
                Crc32c(original ^ difference, replacement.data(), replacement.size());
            original = Crc32c(original, content.data() + at, fragment.size());
            difference = original ^ replaced;
            sums.newLength += replacement.size();
            if (found != nullptr && sums.allFound) {
                if (found->size() < mostFound) {
                    found->push_back(at);
                } else {
                    sums.allFound = false;
                    std::vector<std::size_t>().swap(*found);
                }
            }
        });
    sums.originalCrc = original;
    sums.newCrc = original ^ difference;
    return sums;
}
