#include "engine/BlockReplace.h"

#include "engine/Matching.h"

BlockReplace::BlockReplace(const std::string& fragment, const std::string& replacement,
                           const std::bitset<256>* leadBytes)
    : replacement_(replacement), fragmentLength_(fragment.size()) {
    if (!CanMatch(fragment)) {
        passThrough_ = true;
        return;
    }
    matcher_.emplace(fragment);
    scan_.emplace(*matcher_, leadBytes);
}

void BlockReplace::Feed(const char* block, std::size_t size, std::string& out) {
    total_ += size;
    if (passThrough_) {
        out.append(block, size);
        rest_ = total_;
        return;
    }
    held_.append(block, size);
    const auto* view = reinterpret_cast<const unsigned char*>(held_.data());
    const std::size_t base = rest_;
    // Each rest is searched as a text of its own, from where the last occurrence ended.
    ForEachOccurrence(*scan_, view, base, total_, fragmentLength_, [&](std::size_t found) {
        out.append(held_, rest_ - base, found - rest_);
        out.append(replacement_);
        rest_ = found + fragmentLength_;
    });
    if (scan_->Ended()) {
        // The zero byte that ends the searchable text and all after it stay as they are.
        out.append(held_, rest_ - base, std::string::npos);
        held_.clear();
        rest_ = total_;
        passThrough_ = true;
        return;
    }
    // Every start before the scan's position has been looked at.
    const std::size_t settled = scan_->Position();
    out.append(held_, rest_ - base, settled - rest_);
    rest_ = settled;
    scan_->Settle(view, base);
    held_.erase(0, rest_ - base);
}

void BlockReplace::Finish(std::string& out) {
    out.append(held_);
    held_.clear();
    rest_ = total_;
}
