// The block-by-block replacement against the whole-content one, over texts cut into blocks of
// every kind of length: occurrences and zero bytes on block ends, fragments longer than the
// blocks, replacements shorter, as long and longer, lead-byte runs across block ends, results
// that are empty.
#include "engine/BlockReplace.h"

#include "engine/Checksum.h"
#include "engine/Matching.h"
#include "tests/engine/BlockCuts.h"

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

// Checks the block-wise replacement and its checksum-only counterpart against ReplaceAllFragments,
// which gets the whole text at once. The tests build texts and cuts and pass them to Check, which
// feeds the same blocks to both and compares bytes, length and checksums with the whole-text
// result. That function takes no byte mode as an argument, so SetUp puts the mode into globals and
// Check hands the matching lead bytes to the block classes. The suite runs once in each byte mode.
std::string ReplacedByBlocks(const std::string& text, const std::string& fragment,
                             const std::string& replacement, const std::vector<std::size_t>& cuts,
                             const std::bitset<256>* leads) {
    BlockReplace replace(fragment, replacement, leads);
    std::string out;
    testsupport::FeedInBlocks(text, cuts, [&](const std::string& block) {
        replace.Feed(block.data(), block.size(), out);
    });
    // Feed and Finish write to the same string, so out is complete only after Finish.
    replace.Finish(out);
    return out;
}

class BlockReplaceAgainstWhole : public testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        // The mode and the lead bytes are globals of the whole process; TearDown puts them back so
        // that later tests do not inherit them.
        savedMode_ = DoubleByteMode;
        savedLeads_ = LeadByteSet;
        DoubleByteMode = GetParam().doubleByte;
        // In double-byte mode 0x81 is the one lead byte. In single-byte mode the set is empty and
        // the same byte in the texts is an ordinary character.
        LeadByteSet = GetParam().doubleByte ? std::bitset<256>().set(0x81) : std::bitset<256>();
    }
    void TearDown() override {
        DoubleByteMode = savedMode_;
        LeadByteSet = savedLeads_;
    }

    void Check(const std::string& text, const std::string& fragment, const std::string& replacement,
               const std::vector<std::size_t>& cuts) {
        const std::string expected = ReplaceAllFragments(text, fragment, replacement);
        const std::string got =
            ReplacedByBlocks(text, fragment, replacement, cuts, LeadBytesInForce());
        // The message gives sizes and cuts instead of the texts, which can be 150,000 bytes long.
        // ADD_FAILURE does not end the test, so the checksums are still compared.
        if (got != expected) {
            ADD_FAILURE() << "text of " << text.size() << " bytes, fragment of " << fragment.size()
                          << ", replacement of " << replacement.size() << ", cuts "
                          << testsupport::ShownCuts(cuts) << ": " << got.size()
                          << " bytes, expected " << expected.size();
        }
        // The same walk, checksums only: those of the text and of the result.
        BlockChecksums checksums(fragment, replacement, LeadBytesInForce());
        testsupport::FeedInBlocks(text, cuts, [&](const std::string& block) {
            checksums.Feed(block.data(), block.size());
        });
        const ReplacementChecksums sums = checksums.Finish();
        // This walk yields no text, so its length and checksum are held against the expected
        // result. The first checksum must cover all bytes fed, those behind a zero byte too.
        if (sums.originalCrc != Crc32c(0, text.data(), text.size()) ||
            sums.newLength != expected.size() ||
            sums.newCrc != Crc32c(0, expected.data(), expected.size())) {
            ADD_FAILURE() << "checksums of a text of " << text.size() << " bytes, fragment of "
                          << fragment.size() << ", replacement of " << replacement.size()
                          << ", cuts " << testsupport::ShownCuts(cuts) << ": length "
                          << sums.newLength << ", expected " << expected.size();
        }
    }

    // The fixed seed and a new fixture for each test make a failure repeat on the next run.
    std::mt19937 random_{11};
    bool savedMode_ = false;
    std::bitset<256> savedLeads_;
};

TEST_P(BlockReplaceAgainstWhole, SmallTextsInSmallBlocks) {
    const std::string replacements[] = {"", "x", "yy", "zzzzzzz"};
    for (int round = 0; round < 20000 && !HasFailure(); ++round) {
        // Every third round mixes in zero bytes. The zero is added to a std::string because a
        // plain literal would end at it.
        const std::string text =
            RandomBytes(random_, random_() % 40, round % 3 ? "ab\x81" : "ab\x81"s + '\0');
        const std::string fragment = RandomBytes(random_, 1 + random_() % 6, "ab\x81");
        Check(text, fragment, replacements[round % 4], RandomCuts(random_, text.size(), 5));
    }
}

