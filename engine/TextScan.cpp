#include "engine/TextScan.h"

#include "system/Memory.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
constexpr std::size_t FilterBlock = 32;

// One filter block at i: where its bytes equal the first byte and, probe bytes later, the
// probe byte (each half of the block apart), and where its zero bytes are.
struct FilterBlockCompare {
    __m128i hit0, hit1;   // candidates in the first and the second half
    __m128i zero0, zero1; // zero bytes in each half
};

inline FilterBlockCompare CompareFilterBlock(const unsigned char* view, std::size_t i,
                                             std::size_t probe, __m128i first, __m128i other) {
    const __m128i zero = _mm_setzero_si128();
    const auto* p = reinterpret_cast<const __m128i*>(view + i);
    const auto* q = reinterpret_cast<const __m128i*>(view + i + probe);
    const __m128i a0 = _mm_loadu_si128(p);
    const __m128i a1 = _mm_loadu_si128(p + 1);
    return {
        _mm_and_si128(_mm_cmpeq_epi8(a0, first), _mm_cmpeq_epi8(_mm_loadu_si128(q), other)),
        _mm_and_si128(_mm_cmpeq_epi8(a1, first), _mm_cmpeq_epi8(_mm_loadu_si128(q + 1), other)),
        _mm_cmpeq_epi8(a0, zero),
        _mm_cmpeq_epi8(a1, zero),
    };
}

// The first block start from i on, stepping by whole blocks up to last, whose block holds a
// candidate (first byte and probe byte both in place) or a zero byte; past last when none
// does. Kept apart from the handling of candidates, so that this loop, which sees nearly
// every byte, keeps everything in registers.
std::size_t SkipQuietBlocks(const unsigned char* view, std::size_t i, std::size_t last,
                            std::size_t probe, __m128i first, __m128i other) {
    for (; i <= last; i += FilterBlock) {
        const FilterBlockCompare c = CompareFilterBlock(view, i, probe, first, other);
        const __m128i any =
            _mm_or_si128(_mm_or_si128(c.hit0, c.hit1), _mm_or_si128(c.zero0, c.zero1));
        if (_mm_movemask_epi8(any) != 0) {
            break;
        }
    }
    return i;
}
#endif

} // namespace

CharacterStartTracker::CharacterStartTracker(const std::bitset<256>& leadBytes, std::size_t start)
    : known_(start) {
    for (std::size_t b = 0; b < 256; ++b) {
        isLead_[b] = leadBytes[b];
    }
}

void CharacterStartTracker::Restart(std::size_t start) {
    known_ = start;
    oddRunAtKnown_ = false;
}

bool CharacterStartTracker::StartsCharacter(const unsigned char* text, std::size_t base,
                                            std::size_t position) {
    // Walk back over lead bytes only as far as the last position asked about.
    std::size_t runStart = position;
    while (runStart > known_ && isLead_[text[runStart - 1 - base]]) {
        --runStart;
    }
    bool oddRun = ((position - runStart) & 1) != 0;
    if (runStart == known_) {
        oddRun = oddRun != oddRunAtKnown_;
    }
    known_ = position;
    oddRunAtKnown_ = oddRun;
    return !oddRun;
}

TextScan::TextScan(const FragmentMatcher& matcher, const std::bitset<256>* leadBytes,
                   std::size_t start)
    : matcher_(&matcher), position_(start), zeroCheckedTo_(start) {
    if (leadBytes != nullptr) {
        tracker_.emplace(*leadBytes, start);
    }
}

void TextScan::Settle(const unsigned char* view, std::size_t base) {
    if (tracker_ && tracker_->Known() < position_) {
        tracker_->StartsCharacter(view, base, position_);
    }
}

