/*
 * Checks FindFragment and ReplaceAllFragments first against fixed tables of edge cases, then
 * against a slow reference on random and deliberately awkward inputs. Positions count from 1, and
 * 0 means no match. The mode and the lead-byte set are globals that the matching code reads, so a
 * test that depends on them holds a DoubleByteScope while it runs. The table rows and reference
 * comparisons also pass through ExpectChecksumOfResult, which ties the checksums and the chunked
 * writer to the same result. Other tests cover how a codeset name is turned into the mode and the
 * set.
 */
#include "engine/Matching.h"

#include "engine/Checksum.h"
#include "engine/ChunkedOverwrite.h"
#include "engine/WholeFile.h"
#include "system/Locale.h"
#include "tests/engine/MatchingReference.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Sets the two start-up values for one test and puts the previous ones back.
class DoubleByteScope {
public:
    // The initialisers copy the old values before the body overwrites the globals, so the
    // destructor has the state from before this scope. Nested scopes unwind in reverse order for
    // the same reason.
    DoubleByteScope(bool on, const std::bitset<256>& leadBytes)
        : savedMode_(DoubleByteMode), savedSet_(LeadByteSet) {
        DoubleByteMode = on;
        LeadByteSet = leadBytes;
    }
    // Runs also when an ASSERT leaves the test body early, so a failing test does not pass its
    // mode on to the next one.
    ~DoubleByteScope() {
        DoubleByteMode = savedMode_;
        LeadByteSet = savedSet_;
    }

private:
    bool savedMode_;
    std::bitset<256> savedSet_;
};

// Taking unsigned char keeps each index within 0 to 255, which set() requires; a plain char
// holding 0x81 could be negative. An empty list gives an empty set.
std::bitset<256> LeadBytes(std::initializer_list<unsigned char> bytes) {
    std::bitset<256> set;
    for (const unsigned char b : bytes) {
        set.set(b);
    }
    return set;
}

