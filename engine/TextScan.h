#pragma once

#include "engine/FragmentMatcher.h"
#include "engine/VerifyBudget.h"

#include <bitset>
#include <cstddef>
#include <optional>

// Tells whether a byte of a text begins a character when every lead byte pairs with the
// byte after it. Byte types are reckoned from the last restart; positions must be asked in
// increasing order, which keeps the work linear in the text's length.
class CharacterStartTracker {
public:
    CharacterStartTracker(const std::bitset<256>& leadBytes, std::size_t start);

    void Restart(std::size_t start);
    // text[0] is the byte at position base; every byte from the last position asked (or the
    // restart) up to position lies in text.
    bool StartsCharacter(const unsigned char* text, std::size_t base, std::size_t position);
    // The last position asked, or the restart: the bytes before it are no longer needed.
    std::size_t Known() const { return known_; }

private:
    bool isLead_[256];
    std::size_t known_;          // the run of lead bytes before this position is known
    bool oddRunAtKnown_ = false; // and this is its parity
};

// One forward pass over one text for the occurrences of one fragment. The text may be shown
// whole or piece by piece (a view is any stretch of it, placed by its position in the text);
// the scan keeps its place, its verify budget, its strategy and what it knows of the zero
// byte and of byte types from one view to the next.
class TextScan {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // Filter: the vector filter on two bytes with a verify step. Once verifying costs more than
    // scanning, a linear search takes over for the rest of the text: glibc's Memmem, or
    // Borders (Knuth-Morris-Pratt), which goes on past candidates on trail bytes.
    enum class Strategy { Filter, Memmem, Borders };

    // Scans from position start on. With leadBytes, occurrences that begin on a trail byte,
    // byte types reckoned from start, are passed over. The matcher must outlive the scan.
    TextScan(const FragmentMatcher& matcher, const std::bitset<256>* leadBytes,
             std::size_t start = 0);

    // The leftmost occurrence that starts at or after Position() and ends at or before end,
    // in the searchable text; npos when there is none (yet). view[0] is the byte at position
    // base, and the view runs to end; it must hold every byte from Position() on, and in
    // double-byte mode from the tracker's last position on (Settle moves that up).
    // Position() then stands at the occurrence, or at the first start not yet looked at.
    std::size_t Find(const unsigned char* view, std::size_t base, std::size_t end);

    // The first start position not yet ruled out.
    std::size_t Position() const { return position_; }
    // Whether a zero byte has ended the searchable text: nothing more can be found.
    bool Ended() const { return ended_; }
    // Goes on after an occurrence as with a text of its own that starts at at: byte types
    // are reckoned from there.
    void RestartAt(std::size_t at) {
        position_ = at;
        if (tracker_) {
            tracker_->Restart(at);
        }
    }
    // Carries the byte types up to Position(), so that a later view may start there. view is
    // as for Find and holds the bytes from the tracker's last position to Position().
    void Settle(const unsigned char* view, std::size_t base);

    Strategy CurrentStrategy() const { return strategy_; }

private:
    using Strategist = std::size_t (TextScan::*)(const unsigned char*, std::size_t, std::size_t);
    std::size_t SearchableEnd(const unsigned char* view, std::size_t base, std::size_t end);
    void EndSearchableTextAt(std::size_t position);
    std::size_t Search(const unsigned char* view, std::size_t base, std::size_t end);
    std::size_t SearchUpToZero(const unsigned char* view, std::size_t base, std::size_t end,
                               Strategist search);
    std::size_t SearchFiltered(const unsigned char* view, std::size_t base, std::size_t end);
    std::size_t SearchMemmem(const unsigned char* view, std::size_t base, std::size_t limit);
    std::size_t SearchBorders(const unsigned char* view, std::size_t base, std::size_t limit);
    std::size_t GiveUpFilter(const unsigned char* view, std::size_t base, std::size_t end,
                             std::size_t at);
    bool Accepted(const unsigned char* view, std::size_t base, std::size_t position) {
        return !tracker_ || tracker_->StartsCharacter(view, base, position);
    }

    const FragmentMatcher* matcher_; // a pointer, so that a scan can be handed on
    std::optional<CharacterStartTracker> tracker_;
    Strategy strategy_ = Strategy::Filter;
    VerifyBudget budget_;
    std::size_t position_;
    bool ended_ = false;
    // What is known of the zero byte that ends the searchable text: none lies before
    // zeroCheckedTo_, and once found it stands at zeroAt_.
    std::size_t zeroCheckedTo_;
    std::size_t zeroAt_ = npos;
};
