#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Tells whether a byte of a text begins a character when every lead byte pairs with the
// byte after it. Byte types are reckoned from the last restart; positions must be asked
// in increasing order, which keeps the work linear in the text's length.
class CharacterStartTracker {
public:
    CharacterStartTracker(const unsigned char* text, const std::bitset<256>& leadBytes);

    void Restart(std::size_t start);
    bool StartsCharacter(std::size_t position);

private:
    const unsigned char* text_;
    bool isLead_[256];
    std::size_t known_ = 0;      // the run of lead bytes before this position is known
    bool oddRunAtKnown_ = false; // and this is its parity
};

// Finds occurrences of one fragment in linear time: a vector filter on the first byte and
// the last byte unlike it, with a verify step; once verifying costs more than scanning, glibc
// memmem, or under the trail-byte rule Knuth-Morris-Pratt, which goes on past rejected ones.
class FragmentSearcher {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // fragment must not be empty and must outlive the searcher.
    explicit FragmentSearcher(std::string_view fragment);

    // The leftmost occurrence that starts at or after from, ends at or before end, lies
    // before the first zero byte at or after from, and (given a tracker) starts a character.
    // Calls on one text must come with from not below the previous result.
    std::size_t Find(const unsigned char* text, std::size_t from, std::size_t end,
                     CharacterStartTracker* tracker);

    // Whether the last Find ended at a zero byte rather than at its end.
    bool StoppedAtZero() const { return stoppedAtZero_; }

private:
    std::size_t FindFiltered(const unsigned char* text, std::size_t from, std::size_t end,
                             CharacterStartTracker* tracker);
    std::size_t FindLinear(const unsigned char* text, std::size_t from, std::size_t end,
                           CharacterStartTracker* tracker);
    std::size_t FindWithMemmem(const unsigned char* text, std::size_t from, std::size_t end);
    std::size_t FindWithBorders(const unsigned char* text, std::size_t from, std::size_t end,
                                CharacterStartTracker* tracker);
    bool Matches(const unsigned char* at);
    bool Accepted(std::size_t position, CharacterStartTracker* tracker) {
        return tracker == nullptr || tracker->StartsCharacter(position);
    }
    bool OverBudget(std::size_t scannedNow) const {
        return verifyWork_ > 2 * (covered_ + scannedNow) + 4096;
    }

    std::string_view fragment_;
    std::size_t other_;                 // offset of the second byte the filter compares
    std::vector<std::uint32_t> border_; // border_[j]: longest proper border of fragment[0..j]
    bool linear_ = false;
    bool stoppedAtZero_ = false;
    std::size_t zeroChecked_ = 0; // no zero byte from the first call's start up to here
    bool zeroAhead_ = false;      // and here stands one
    std::size_t covered_ = 0;     // positions passed by earlier calls
    std::size_t verifyWork_ = 0;  // bytes compared while verifying candidates
};