// The length and checksums the journal is given must be those of the content and the result,
// and the writer, handed the result from the content and the occurrences found, in chunks
// as it writes them, must get exactly the result.
void ExpectChecksumOfResult(const std::string& content, const std::string& fragment,
                            const std::string& replacement, const std::string& result) {
    std::vector<std::size_t> found;
    // A non-empty fragment occurs at most content.size() times without overlap, so a limit one
    // above that never causes the positions to be dropped. It also stays above zero for empty
    // content.
    const ReplacementChecksums sums =
        ChecksumOriginalAndReplaced(content, fragment, replacement, &found, content.size() + 1);
    EXPECT_EQ(sums.originalCrc, Crc32c(0, content.data(), content.size()));
    EXPECT_EQ(sums.newLength, result.size());
    EXPECT_EQ(sums.newCrc, Crc32c(0, result.data(), result.size()));
    // The positions are left empty when there are too many to keep, so the source below could not
    // be built from them. The ASSERT ends only this helper; the calling test goes on.
    ASSERT_TRUE(sums.allFound);
    ReplacedOriginal source(content, found, fragment.size(), replacement);
    std::string written;
    for (std::string_view pending; !(pending = source.Pending()).empty();) {
        // A view shorter than WriteChunkSize is allowed only as the last one, when it completes
        // the result. An early short view would make the writer issue a short chunk in the middle
        // of the file.
        ASSERT_TRUE(pending.size() >= WriteChunkSize ||
                    written.size() + pending.size() == result.size())
            << "a chunk of " << pending.size() << " bytes before the end";
        // A view may be longer than a chunk; only one chunk is taken from it, and the next round
        // asks for the remainder again.
        const std::size_t chunk = std::min(WriteChunkSize, pending.size());
        written.append(pending.substr(0, chunk));
        source.Consume(chunk);
    }
    EXPECT_EQ(written.size(), result.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on failure, and some
    // contents here are a megabyte long.
    EXPECT_TRUE(written == result) << "the writer was handed other bytes than the result";
}

// Makes zero and non-ASCII bytes visible in failure messages. The cast to unsigned char matters: a
// negative char would be widened to ffffff81 instead of 81 and then cut off by the buffer.
std::string Hex(const std::string& s) {
    std::string out;
    // Two hex digits, a space and the terminating zero.
    char digits[4];
    for (const char c : s) {
        std::snprintf(digits, sizeof digits, "%02x ", static_cast<unsigned char>(c));
        out += digits;
    }
    return out.empty() ? "(empty)" : out;
}

struct TableRow {
    std::string content;
    std::string fragment;
    std::string replacement;
    // Counted from 1; 0 means the fragment does not occur.
    std::size_t position;
    std::string replaced;
};

class MatchingTable : public testing::TestWithParam<TableRow> {};

TEST_P(MatchingTable, GivesBothResults) {
    // The expected values hold for single-byte matching only, so the mode is fixed here whatever
    // the globals held before.
    const DoubleByteScope singleByte(false, {});
    const TableRow& row = GetParam();
    EXPECT_EQ(FindFragment(row.fragment, row.content), row.position);
    EXPECT_EQ(Hex(ReplaceAllFragments(row.content, row.fragment, row.replacement)),
              Hex(row.replaced));
    ExpectChecksumOfResult(row.content, row.fragment, row.replacement, row.replaced);
}

// The rows pin down that the search resumes behind each occurrence ("aaa" with "aa" to "b" gives
// "ba"), that a replacement is not searched again ("ab" with "a" to "aa" gives "aab"), and that an
// empty fragment matches nothing. Bytes from the first zero byte on are kept but not searched: in
// "ab\0ab" only the first b changes.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, MatchingTable,
    testing::Values(TableRow{"aXbXc", "X", "YY", 2, "aYYbYYc"},
                    TableRow{"aaaa", "aa", "b", 1, "bb"}, TableRow{"aaa", "aa", "b", 1, "ba"},
                    TableRow{"ababa", "aba", "X", 1, "Xba"}, TableRow{"ab", "a", "aa", 1, "aab"},
                    TableRow{"Abc", "a", "x", 0, "Abc"}, TableRow{"abc", "", "Z", 0, "abc"},
                    TableRow{"", "a", "b", 0, ""}, TableRow{"abc", "abc", "", 1, ""},
                    TableRow{"abcX", "X", "", 4, "abc"}, TableRow{"ab", "abc", "x", 0, "ab"},
                    TableRow{"ab\0ab"s, "b", "c", 2, "ac\0ab"s},
                    TableRow{"\0ab"s, "a", "c", 0, "\0ab"s},
                    // The zero byte ends the text even mid-fragment.
                    TableRow{"ab\0cab"s, "b\0c"s, "x", 0, "ab\0cab"s},
                    TableRow{"xab\0"s, "ab", "", 2, "x\0"s}));

struct DoubleByteRow {
    bool mode;
    std::size_t position;
    std::string replaced;
};

class DoubleByteExample : public testing::TestWithParam<DoubleByteRow> {};

// The bytes are 81 41 41 42. With the mode on, 0x81 takes the first A as its trail byte, so the
// match is at position 3; with it off, the A at position 2 already counts.
TEST_P(DoubleByteExample, PassesOverOccurrencesOnTrailBytes) {
    const DoubleByteScope scope(GetParam().mode, LeadBytes({0x81}));
    // The literal is split because A and B are hex digits and would otherwise be read as part of
    // the \x81 escape.
    const std::string content = "\x81"
                                "AAB";
    EXPECT_EQ(FindFragment("A", content), GetParam().position);
    EXPECT_EQ(Hex(ReplaceAllFragments(content, "A", "x")), Hex(GetParam().replaced));
}

INSTANTIATE_TEST_SUITE_P(ModeOnAndOff, DoubleByteExample,
                         testing::Values(DoubleByteRow{true, 3,
                                                       "\x81"
                                                       "AxB"},
                                         DoubleByteRow{false, 2,
                                                       "\x81"
                                                       "xxB"}));

TEST(DoubleByteRest, ReckonsByteTypesFromTheStartOfEachRest) {
    const DoubleByteScope scope(true, LeadBytes({0x81}));
    // Within the whole content the second 0x81 is a trail byte; within the rest that
    // follows the first occurrence it is the first byte.
    EXPECT_EQ(FindFragment("\x81", "\x81\x81"), 1u);
    // The first 0x81 is replaced, and the search starts afresh on the remaining single byte, which
    // now counts as a first byte and is replaced too.
    EXPECT_EQ(ReplaceAllFragments("\x81\x81", "\x81", "-"), "--");
    // X is the trail byte of 0x81, so XY starts in the middle of a character and the content comes
    // back unchanged.
    EXPECT_EQ(ReplaceAllFragments("\x81XYA", "XY", "-"), "\x81XYA");
    EXPECT_EQ(ReplaceAllFragments("XY\x81"
                                  "AA",
                                  "A", "z"),
              "XY\x81"
              "Az");
}

