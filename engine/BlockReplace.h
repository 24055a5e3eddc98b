#pragma once

#include "engine/FragmentMatcher.h"
#include "engine/TextScan.h"

#include <bitset>
#include <cstddef>
#include <optional>
#include <string>

// Replaces every occurrence of a fragment in a text that arrives block by block: the result,
// byte for byte, is that of ReplaceAllFragments over the whole text (engine/Matching.h). Only
// the bytes that could still begin an occurrence, fewer than the fragment's length, are held
// from one block to the next.
class BlockReplace {
public:
    // With leadBytes, byte types are reckoned as ReplaceAllFragments reckons them; it must
    // outlive the replacement.
    BlockReplace(const std::string& fragment, const std::string& replacement,
                 const std::bitset<256>* leadBytes);
    BlockReplace(const BlockReplace&) = delete;
    BlockReplace& operator=(const BlockReplace&) = delete;

    // Replaces in the next size bytes of the text; appends to out what is settled of the result.
    void Feed(const char* block, std::size_t size, std::string& out);
    // The text has ended: appends the rest of the result.
    void Finish(std::string& out);

private:
    std::optional<FragmentMatcher> matcher_;
    std::optional<TextScan> scan_;
    std::string replacement_;
    std::size_t fragmentLength_ = 0;
    std::size_t rest_ = 0;     // the first byte of the text not yet in the result
    std::size_t total_ = 0;    // bytes fed so far
    std::string held_;         // the bytes from rest_ to total_
    bool passThrough_ = false; // nothing can be found any more
};