std::size_t TextScan::Find(const unsigned char* view, std::size_t base, std::size_t end) {
    const std::size_t m = matcher_->Size();
    if (ended_ || end < position_ || end - position_ < m) {
        return npos;
    }
    // The filter directly: for texts dense with occurrences this call is made for each one.
    const std::size_t found =
        strategy_ == Strategy::Filter ? SearchFiltered(view, base, end) : Search(view, base, end);
    if (found == npos && !ended_) {
        position_ = end - (m - 1);
    }
    return found;
}

// Where the searchable text ends, as far as the view reaches: memchr over what has not been
// looked at yet. The vector filter finds the zero byte in its own loads instead (a separate
// memchr pass cost it a third of its speed) and reports it through EndSearchableTextAt.
std::size_t TextScan::SearchableEnd(const unsigned char* view, std::size_t base, std::size_t end) {
    if (zeroAt_ != npos) {
        return std::min(zeroAt_, end);
    }
    const std::size_t from = std::max(zeroCheckedTo_, position_);
    if (from < end) {
        const void* zero = std::memchr(view + (from - base), 0, end - from);
        if (zero != nullptr) {
            zeroAt_ =
                base + static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - view);
            return zeroAt_;
        }
        zeroCheckedTo_ = end;
    }
    return end;
}

// Every start before position has been looked at and none after it can lie in the
// searchable text: the scan is over.
void TextScan::EndSearchableTextAt(std::size_t position) {
    zeroAt_ = position;
    ended_ = true;
}

// Searches [position_, limit) where limit is the view's end, or, once known, the zero byte.
// Ends the scan when the zero byte stopped it.
std::size_t TextScan::SearchUpToZero(const unsigned char* view, std::size_t base, std::size_t end,
                                     Strategist search) {
    const std::size_t limit = SearchableEnd(view, base, end);
    const std::size_t found = limit >= position_ && limit - position_ >= matcher_->Size()
                                  ? (this->*search)(view, base, limit)
                                  : npos;
    if (found == npos && limit < end) {
        EndSearchableTextAt(limit);
    }
    return found;
}

std::size_t TextScan::Search(const unsigned char* view, std::size_t base, std::size_t end) {
    switch (strategy_) {
    case Strategy::Filter:
        return SearchFiltered(view, base, end);
    case Strategy::Memmem:
        return SearchUpToZero(view, base, end, &TextScan::SearchMemmem);
    case Strategy::Borders:
        return SearchUpToZero(view, base, end, &TextScan::SearchBorders);
    }
    return npos;
}

// Hands the rest of the text to the linear search, from start position at on.
std::size_t TextScan::GiveUpFilter(const unsigned char* view, std::size_t base, std::size_t end,
                                   std::size_t at) {
    strategy_ = tracker_ ? Strategy::Borders : Strategy::Memmem;
    position_ = at;
    return Search(view, base, end);
}