// Almost 200,000 places hold the fragment's bytes and all must be rejected. A search that walked
// back through the run of lead bytes from each of them would take time quadratic in its length.
TEST(DoubleByteRest, ContentFullOfLeadBytes) {
    const DoubleByteScope scope(true, LeadBytes({0x81, 0x82}));
    std::string content = "\x82";
    for (int i = 0; i < 200000; ++i) {
        content += "\x81\x82";
    }
    content += "\x81"
               "A";
    const std::string fragment = "\x81\x82\x81\x82";
    // Every occurrence follows an odd run of lead bytes, so each starts on a trail byte.
    EXPECT_EQ(FindFragment(fragment, content), 0u);
    EXPECT_EQ(ReplaceAllFragments(content, fragment, "x"), content);
    // The A follows 400,002 lead bytes, an even number that pairs up completely, so it begins a
    // character. It is the last byte, hence its position equals the size.
    EXPECT_EQ(FindFragment("A", content), content.size());
}

struct CodesetRow {
    std::string codeset;
    // Empty for a codeset that is not to be matched in double-byte mode. The comparison is exact,
    // so the order of the ranges counts.
    std::vector<sys::ByteRange> ranges;
};

class LeadByteRangeTable : public testing::TestWithParam<CodesetRow> {};

TEST_P(LeadByteRangeTable, KnowsTheDoubleByteCodePages) {
    EXPECT_EQ(sys::LeadByteRanges(GetParam().codeset), GetParam().ranges);
}

// Both ends of a range belong to it: 0x81 to 0x9F is 31 bytes and 0xE0 to 0xFC is 29, the sum that
// the SHIFT_JIS set-up row expects.
const std::vector<sys::ByteRange> japanese = {{0x81, 0x9F}, {0xE0, 0xFC}};
const std::vector<sys::ByteRange> wide = {{0x81, 0xFE}};

// Names are expected to match whatever their case, and several spellings of one code page give the
// same ranges. UTF-8 and EUC-JP use several bytes for a character and still give none, as does an
// empty name.
INSTANTIATE_TEST_SUITE_P(
    Codesets, LeadByteRangeTable,
    testing::Values(CodesetRow{"Shift_JIS", japanese}, CodesetRow{"SHIFT-JIS", japanese},
                    CodesetRow{"sjis", japanese}, CodesetRow{"CP932", japanese},
                    CodesetRow{"windows-31j", japanese}, CodesetRow{"GBK", wide},
                    CodesetRow{"gb2312", wide}, CodesetRow{"CP936", wide},
                    CodesetRow{"GB18030", wide}, CodesetRow{"Big5", wide},
                    CodesetRow{"BIG5-HKSCS", wide}, CodesetRow{"cp950", wide},
                    CodesetRow{"EUC-KR", wide}, CodesetRow{"euc_kr", wide},
                    CodesetRow{"CP949", wide}, CodesetRow{"UHC", wide}, CodesetRow{"UTF-8", {}},
                    CodesetRow{"ISO-8859-1", {}}, CodesetRow{"ISO-8859-15", {}},
                    CodesetRow{"CP1252", {}}, CodesetRow{"ANSI_X3.4-1968", {}},
                    CodesetRow{"EUC-JP", {}}, CodesetRow{"", {}}));

struct SetUpRow {
    std::string codeset;
    bool mode;
    std::size_t leadBytes;
    // Read only when mode is true.
    unsigned char firstLead;
};

class SetUpFromCodeset : public testing::TestWithParam<SetUpRow> {};

