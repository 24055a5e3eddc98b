/*
 * Finds one fragment in a text up to its first zero byte, and can pass over matches that do not
 * start a character. Find begins with a filter on two bytes and verifies each candidate; covered_
 * and verifyWork_ add up over the calls, and once verifying has cost too much, linear_ sends this
 * and all later calls to a linear search. The tracker belongs to the caller and is asked only
 * about places where the whole fragment matches, in rising order.
 */
#include "engine/FastSearch.h"

#include "system/Memory.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

CharacterStartTracker::CharacterStartTracker(const unsigned char* text,
                                             const std::bitset<256>& leadBytes)
    : text_(text) {
    // The set is copied, so only the text has to outlive the tracker.
    for (std::size_t b = 0; b < 256; ++b)
        isLead_[b] = leadBytes[b];
}

// The byte at start counts as the start of a character, whatever stands before it.
void CharacterStartTracker::Restart(std::size_t start) {
    known_ = start;
    oddRunAtKnown_ = false;
}

bool CharacterStartTracker::StartsCharacter(std::size_t position) {
    // Walk back over lead bytes only as far as the last position asked about.
    std::size_t runStart = position;
    // An odd run of lead bytes means the last one pairs with this position: with leads at 4, 5 and
    // 6 only, 7 is a trail byte and 8 starts a character.
    while (runStart > known_ && isLead_[text_[runStart - 1]])
        --runStart;
    bool oddRun = ((position - runStart) & 1) != 0;
    // The walk stopped at known_, so the run may go on before it. If 4, 5 and 6 are leads and 5
    // was asked about first, the two found here are even, and the odd parity stored at 5 makes the
    // run odd.
    if (runStart == known_)
        oddRun = oddRun != oddRunAtKnown_;
    known_ = position;
    oddRunAtKnown_ = oddRun;
    return !oddRun;
}

FragmentSearcher::FragmentSearcher(std::string_view fragment)
    : fragment_(fragment), other_(fragment.size() - 1) {
    // A byte unlike the first filters runs of one byte value ("aaa...b...aaa") too.
    const std::size_t unlike = fragment.find_last_not_of(fragment.front());
    // In "aabaa" the filter compares offset 2; in "aaaa" no byte differs and the last offset, 3,
    // stays.
    if (unlike != std::string_view::npos)
        other_ = unlike;
}

std::size_t FragmentSearcher::Find(const unsigned char* text, std::size_t from, std::size_t end,
                                   CharacterStartTracker* tracker) {
    stoppedAtZero_ = false;
    // The order matters: from is known to be below end before the unsigned subtraction, which
    // would otherwise wrap.
    if (from >= end || end - from < fragment_.size())
        return npos;
    return linear_ ? FindLinear(text, from, end, tracker) : FindFiltered(text, from, end, tracker);
}

// Reads up to fragment_.size() bytes from at, so callers make sure that many lie before the end.
bool FragmentSearcher::Matches(const unsigned char* at) {
    const auto* f = reinterpret_cast<const unsigned char*>(fragment_.data());
    const std::size_t m = fragment_.size();
    std::size_t j = 0;
    for (; j + 8 <= m; j += 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, at + j, 8);
        std::memcpy(&b, f + j, 8);
        if (a != b) {
            // The fixed part of the charge makes candidates that fail at once count too: a
            // mismatch in the first word costs 16.
            verifyWork_ += j + 16;
            return false;
        }
    }
    for (; j < m; ++j) {
        if (at[j] != f[j]) {
            verifyWork_ += j + 8;
            return false;
        }
    }
    verifyWork_ += m + 8;
    return true;
}

std::size_t FragmentSearcher::FindFiltered(const unsigned char* text, std::size_t from,
                                           std::size_t end, CharacterStartTracker* tracker) {
    const std::size_t m = fragment_.size();
    const auto firstByte = static_cast<unsigned char>(fragment_.front());
    const auto otherByte = static_cast<unsigned char>(fragment_[other_]);
    std::size_t i = from;
#if defined(__SSE2__)
    constexpr std::size_t block = 32;
    const __m128i first = _mm_set1_epi8(static_cast<char>(firstByte));
    const __m128i other = _mm_set1_epi8(static_cast<char>(otherByte));
    const __m128i zero = _mm_setzero_si128();
    // Both loads of a block stay inside [from, end).
    while (end - i >= m - 1 + block) {
        // With m = 5 at least 36 bytes remain; other_ is at most 4, so the second pair of loads
        // ends by byte 36, as does verifying the last start, 31.
        const auto* p = reinterpret_cast<const __m128i*>(text + i);
        const auto* q = reinterpret_cast<const __m128i*>(text + i + other_);
        const __m128i a0 = _mm_loadu_si128(p);
        const __m128i a1 = _mm_loadu_si128(p + 1);
        const __m128i b0 = _mm_loadu_si128(q);
        const __m128i b1 = _mm_loadu_si128(q + 1);
        const __m128i hit0 = _mm_and_si128(_mm_cmpeq_epi8(a0, first), _mm_cmpeq_epi8(b0, other));
        const __m128i hit1 = _mm_and_si128(_mm_cmpeq_epi8(a1, first), _mm_cmpeq_epi8(b1, other));
        const __m128i nul = _mm_or_si128(_mm_cmpeq_epi8(a0, zero), _mm_cmpeq_epi8(a1, zero));
        // Bit n stands for a start at i + n.
        std::uint32_t hits = static_cast<std::uint32_t>(_mm_movemask_epi8(hit0)) |
                             static_cast<std::uint32_t>(_mm_movemask_epi8(hit1)) << 16;
        std::uint32_t zeros = 0;
        if (_mm_movemask_epi8(nul) != 0) {
            zeros = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a0, zero))) |
                    static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a1, zero))) << 16;
            // With the first zero byte at bit 5 the mask is 0x1f, which keeps starts 0 to 4. A
            // fragment without a zero byte cannot match across one, so limiting the starts is
            // enough.
            hits &= (zeros & (0u - zeros)) - 1; // only starts before the zero byte
        }
        while (hits != 0) {
            const std::size_t candidate = i + static_cast<std::size_t>(__builtin_ctz(hits));
            if (Matches(text + candidate) && Accepted(candidate, tracker)) {
                covered_ += candidate + m - from;
                return candidate;
            }
            // Clears the lowest bit, so candidates come in rising order, as the tracker needs.
            hits &= hits - 1;
        }
        if (zeros != 0) {
            stoppedAtZero_ = true;
            covered_ += i + block - from;
            return npos;
        }
        i += block;
        // After 1000 positions in all, the switch comes when more than 6096 has been charged.
        // Every start before i has been rejected by then, so the linear search can begin at i with
        // nothing carried over.
        if (OverBudget(i - from)) {
            linear_ = true;
            covered_ += i - from;
            const std::size_t found = FindLinear(text, i, end, tracker);
            return found;
        }
    }
