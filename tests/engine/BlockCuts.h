#pragma once

// Pieces of the tests that feed a text to a block-by-block scanner cut into blocks: the two
// byte modes, random texts and cuts, and the feeding itself.

#include <algorithm>
#include <cstddef>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

struct Mode {
    const char* name;
    bool doubleByte;
};

inline void PrintTo(const Mode& mode, std::ostream* out) {
    *out << mode.name;
}

inline auto BothModes() {
    return testing::Values(Mode{"SingleByte", false}, Mode{"DoubleByte", true});
}

inline std::string ModeName(const testing::TestParamInfo<Mode>& info) {
    return info.param.name;
}

inline std::string RandomBytes(std::mt19937& random, std::size_t length,
                               const std::string& alphabet) {
    std::string s(length, '\0');
    for (char& c : s) {
        c = alphabet[random() % alphabet.size()];
    }
    return s;
}

// Block lengths from 0 to most, empty blocks too, that cover size bytes.
inline std::vector<std::size_t> RandomCuts(std::mt19937& random, std::size_t size,
                                           std::size_t most) {
    std::vector<std::size_t> cuts;
    for (std::size_t sum = 0; sum < size;) {
        cuts.push_back(random() % (most + 1));
        sum += cuts.back();
    }
    return cuts;
}

// The fragments the tests place across block ends: a lead byte inside, one of 31 bytes, a
// lead byte first.
inline std::vector<std::string> SeamFragments() {
    return {"ab\x81"
            "ab",
            std::string(30, 'a') + "b",
            "\x81"
            "a"};
}

inline std::string ShownCuts(const std::vector<std::size_t>& cuts) {
    std::string shown;
    for (const std::size_t cut : cuts) {
        shown += std::to_string(cut) + " ";
    }
    return shown;
}

// Hands text to feed(block) in blocks of the cuts' lengths, the rest in a last block. Each
// block is copied on its own, as a reader's buffer holds it: no byte beyond it is there.
template <class Feed>
void FeedInBlocks(const std::string& text, const std::vector<std::size_t>& cuts, Feed feed) {
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        cut = std::min(cut, text.size() - from);
        feed(text.substr(from, cut));
        from += cut;
    }
    feed(text.substr(from));
}

} // namespace testsupport
