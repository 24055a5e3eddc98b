#pragma once

#include "engine/FragmentMatcher.h"
#include "engine/Matching.h"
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
    void Feed(const char* block, std::size_t size, std::string& out) {
        Walk(
            block, size, [&](const char* bytes, std::size_t n) { out.append(bytes, n); },
            [&] { out.append(replacement_); });
    }
    // The text has ended: appends the rest of the result.
    void Finish(std::string& out) {
        FinishWalk([&](const char* bytes, std::size_t n) { out.append(bytes, n); });
    }

    // The same walk without a result: keep (bytes, n) for each stretch of the text that stays,
    // put () for each occurrence, which the replacement takes the place of, in the result's
    // order.
    template <class Keep, class Put>
    void Walk(const char* block, std::size_t size, Keep&& keep, Put&& put);
    template <class Keep> void FinishWalk(Keep&& keep) {
        keep(held_.data(), held_.size());
        held_.clear();
        rest_ = total_;
    }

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

template <class Keep, class Put>
void BlockReplace::Walk(const char* block, std::size_t size, Keep&& keep, Put&& put) {
    total_ += size;
    if (passThrough_) {
        keep(block, size);
        rest_ = total_;
        return;
    }
    held_.append(block, size);
    const auto* view = reinterpret_cast<const unsigned char*>(held_.data());
    const std::size_t base = rest_;
    // Each rest is searched as a text of its own, from where the last occurrence ended.
    ForEachOccurrence(*scan_, view, base, total_, fragmentLength_, [&](std::size_t found) {
        keep(held_.data() + (rest_ - base), found - rest_);
        put();
        rest_ = found + fragmentLength_;
    });
    if (scan_->Ended()) {
        // The zero byte that ends the searchable text and all after it stay as they are.
        keep(held_.data() + (rest_ - base), held_.size() - (rest_ - base));
        held_.clear();
        rest_ = total_;
        passThrough_ = true;
        return;
    }
    // Every start before the scan's position has been looked at.
    const std::size_t settled = scan_->Position();
    keep(held_.data() + (rest_ - base), settled - rest_);
    rest_ = settled;
    scan_->Settle(view, base);
    held_.erase(0, rest_ - base);
}

// The checksums of a text that arrives block by block and of what replacing its occurrences
// makes of it, as ChecksumOriginalAndReplaced (engine/Matching.h) gives them for the whole
// text: each byte is checksummed once, and no result is made.
class BlockChecksums {
public:
    BlockChecksums(const std::string& fragment, const std::string& replacement,
                   const std::bitset<256>* leadBytes);
    void Feed(const char* block, std::size_t size);
    ReplacementChecksums Finish();

private:
    void Keep(const char* bytes, std::size_t size);
    void Put();

    BlockReplace walk_;
    std::string fragment_;
    std::string replacement_;
    ReplacementChecksums sums_;
    std::uint32_t difference_ = 0; // of the new content's checksum from the original's
};
