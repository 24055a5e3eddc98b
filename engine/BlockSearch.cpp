#include "engine/BlockSearch.h"

#include <algorithm>

BlockSearch::BlockSearch(const FragmentMatcher* matcher, const std::bitset<256>* leadBytes) {
    if (matcher != nullptr) {
        scan_.emplace(*matcher, leadBytes);
        fragmentLength_ = matcher->Size();
    }
}

// Searches the view and leaves the byte types settled up to the scan's new position.
// Returns whether the search is over.
bool BlockSearch::Search(const unsigned char* view, std::size_t base, std::size_t size) {
    found_ = scan_->Find(view, base, base + size);
    if (Settled()) {
        return true;
    }
    scan_->Settle(view, base);
    return false;
}

void BlockSearch::Feed(const unsigned char* block, std::size_t size) {
    const std::size_t base = total_;
    total_ += size;
    if (Settled() || size == 0) {
        return;
    }
    if (!pending_.empty()) {
        // The starts left in the pending bytes need at most fragment length - 1 more bytes.
        const std::size_t seamBase = base - pending_.size();
        const std::size_t head = std::min(size, fragmentLength_ - 1);
        seam_.assign(pending_);
        seam_.append(reinterpret_cast<const char*>(block), head);
        const auto* seam = reinterpret_cast<const unsigned char*>(seam_.data());
        if (Search(seam, seamBase, seam_.size())) {
            return;
        }
        if (scan_->Position() < base) {
            // The block was too short to rule out the pending starts: it joins them.
            pending_.assign(seam_, scan_->Position() - seamBase);
            return;
        }
    }
    if (Search(block, base, size)) {
        return;
    }
    const std::size_t keep = total_ - scan_->Position();
    pending_.assign(reinterpret_cast<const char*>(block) + (size - keep), keep);
}
