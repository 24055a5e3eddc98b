#include "engine/BlockReplace.h"

#include "engine/Checksum.h"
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

BlockChecksums::BlockChecksums(const std::string& fragment, const std::string& replacement,
                               const std::bitset<256>* leadBytes)
    : walk_(fragment, replacement, leadBytes), fragment_(fragment), replacement_(replacement) {}

void BlockChecksums::Keep(const char* bytes, std::size_t size) {
    sums_.originalCrc = Crc32c(sums_.originalCrc, bytes, size);
    difference_ = Crc32cShift(difference_, size);
    sums_.newLength += size;
}

void BlockChecksums::Put() {
    const std::uint32_t replaced =
        Crc32c(sums_.originalCrc ^ difference_, replacement_.data(), replacement_.size());
    sums_.originalCrc = Crc32c(sums_.originalCrc, fragment_.data(), fragment_.size());
    difference_ = sums_.originalCrc ^ replaced;
    sums_.newLength += replacement_.size();
}

void BlockChecksums::Feed(const char* block, std::size_t size) {
    walk_.Walk(
        block, size, [this](const char* bytes, std::size_t n) { Keep(bytes, n); },
        [this] { Put(); });
}

ReplacementChecksums BlockChecksums::Finish() {
    walk_.FinishWalk([this](const char* bytes, std::size_t n) { Keep(bytes, n); });
    ReplacementChecksums sums = sums_;
    sums.newCrc = sums.originalCrc ^ difference_;
    return sums;
}
