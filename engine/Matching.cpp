#include "engine/Matching.h"

#include "engine/FastSearch.h"
#include "system/Locale.h"
#include "system/Memory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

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

// Large results are written once from start to end; huge pages make their first touch cheap.
void AdviseHugePages(std::string& s) {
    if (s.capacity() >= 2 * (std::size_t{2} << 20))
        sys::AdviseHugePages(s.data(), s.capacity());
}

// How many occurrences the replacement will replace, found with the same rules.
std::size_t CountOccurrences(const std::string& content, const std::string& fragment) {
    FragmentSearcher searcher(fragment);
    const unsigned char* text = Bytes(content);
    std::optional<CharacterStartTracker> tracker;
    if (DoubleByteMode)
        tracker.emplace(text, LeadByteSet);
    std::size_t count = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t found =
            searcher.Find(text, from, content.size(), tracker ? &*tracker : nullptr);
        if (found == FragmentSearcher::npos)
            return count;
        ++count;
        from = found + fragment.size();
        if (tracker)
            tracker->Restart(from);
    }
}

// Room for the whole result, so that it never regrows and never holds two copies of itself.
// When even the most occurrences the content could hold fit into a generous share of
// growth, that much is reserved: it costs only address space until it is written. Other
// results are counted first, so that one too large to hold fails at once instead of after
// filling memory.
std::size_t ResultCapacity(const std::string& content, const std::string& fragment,
                           const std::string& replacement) {
    if (replacement.size() <= fragment.size())
        return content.size();
    const std::size_t growthEach = replacement.size() - fragment.size();
    const std::size_t mostOccurrences = content.size() / fragment.size();
    const std::size_t generous = content.size() / 2 + 4096;
    if (mostOccurrences <= generous / growthEach)
        return content.size() + mostOccurrences * growthEach;
    const std::size_t occurrences = CountOccurrences(content, fragment);
    if (occurrences > (std::string().max_size() - content.size()) / growthEach)
        throw std::bad_alloc();
    return content.size() + occurrences * growthEach;
}

} // namespace

std::size_t FindFragment(const std::string& fragment, const std::string& content) {
    if (!CanMatch(fragment) || content.empty())
        return 0;
    FragmentSearcher searcher(fragment);
    std::optional<CharacterStartTracker> tracker;
    if (DoubleByteMode)
        tracker.emplace(Bytes(content), LeadByteSet);
    const std::size_t found =
        searcher.Find(Bytes(content), 0, content.size(), tracker ? &*tracker : nullptr);
    return found == FragmentSearcher::npos ? 0 : found + 1;
}

std::string ReplaceAllFragments(const std::string& content, const std::string& fragment,
                                const std::string& replacement) {
    if (!CanMatch(fragment))
        return content;
    const unsigned char* text = Bytes(content);
    const std::size_t m = fragment.size();
    FragmentSearcher searcher(fragment);
    std::optional<CharacterStartTracker> tracker;
    if (DoubleByteMode)
        tracker.emplace(text, LeadByteSet);

    std::string result;
    result.reserve(ResultCapacity(content, fragment, replacement));
    AdviseHugePages(result);

    // The content is searched and copied a window at a time, so that each byte is copied
    // while it is still in the cache. Every rest starts at or before the content's first
    // zero byte, so the search is over once it meets that byte.
    constexpr std::size_t window = std::size_t{256} << 10;
    std::size_t rest = 0;
    std::size_t scanFrom = 0;
    while (true) {
        const std::size_t scanEnd = std::min(content.size(), scanFrom + window + m - 1);
        const std::size_t found =
            searcher.Find(text, scanFrom, scanEnd, tracker ? &*tracker : nullptr);
        if (found != FragmentSearcher::npos) {
            result.append(content, rest, found - rest);
            result.append(replacement);
            rest = scanFrom = found + m;
            if (tracker)
                tracker->Restart(rest);
            continue;
        }
        if (searcher.StoppedAtZero() || scanEnd == content.size())
            break;
        // Every start before the last m - 1 bytes of the window has been looked at.
        scanFrom = scanEnd - (m - 1);
        result.append(content, rest, scanFrom - rest);
        rest = scanFrom;
    }
    result.append(content, rest, std::string::npos);
    return result;
}
