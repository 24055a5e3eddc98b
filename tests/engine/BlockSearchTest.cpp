// The block-by-block search against the step-by-step reference, over texts cut into blocks of
// every kind of length: occurrences and zero bytes on block ends, blocks shorter than the
// fragment, lead-byte runs across block ends.
#include "engine/BlockSearch.h"

#include "tests/engine/BlockCuts.h"
#include "tests/engine/MatchingReference.h"

#include <bitset>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;
using testsupport::Mode;
using testsupport::RandomBytes;
using testsupport::RandomCuts;

namespace {

std::size_t FoundByBlocks(const std::string& fragment, const std::string& text,
                          const std::vector<std::size_t>& cuts, const std::bitset<256>* leads) {
    const bool canMatch = !fragment.empty() && fragment.find('\0') == std::string::npos;
    const FragmentMatcher matcher(canMatch ? fragment : "x");
    BlockSearch search(canMatch ? &matcher : nullptr, leads);
    testsupport::FeedInBlocks(text, cuts, [&search](const std::string& block) {
        search.Feed(reinterpret_cast<const unsigned char*>(block.data()), block.size());
    });
    return search.Found() ? search.FoundAt() + 1 : 0;
}

class BlocksAgainstReference : public testing::TestWithParam<Mode> {
protected:
    std::bitset<256> leads_ = std::bitset<256>().set(0x81);
    const std::bitset<256>* Leads() const { return GetParam().doubleByte ? &leads_ : nullptr; }
    void Check(const std::string& fragment, const std::string& text,
               const std::vector<std::size_t>& cuts) {
        const std::size_t expected =
            ReferenceFindFragment(fragment, text, GetParam().doubleByte, leads_);
        const std::size_t got = FoundByBlocks(fragment, text, cuts, Leads());
        if (got != expected) {
            ADD_FAILURE() << "text of " << text.size() << " bytes, fragment of " << fragment.size()
                          << ", cuts " << testsupport::ShownCuts(cuts) << ": found " << got
                          << ", expected " << expected;
        }
    }
    std::mt19937 random_{7};
};

TEST_P(BlocksAgainstReference, SmallTextsInSmallBlocks) {
    const std::string alphabet = "ab\x81"s + '\0';
    for (int round = 0; round < 20000 && !HasFailure(); ++round) {
        const std::string text =
            RandomBytes(random_, random_() % 40, round % 3 ? "ab\x81" : alphabet);
        const std::string fragment = RandomBytes(random_, 1 + random_() % 6, "ab\x81");
        Check(fragment, text, RandomCuts(random_, text.size(), 4));
    }
}

// Occurrences placed across the ends of 50,000-byte blocks, as a file is read.
TEST_P(BlocksAgainstReference, OccurrencesAcrossReadBlockEnds) {
    constexpr std::size_t block = 50000;
    for (const std::string& fragment : testsupport::SeamFragments()) {
        for (std::size_t shift = 0; shift <= fragment.size(); ++shift) {
            std::string text = RandomBytes(random_, 3 * block, "ab");
            text.replace(2 * block - shift, fragment.size(), fragment);
            Check(fragment, text, {block, block, block});
            // A lead byte right before the seam turns the occurrence's start into a trail byte.
            text[2 * block - shift - 1] = '\x81';
            Check(fragment, text, {block, block, block});
        }
    }
}

// Byte types across a block end: the run of lead bytes before a candidate starts in an
// earlier block.
TEST_P(BlocksAgainstReference, LeadByteRunsCutAnywhere) {
    for (std::size_t run = 1; run <= 7; ++run) {
        // Appended, not "b" + ...: GCC 12 at -O3 sees a false overlap (-Wrestrict) when a
        // literal is put in front of a temporary string.
        std::string text = "b";
        text += std::string(run, '\x81') + "ab" + std::string(run, '\x81') + "a";
        for (const std::string fragment : {"a",
                                           "\x81"
                                           "a",
                                           "ab"}) {
            for (std::size_t first = 0; first <= text.size(); ++first) {
                for (std::size_t second = 0; first + second <= text.size(); ++second) {
                    Check(fragment, text, {first, second});
                }
            }
        }
    }
}

// A fragment longer than the blocks it spans; a zero byte ends the text on a block end.
TEST_P(BlocksAgainstReference, LongFragmentsAndZeroBytesOnBlockEnds) {
    for (int round = 0; round < 400 && !HasFailure(); ++round) {
        std::string text = RandomBytes(random_, 200 + random_() % 400, "aab\x81");
        const std::size_t at = random_() % (text.size() - 100);
        const std::string fragment = text.substr(at, 1 + random_() % 90);
        std::vector<std::size_t> cuts;
        for (std::size_t sum = 0; sum < text.size();) {
            cuts.push_back(1 + random_() % 40);
            sum += cuts.back();
        }
        if (round % 2 == 0) {
            text[std::min(text.size() - 1, cuts[0] + cuts[1] - round % 3)] = '\0';
        }
        Check(fragment, text, cuts);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, BlocksAgainstReference, testsupport::BothModes(),
                         testsupport::ModeName);

TEST(BlockSearch, WithoutAMatcherFindsNothing) {
    BlockSearch search(nullptr, nullptr);
    search.Feed(reinterpret_cast<const unsigned char*>("abc"), 3);
    EXPECT_FALSE(search.Found());
    EXPECT_TRUE(search.Settled());
}

} // namespace
