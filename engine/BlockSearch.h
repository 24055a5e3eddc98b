#pragma once

#include "engine/FragmentMatcher.h"
#include "engine/TextScan.h"

#include <bitset>
#include <cstddef>
#include <optional>
#include <string>

// Looks for the first occurrence of a fragment in a text that arrives block by block, as a
// file is read, searching each block where it lies. Only the last few bytes of a block (fewer
// than the fragment's length) are kept, so that an occurrence across a block end is found;
// the text is never held whole.
class BlockSearch {
public:
    // matcher null: nothing can be found (an empty fragment, or one with a zero byte). With
    // leadBytes, byte types are reckoned from the start of the text. Both must outlive the
    // search.
    BlockSearch(const FragmentMatcher* matcher, const std::bitset<256>* leadBytes);

    // Searches the next size bytes of the text; the block need not outlive the call.
    void Feed(const unsigned char* block, std::size_t size);

    bool Found() const { return found_ != TextScan::npos; }
    // The position of the first occurrence, counted from 0; npos while none is found.
    std::size_t FoundAt() const { return found_; }
    // Whether the rest of the text can change nothing: found, or the searchable text ended.
    bool Settled() const { return !scan_ || Found() || scan_->Ended(); }

private:
    bool Search(const unsigned char* view, std::size_t base, std::size_t size);

    std::optional<TextScan> scan_;
    std::size_t fragmentLength_ = 0;
    std::size_t total_ = 0; // bytes fed so far
    std::string pending_;   // the bytes from the scan's position to total_
    std::string seam_;      // pending_ followed by the head of the next block
    std::size_t found_ = TextScan::npos;
};