#endif
    // Takes the starts too near the end for a full block, or all of them without SSE2.
    for (; end - i >= m; ++i) {
        if (text[i] == 0) {
            stoppedAtZero_ = true;
            break;
        }
        if (text[i] != firstByte || text[i + other_] != otherByte)
            continue;
        if (Matches(text + i) && Accepted(i, tracker)) {
            covered_ += i + m - from;
            return i;
        }
        if (OverBudget(i - from)) {
            linear_ = true;
            // Start i itself has just been rejected, so it counts as passed and the linear search
            // begins after it.
            covered_ += i + 1 - from;
            return FindLinear(text, i + 1, end, tracker);
        }
    }
    covered_ += i - from;
    return npos;
}

std::size_t FragmentSearcher::FindLinear(const unsigned char* text, std::size_t from,
                                         std::size_t end, CharacterStartTracker* tracker) {
    // Without the trail-byte rule the first occurrence is the answer, and glibc's memmem
    // (linear as well) is faster than the table walk below.
    if (tracker == nullptr)
        return FindWithMemmem(text, from, end);
    return FindWithBorders(text, from, end, tracker);
}

std::size_t FragmentSearcher::FindWithMemmem(const unsigned char* text, std::size_t from,
                                             std::size_t end) {
    // Calls come with from rising, so each byte is looked at for the zero byte only once.
    if (zeroChecked_ < from)
        zeroChecked_ = from;
    // Once a zero byte is found its position is kept: with one at 700 and end at 1000, this call
    // and later ones search only up to 700.
    if (!zeroAhead_ && zeroChecked_ < end) {
        const void* zero = std::memchr(text + zeroChecked_, 0, end - zeroChecked_);
        zeroAhead_ = zero != nullptr;
        zeroChecked_ =
            zeroAhead_ ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - text)
                       : end;
    }
    const std::size_t limit = std::min(end, zeroChecked_);
    const void* found =
        limit - from < fragment_.size()
            ? nullptr
            : sys::FindBytes(text + from, limit - from, fragment_.data(), fragment_.size());
    if (found == nullptr) {
        // A zero byte known from an earlier call but lying at or past this end did not stop this
        // search.
        stoppedAtZero_ = zeroAhead_ && zeroChecked_ < end;
        return npos;
    }
    return static_cast<std::size_t>(static_cast<const unsigned char*>(found) - text);
}

std::size_t FragmentSearcher::FindWithBorders(const unsigned char* text, std::size_t from,
                                              std::size_t end, CharacterStartTracker* tracker) {
    const auto* f = reinterpret_cast<const unsigned char*>(fragment_.data());
    const std::size_t m = fragment_.size();
    // Built on first use and kept for later calls; "abab" gives 0, 0, 1, 2.
    if (border_.empty()) {
        border_.assign(m, 0);
        std::uint32_t k = 0;
        for (std::size_t j = 1; j < m; ++j) {
            while (k > 0 && f[j] != f[k])
                k = border_[k - 1];
            if (f[j] == f[k])
                ++k;
            border_[j] = k;
        }
    }
    // k is the number of leading fragment bytes that match the text just before i.
    std::size_t k = 0;
    for (std::size_t i = from; i < end; ++i) {
        const unsigned char c = text[i];
        if (c == 0) {
            stoppedAtZero_ = true;
            return npos;
        }
        // k is below m here, since a full match lowers it to a proper border, so f[k] stays inside
        // the fragment.
        while (k > 0 && f[k] != c)
            k = border_[k - 1];
        if (f[k] == c)
            ++k;
        if (k == m) {
            const std::size_t candidate = i + 1 - m;
            if (Accepted(candidate, tracker))
                return candidate;
            // Keeps the part that can begin an overlapping match: if "abab" is rejected at 0 in
            // "ababab", k becomes 2 and the one at 2 is still found.
            k = border_[m - 1];
        }
    }
    return npos;
}