TEST_P(SetUpFromCodeset, FillsTheLeadByteSet) {
    // Starts from the opposite mode and a set holding 0x20, which is in none of the expected
    // ranges. A set-up that left the mode alone or merely added to the set would then fail.
    const DoubleByteScope scope(!GetParam().mode, LeadBytes({0x20}));
    SetUpDoubleByteMode(GetParam().codeset);
    EXPECT_EQ(DoubleByteMode, GetParam().mode);
    EXPECT_EQ(LeadByteSet.count(), GetParam().leadBytes);
    // Without lead bytes firstLead is 0, and the index firstLead - 1 would lie outside the set.
    // With 0x81 the pair of checks shows that the range begins exactly there and not at 0x80.
    if (GetParam().mode) {
        EXPECT_TRUE(LeadByteSet[GetParam().firstLead]);
        EXPECT_FALSE(LeadByteSet[GetParam().firstLead - 1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Codesets, SetUpFromCodeset,
                         testing::Values(SetUpRow{"SHIFT_JIS", true, 31 + 29, 0x81},
                                         SetUpRow{"GBK", true, 126, 0x81},
                                         SetUpRow{"UTF-8", false, 0, 0},
                                         SetUpRow{"ISO-8859-1", false, 0, 0}));

TEST(SetUpDoubleByteMode, IsOffForTheStandardLocale) {
    // Begins with the mode on and a filled set, so the call has to clear both for the test to
    // pass.
    const DoubleByteScope scope(true, LeadBytes({0x81}));
    SetUpDoubleByteMode(); // tests run in the "C" locale
    EXPECT_FALSE(DoubleByteMode);
    EXPECT_TRUE(LeadByteSet.none());
}

// The alphabet must not be empty, since its size is the divisor. Each byte uses one draw, so a
// changed length shifts all later inputs of the same test.
std::string RandomBytes(std::mt19937& random, std::size_t length, const std::string& alphabet) {
    std::string s(length, '\0');
    for (char& c : s) {
        c = alphabet[random() % alphabet.size()];
    }
    return s;
}

// Long inputs are shown around the first byte where the two results part.
std::string Shown(const std::string& s, std::size_t around) {
    if (s.size() <= 200) {
        return Hex(s);
    }
    // The subtraction is unsigned and would wrap for a difference within the first 40 bytes. For
    // around = 100 the excerpt covers bytes 60 to 139.
    const std::size_t from = around < 40 ? 0 : around - 40;
    return std::to_string(s.size()) + " bytes, from " + std::to_string(from) + ": " +
           Hex(s.substr(from, 80));
}

// Hands the reference the current globals, which the fast functions read by themselves, so both
// sides work under the mode the caller has set.
void ExpectSameAsReference(const std::string& content, const std::string& fragment,
                           const std::string& replacement) {
    const std::size_t expectedPosition =
        ReferenceFindFragment(fragment, content, DoubleByteMode, LeadByteSet);
    const std::string expectedResult =
        ReferenceReplaceAllFragments(content, fragment, replacement, DoubleByteMode, LeadByteSet);
    const std::size_t position = FindFragment(fragment, content);
    const std::string result = ReplaceAllFragments(content, fragment, replacement);
    // Given the reference's result rather than the fast one, so the checksums and the chunked
    // writer are judged independently of ReplaceAllFragments.
    ExpectChecksumOfResult(content, fragment, replacement, expectedResult);
    if (position != expectedPosition || result != expectedResult) {
        // The form of mismatch with two end iterators stops at the end of the shorter string, so
        // when one result is a prefix of the other, the parting is the shorter length.
        const std::size_t parting =
            static_cast<std::size_t>(std::mismatch(result.begin(), result.end(),
                                                   expectedResult.begin(), expectedResult.end())
                                         .first -
                                     result.begin());
        // When the positions differ, at least one is not 0, so the larger minus 1 cannot wrap and
        // gives an offset counted from 0: for 0 against 5, it is 4.
        const std::size_t at =
            position != expectedPosition ? std::max(position, expectedPosition) - 1 : parting;
        ADD_FAILURE() << "double-byte mode " << DoubleByteMode << "\n  content     "
                      << Shown(content, at) << "\n  fragment    " << Hex(fragment)
                      << "\n  replacement " << Hex(replacement) << "\n  position " << position
                      << ", expected " << expectedPosition << "\n  result   "
                      << Shown(result, parting) << "\n  expected "
                      << Shown(expectedResult, parting);
    }
}

struct RandomRun {
    bool mode;
    std::bitset<256> leadBytes;
};

// GoogleTest finds this overload by argument type and uses it to describe the parameter in its
// messages.
void PrintTo(const RandomRun& run, std::ostream* out) {
    *out << (run.mode ? "double-byte mode, lead bytes " : "single-byte mode")
         << (run.mode ? std::to_string(run.leadBytes.count()) : "");
}

class AgainstReference : public testing::TestWithParam<RandomRun> {
protected:
    void SetUp() override { scope_.emplace(GetParam().mode, GetParam().leadBytes); }
    // Optional because the scope has no default constructor and is filled in SetUp. It is
    // destroyed with the fixture, after the test body, which puts the globals back.
    std::optional<DoubleByteScope> scope_;
    // The fixed seed makes failures repeatable. Each test gets a new fixture and so starts the
    // sequence from its beginning, independently of the tests run before it.
    std::mt19937 random_{20240611};
};

TEST_P(AgainstReference, ManySmallInputs) {
    // With only four different bytes, matches, zero bytes and 0x81 pairs turn up often even in
    // contents of at most 12 bytes. Empty contents, fragments and replacements are drawn as well.
    const std::string alphabet = "ab\x81"s + '\0';
    for (int round = 0; round < 30000 && !HasFailure(); ++round) {
        const std::string content = RandomBytes(random_, random_() % 13, alphabet);
        const std::string fragment = RandomBytes(random_, random_() % 5, alphabet);
        const std::string replacement = RandomBytes(random_, random_() % 4, alphabet);
        ExpectSameAsReference(content, fragment, replacement);
    }
}

// Lengths around the vector block sizes, with a zero byte now and then.
TEST_P(AgainstReference, LongerInputsAcrossBlockBoundaries) {
    for (int round = 0; round < 3000 && !HasFailure(); ++round) {
        const std::size_t length = 1 + round % 140;
        std::string content = RandomBytes(random_, length, round % 2 ? "ab\x81" : "aaab");
        if (random_() % 4 == 0) {
            content[random_() % length] = '\0';
        }
        std::string fragment;
        if (random_() % 2 == 0) {
            const std::size_t at = random_() % length;
            // Cut from the content itself, so that long fragments really occur; substr shortens
            // the piece at the content's end. A zero byte or a trail byte at its start can still
            // prevent the match.
            fragment = content.substr(at, 1 + random_() % 40);
        } else {
            fragment = RandomBytes(random_, 1 + random_() % 3, "ab");
        }
        ExpectSameAsReference(content, fragment, "<>");
    }
}

// Dense candidates that cost more to verify than to scan, up to the fallback search.
TEST_P(AgainstReference, InputsThatPileUpCandidates) {
    for (int round = 0; round < 60 && !HasFailure(); ++round) {
        const std::size_t length = 2000 + random_() % 20000;
        std::string content(length, 'a');
        for (int i = 0; i < 8; ++i) {
            // Alternates between b and 0x81. Later draws may hit the same place, so there are at
            // most four of each among the a's.
            content[random_() % length] = "b\x81"[i % 2];
        }
        if (round % 3 == 0) {
            content[random_() % length] = '\0';
        }
        const std::size_t half = 1 + random_() % 60;
        // Between 3 and 121 bytes long. It matches only around a b with enough a's on both sides,
        // while the runs of a's agree with much of it almost everywhere.
        const std::string fragment = std::string(half, 'a') + "b" + std::string(half, 'a');
        ExpectSameAsReference(content, fragment, "Z");
        ExpectSameAsReference(content, std::string(half, 'a'), "");
    }
}

// Replacements much longer than their fragment, so that the result's room is counted first.
TEST_P(AgainstReference, ReplacementsThatGrowTheContentMuch) {
    const std::string alphabet = "ab\x81"s + '\0';
    for (int round = 0; round < 300 && !HasFailure(); ++round) {
        const std::string content = RandomBytes(random_, 1000 + random_() % 9000, alphabet);
        // Drawn without the zero byte, because the searched text ends at the first one and a
        // fragment containing it could not be found.
        const std::string fragment = RandomBytes(random_, 1 + random_() % 2, "ab\x81");
        const std::string replacement(100 + random_() % 200, 'R');
        ExpectSameAsReference(content, fragment, replacement);
    }
}

std::string Repeated(const std::string& piece, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i) {
        s += piece;
    }
    return s;
}

// Contents of several search windows, with occurrences and zero bytes on the seams; the
// periodic content makes candidates pile up, so the fallback search crosses seams too.
TEST_P(AgainstReference, ContentsOfManyWindows) {
    constexpr std::size_t seam = std::size_t{256} << 10;
    const std::string fragments[] = {"ab\x81"
                                     "aab",
                                     std::string(40, 'a') + "b" + std::string(40, 'a'),
                                     Repeated("aaab", 20) + "aaac" + "aaab"};
    for (int round = 0; round < 12 && !HasFailure(); ++round) {
        // Both forms are 4 * seam bytes long: the second repeats four bytes seam times.
        std::string content =
            round % 2 ? RandomBytes(random_, 4 * seam, "ab\x81") : Repeated("aaab", seam);
        for (std::size_t k = 1; k <= 3; ++k) {
            const std::size_t at = k * seam - static_cast<std::size_t>(round) * 7;
            for (const std::string& fragment : fragments) {
                // The loop variable must be a reference, since its address gives the index in the
                // array. Steps of 1000 keep the three copies apart, the longest being 88 bytes,
                // and replacing equal lengths keeps all offsets valid.
                content.replace(at + (&fragment - fragments) * 1000, fragment.size(), fragment);
            }
        }
        // The first two rounds have no zero byte and are searched to the end. Later ones stop 3 to
        // 12 bytes before the third seam, and what follows must be copied unchanged.
        if (round >= 2) {
            content[3 * seam - 1 - static_cast<std::size_t>(round)] = '\0';
        }
        for (const std::string& fragment : fragments) {
            ExpectSameAsReference(content, fragment, "<>");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, AgainstReference,
                         testing::Values(RandomRun{false, {}}, RandomRun{true, LeadBytes({0x81})},
                                         RandomRun{true, LeadBytes({0x81, 'a'})}),
                         [](const testing::TestParamInfo<RandomRun>& info) {
                             // Test names must be unique within the suite. The number of lead
                             // bytes tells the two double-byte runs apart, so another run with the
                             // same count would need a different name.
                             return info.param.mode
                                        ? "LeadBytes" + std::to_string(info.param.leadBytes.count())
                                        : std::string("SingleByte");
                         });

// Too many occurrences to keep their positions: none are kept, and the sums stay right.
TEST(OccurrencesKept, MoreThanTheMostAreNotKeptButStillCounted) {
    const std::string content = "xaxaxaxa";
    const std::string result = "xbbxbbxbbxbb";
    for (const std::size_t most : {std::size_t{3}, std::size_t{4}}) {
        // The stale 99 shows that the function empties the vector even when it keeps no positions.
        std::vector<std::size_t> found = {99};
        const ReplacementChecksums sums =
            ChecksumOriginalAndReplaced(content, "a", "bb", &found, most);
        // The limit is inclusive: four occurrences fit a limit of 4 but not of 3. The kept
        // positions are offsets from 0, unlike those of FindFragment.
        EXPECT_EQ(sums.allFound, most == 4);
        EXPECT_EQ(found,
                  most == 4 ? std::vector<std::size_t>({1, 3, 5, 7}) : std::vector<std::size_t>());
        EXPECT_EQ(sums.newLength, result.size());
        EXPECT_EQ(sums.newCrc, Crc32c(0, result.data(), result.size()));
        EXPECT_EQ(sums.originalCrc, Crc32c(0, content.data(), content.size()));
    }
}

// Comparing 500 bytes at each place of the 64 MiB run would take over 33 billion steps, so these
// searches finish quickly only if the work does not grow with the fragment's length.
TEST(Pathological, LongFragmentsInALongRunOfOneByte) {
    const DoubleByteScope singleByte(false, {});
    std::string content(64u << 20, 'a');
    const std::string noMatch = std::string(499, 'a') + "b";
    const std::string middleB = std::string(250, 'a') + "b" + std::string(249, 'a');
    EXPECT_EQ(FindFragment(noMatch, content), 0u);
    EXPECT_EQ(FindFragment(middleB, content), 0u);
    // Leaves room for the 500-byte fragment and 200 more a's behind it, so the match does not
    // touch the end.
    const std::size_t at = content.size() - 700;
    content.replace(at, middleB.size(), middleB);
    EXPECT_EQ(FindFragment(middleB, content), at + 1);
    // One occurrence of 500 bytes becomes a single byte, which takes 499 off the size.
    EXPECT_EQ(ReplaceAllFragments(content, middleB, "x").size(), content.size() - 499);
    // Both fragments are 500 bytes long, so this overwrites the earlier one completely, including
    // its b in the middle.
    content.replace(at, noMatch.size(), noMatch);
    EXPECT_EQ(FindFragment(noMatch, content), at + 1);
}

} // namespace