// Occurrences placed across the ends of 50,000-byte blocks, as a file is read.
TEST_P(BlockReplaceAgainstWhole, OccurrencesAtEveryBlockEnd) {
    constexpr std::size_t block = 50000;
    for (const std::string& fragment : testsupport::SeamFragments()) {
        // shift is how many bytes of the occurrence lie before the block end. For the five-byte
        // fragment, shift 2 starts it at 49,998: two bytes in the first block, three in the next.
        // Shift 0 starts it on the seam, the full length ends it there.
        for (std::size_t shift = 0; shift <= fragment.size(); ++shift) {
            std::string text = RandomBytes(random_, 3 * block, "ab");
            for (std::size_t end = block; end < text.size(); end += block) {
                text.replace(end - shift, fragment.size(), fragment);
            }
            for (const std::string replacement :
                 {"", "Q", "QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ"}) {
                Check(text, fragment, replacement, {block, block, block});
                // A lead byte right before the seam turns the occurrence's start into a
                // trail byte.
                std::string led = text;
                // Works on a copy, as the next replacement needs the text unchanged. Only the
                // second seam gets the lead byte.
                led[2 * block - shift - 1] = '\x81';
                Check(led, fragment, replacement, {block, block, block});
            }
        }
    }
}

// Zero bytes before, inside and after an occurrence, on and off block ends.
TEST_P(BlockReplaceAgainstWhole, ZeroBytesAroundOccurrences) {
    const std::string fragment = "abc";
    // The occurrences start at 2, 7 and 12. A zero at 3 breaks the first, one at 5 directly
    // follows it, and the third lies behind the zero in all twelve cases.
    for (std::size_t zeroAt = 0; zeroAt < 12; ++zeroAt) {
        std::string text = "xxabcxxabcxxabc";
        text[zeroAt] = '\0';
        for (std::size_t first = 0; first <= text.size(); ++first) {
            for (const std::string replacement : {"", "Z", "ZZZZ"}) {
                // With first at 3 the blocks are "xxa", "b" and "cx", so one occurrence spans
                // three blocks.
                Check(text, fragment, replacement, {first, 1, 2});
            }
        }
    }
}

// A fragment longer than the blocks it spans; lead-byte runs cut anywhere.
TEST_P(BlockReplaceAgainstWhole, LongFragmentsAndLeadByteRuns) {
    for (int round = 0; round < 400 && !HasFailure(); ++round) {
        std::string text = RandomBytes(random_, 200 + random_() % 400, "aab\x81");
        // The text has at least 200 bytes, so at least 101 follow this position, enough for a
        // fragment of up to 90.
        const std::size_t at = random_() % (text.size() - 100);
        const std::string fragment = text.substr(at, 1 + random_() % 90);
        if (round % 2 == 0) {
            // Set after the fragment was cut out, so the fragment itself holds no zero byte.
            text[random_() % text.size()] = '\0';
        }
        Check(text, fragment, std::string(random_() % 120, 'r'),
              RandomCuts(random_, text.size(), 40));
    }
    // In double-byte mode the parity of the run decides: after one 0x81 the "a" is a trail byte,
    // after two it stands alone. A scanner has to carry that across a block end.
    for (std::size_t run = 1; run <= 7; ++run) {
        std::string text = "b";
        text += std::string(run, '\x81') + "ab" + std::string(run, '\x81') + "a";
        for (std::size_t first = 0; first <= text.size(); ++first) {
            for (std::size_t second = 0; first + second <= text.size(); ++second) {
                Check(text, "a", "AA", {first, second});
                Check(text,
                      "\x81"
                      "a",
                      "", {first, second});
            }
        }
    }
}

// Every byte is an occurrence: the result is empty, or the replacement repeated.
TEST_P(BlockReplaceAgainstWhole, EmptyResultsAndEmptyFragments) {
    const std::string text(100000, 'a');
    Check(text, "a", "", {50000, 50000});
    // 100,000 is 3 * 33,333 + 1, so one "a" is left over here. The first block of 7 bytes ends one
    // byte into the third occurrence.
    Check(text, "aaa", "", {7, 50000});
    Check(text, "", "x", {50000});
    Check("", "a", "b", {});
    // The s suffix keeps the zero byte in the fragment; as a plain literal it would shrink to "a"
    // and match everywhere.
    Check(text, "a\0"s, "b", {3, 3});
}

INSTANTIATE_TEST_SUITE_P(Modes, BlockReplaceAgainstWhole, testsupport::BothModes(),
                         testsupport::ModeName);

} // namespace
