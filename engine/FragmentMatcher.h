#pragma once

#include "engine/VerifyBudget.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// What the search needs to know about one fragment, worked out once and never changed
// afterwards: the two bytes the vector filter compares, the border table of the linear
// fallback, and the byte-for-byte check of a candidate. It holds no state of any text, so
// one matcher serves any number of scans, on any thread.
class FragmentMatcher {
public:
    // fragment must not be empty; the matcher keeps its own copy.
    explicit FragmentMatcher(std::string_view fragment);

    std::size_t Size() const { return fragment_.size(); }
    const std::string& Fragment() const { return fragment_; }
    const unsigned char* Bytes() const {
        return reinterpret_cast<const unsigned char*>(fragment_.data());
    }

    unsigned char FirstByte() const { return Bytes()[0]; }
    // The filter's second byte: the last one unlike the first, so that runs of one byte
    // value ("aaa...b...aaa") are filtered too; the last byte when all are alike.
    std::size_t ProbeOffset() const { return probeOffset_; }
    unsigned char ProbeByte() const { return Bytes()[probeOffset_]; }

    // The first byte and the probe byte, each repeated 16 times, for vector compares: loading
    // them is cheaper on every search than spreading a byte across a register.
    const unsigned char* FirstByteRepeated() const { return firstRepeated_; }
    const unsigned char* ProbeByteRepeated() const { return probeRepeated_; }

    // The length of the longest proper border (prefix that is also a suffix) of the
    // fragment's first j + 1 bytes.
    std::uint32_t Border(std::size_t j) const { return border_[j]; }

    // Whether the Size() bytes at at equal the fragment; charges the bytes compared.
    bool Verify(const unsigned char* at, VerifyBudget& budget) const;

private:
    std::string fragment_;
    std::size_t probeOffset_;
    std::vector<std::uint32_t> border_;
    alignas(16) unsigned char firstRepeated_[16];
    alignas(16) unsigned char probeRepeated_[16];
};

// Inline: the filter calls it for every candidate.
inline bool FragmentMatcher::Verify(const unsigned char* at, VerifyBudget& budget) const {
    const unsigned char* f = Bytes();
    const std::size_t m = fragment_.size();
    std::size_t j = 0;
    for (; j + 8 <= m; j += 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, at + j, 8);
        std::memcpy(&b, f + j, 8);
        if (a != b) {
            budget.Spend(j + 16);
            return false;
        }
    }
    for (; j < m; ++j) {
        if (at[j] != f[j]) {
            budget.Spend(j + 8);
            return false;
        }
    }
    budget.Spend(m + 8);
    return true;
}