std::size_t TextScan::SearchFiltered(const unsigned char* view, std::size_t base, std::size_t end) {
    const std::size_t m = matcher_->Size();
    const std::size_t probe = matcher_->ProbeOffset();
    const unsigned char firstByte = matcher_->FirstByte();
    const unsigned char probeByte = matcher_->ProbeByte();
    const std::size_t from = position_ - base;
    std::size_t stop = end - base;
    std::size_t i = from;
#if defined(__SSE2__)
    constexpr std::size_t block = FilterBlock;
    const __m128i first =
        _mm_load_si128(reinterpret_cast<const __m128i*>(matcher_->FirstByteRepeated()));
    const __m128i other =
        _mm_load_si128(reinterpret_cast<const __m128i*>(matcher_->ProbeByteRepeated()));
    // Both loads of a block stay inside the view. A zero byte already found means a rest
    // right before it: the few starts left go to the loop below.
    const std::size_t vectorStop = zeroAt_ == npos ? stop : from;
    while (vectorStop - i >= m - 1 + block) {
        // Blocks without candidates or zero bytes change nothing but the position, and
        // cannot exhaust the budget: it was not exhausted at the last block checked, and
        // only verifying spends it. The first block is checked, for a budget spent before.
        if (i != from) {
            i = SkipQuietBlocks(view, i, vectorStop - (m - 1 + block), probe, first, other);
            if (vectorStop - i < m - 1 + block) {
                break;
            }
        }
        const FilterBlockCompare c = CompareFilterBlock(view, i, probe, first, other);
        std::uint32_t hits = static_cast<std::uint32_t>(_mm_movemask_epi8(c.hit0)) |
                             static_cast<std::uint32_t>(_mm_movemask_epi8(c.hit1)) << 16;
        std::uint32_t zeros = 0;
        if (_mm_movemask_epi8(_mm_or_si128(c.zero0, c.zero1)) != 0) {
            zeros = static_cast<std::uint32_t>(_mm_movemask_epi8(c.zero0)) |
                    static_cast<std::uint32_t>(_mm_movemask_epi8(c.zero1)) << 16;
            hits &= (zeros & (0u - zeros)) - 1; // only starts before the zero byte
        }
        while (hits != 0) {
            const std::size_t candidate = i + static_cast<std::size_t>(__builtin_ctz(hits));
            if (matcher_->Verify(view + candidate, budget_) &&
                Accepted(view, base, base + candidate)) {
                budget_.Cover(candidate + m - from); // the rest starts after it
                position_ = base + candidate;
                return position_;
            }
            hits &= hits - 1;
        }
        if (zeros != 0) {
            budget_.Cover(i + block - from);
            EndSearchableTextAt(base + i + static_cast<std::size_t>(__builtin_ctz(zeros)));
            return npos;
        }
        i += block;
        if (budget_.Exhausted(i - from)) {
            budget_.Cover(i - from);
            zeroCheckedTo_ = std::max(zeroCheckedTo_, base + i);
            return GiveUpFilter(view, base, end, base + i);
        }
    }
    zeroCheckedTo_ = std::max(zeroCheckedTo_, base + i);
#endif
    // The last few starts, or all of them without vector instructions.
    position_ = base + i;
    const std::size_t limit = SearchableEnd(view, base, end);
    stop = limit - base;
    for (; stop >= i && stop - i >= m; ++i) {
        if (view[i] != firstByte || view[i + probe] != probeByte) {
            continue;
        }
        if (matcher_->Verify(view + i, budget_) && Accepted(view, base, base + i)) {
            budget_.Cover(i + m - from);
            position_ = base + i;
            return position_;
        }
        if (budget_.Exhausted(i - from)) {
            budget_.Cover(i + 1 - from);
            return GiveUpFilter(view, base, end, base + i + 1);
        }
    }
    budget_.Cover(i - from);
    if (limit < end) {
        EndSearchableTextAt(limit);
    }
    return npos;
}

// Without the trail-byte rule the first occurrence is the answer, and glibc's memmem (linear
// as well) is faster than the table walk below.
std::size_t TextScan::SearchMemmem(const unsigned char* view, std::size_t base, std::size_t limit) {
    const std::size_t from = position_ - base;
    const void* found =
        sys::FindBytes(view + from, limit - position_, matcher_->Bytes(), matcher_->Size());
    if (found == nullptr) {
        return npos;
    }
    position_ = base + static_cast<std::size_t>(static_cast<const unsigned char*>(found) - view);
    return position_;
}

std::size_t TextScan::SearchBorders(const unsigned char* view, std::size_t base,
                                    std::size_t limit) {
    const unsigned char* f = matcher_->Bytes();
    const std::size_t m = matcher_->Size();
    std::size_t k = 0;
    for (std::size_t i = position_ - base; i < limit - base; ++i) {
        const unsigned char c = view[i];
        while (k > 0 && f[k] != c) {
            k = matcher_->Border(k - 1);
        }
        if (f[k] == c) {
            ++k;
        }
        if (k == m) {
            const std::size_t candidate = base + i + 1 - m;
            if (Accepted(view, base, candidate)) {
                position_ = candidate;
                return candidate;
            }
            k = matcher_->Border(m - 1);
        }
    }
    return npos;
}
