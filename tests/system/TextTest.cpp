/*
 * Checks how the program's text encoding is chosen and what that choice does to its strings.
 * EncodingOf turns a codeset name into a LocaleEncoding, FixLocaleEncoding stores one for the
 * program, and CutText and ToProgramEncoding then follow the stored value without taking an
 * encoding as an argument. The stored value is shared state, so a test here sets it through an
 * EncodingScope before it calls them. The tables of cases feed parameterised tests, where a new
 * row is a new test.
 */
#include "system/Text.h"

#include "system/Locale.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>

namespace {

// Fixes the program's encoding for one test and puts the one before back afterwards.
class EncodingScope {
public:
    // The member initialiser runs before the body, so saved_ holds its own copy of the old
    // encoding by the time FixLocaleEncoding replaces it.
    explicit EncodingScope(const sys::LocaleEncoding& encoding) : saved_(sys::ProgramEncoding()) {
        sys::FixLocaleEncoding(encoding);
    }
    // This also runs when an ASSERT leaves the test early, so the next test does not inherit the
    // encoding.
    ~EncodingScope() { sys::FixLocaleEncoding(saved_); }

private:
    sys::LocaleEncoding saved_;
};

struct EncodingRow {
    std::string codeset;
    sys::EncodingKind kind;
    std::string iconvName;
    // How many byte values count as lead bytes; it is 0 unless the kind is DoubleByte.
    std::size_t leadBytes;
};

class EncodingOfCodeset : public testing::TestWithParam<EncodingRow> {};

TEST_P(EncodingOfCodeset, GivesKindLeadBytesAndIconvName) {
    const EncodingRow& row = GetParam();
    const sys::LocaleEncoding encoding = sys::EncodingOf(row.codeset);
    EXPECT_EQ(encoding.kind, row.kind) << row.codeset;
    EXPECT_EQ(encoding.iconvName, row.iconvName) << row.codeset;
    EXPECT_EQ(encoding.leadBytes.count(), row.leadBytes) << row.codeset;
}

using enum sys::EncodingKind;

// Spellings of UTF-8 come back as the one name "UTF-8", while the other codesets keep the name
// they were given. In Shift_JIS the lead bytes are 0x81 to 0x9F and 0xE0 to 0xFC, hence 31 + 29;
// in GBK they are 0x81 to 0xFE, which makes 126.
INSTANTIATE_TEST_SUITE_P(
    Codesets, EncodingOfCodeset,
    testing::Values(EncodingRow{"UTF-8", Utf8, "UTF-8", 0}, EncodingRow{"utf8", Utf8, "UTF-8", 0},
                    // Qt runs the C locale's ASCII as UTF-8, and so does every other layer.
                    EncodingRow{"ANSI_X3.4-1968", Utf8, "UTF-8", 0},
                    EncodingRow{"", Utf8, "UTF-8", 0},
                    EncodingRow{"ISO-8859-1", SingleByte, "ISO-8859-1", 0},
                    EncodingRow{"ISO-8859-15", SingleByte, "ISO-8859-15", 0},
                    EncodingRow{"CP1252", SingleByte, "CP1252", 0},
                    EncodingRow{"KOI8-R", SingleByte, "KOI8-R", 0},
                    // A multi-byte set the table does not know is cut like a single-byte one
                    // and converted under its own name, never taken for UTF-8.
                    EncodingRow{"EUC-JP", SingleByte, "EUC-JP", 0},
                    EncodingRow{"SHIFT_JIS", DoubleByte, "SHIFT_JIS", 31 + 29},
                    EncodingRow{"GBK", DoubleByte, "GBK", 126},
                    EncodingRow{"BIG5-HKSCS", DoubleByte, "BIG5-HKSCS", 126}));

struct CutCase {
    const char* title;
    std::string codeset;
    std::string text;
    // A limit in bytes, not characters; the result may be shorter when the limit falls inside a
    // character.
    std::size_t maxBytes;
    std::string expected;
};

class CutTextIn : public testing::TestWithParam<CutCase> {};

TEST_P(CutTextIn, NeverSplitsACharacter) {
    const CutCase& c = GetParam();
    // Must stand before the call: CutText learns the encoding only from the program's fixed one.
    const EncodingScope scope(sys::EncodingOf(c.codeset));
    EXPECT_EQ(sys::CutText(c.text, c.maxBytes), c.expected) << c.title;
}

const std::string u = "\xC3\xBC";        // ü in UTF-8, two bytes
const std::string euro = "\xE2\x82\xAC"; // € in UTF-8, three bytes
const std::string kanji = "\x93\xFA";    // 日 in Shift_JIS; its trail byte is no lead byte
const std::string hanzi = "\xD6\xD0";    // 中 in GBK; its trail byte is a lead byte too

// With 254 times 'a' and a two-byte ü, the limit of 255 falls inside the ü, so 254 bytes remain.
// In the GBK case all six bytes lie in the lead byte range, so a byte's role follows only from its
// place counted from the start: characters begin at 0, 2 and 4, the limit of 5 splits the third,
// and 4 bytes remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutTextIn,
    testing::Values(
        CutCase{"shorter than the limit", "UTF-8", "abc", 5, "abc"},
        CutCase{"exactly the limit", "UTF-8", "abcde", 5, "abcde"},
        CutCase{"plain cut", "UTF-8", "abcdef", 5, "abcde"},
        CutCase{"two-byte character across the cut", "UTF-8", "abcd" + u, 5, "abcd"},
        CutCase{"two-byte character ending at the cut", "UTF-8", "abc" + u + "x", 5, "abc" + u},
        CutCase{"three-byte character across the cut", "UTF-8", "abc" + euro, 5, "abc"},
        CutCase{"zero limit", "UTF-8", "abc", 0, ""},
        CutCase{"name of 300 bytes", "UTF-8", std::string(254, 'a') + u + "bb", 255,
                std::string(254, 'a')},
        CutCase{"ASCII locale cuts as UTF-8", "ANSI_X3.4-1968", "abcd" + u, 5, "abcd"},
        CutCase{"single-byte set cuts anywhere", "ISO-8859-1", "abcd\xFC\xFC", 5, "abcd\xFC"},
        CutCase{"single-byte bytes that look like UTF-8", "CP1252", "abcd" + u, 5, "abcd\xC3"},
        CutCase{"unknown multi-byte set cuts by bytes", "EUC-JP", "abcd\xA4\xA2", 5, "abcd\xA4"},
        CutCase{"double-byte character across the cut", "SHIFT_JIS", "abcd" + kanji, 5, "abcd"},
        CutCase{"double-byte character ending at the cut", "SHIFT_JIS", "abc" + kanji + "x", 5,
                "abc" + kanji},
        CutCase{"trail bytes that are lead bytes", "GBK", hanzi + hanzi + hanzi, 5, hanzi + hanzi}),
    [](const testing::TestParamInfo<CutCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, and the titles
        // contain spaces and hyphens. The title appears in the failure message instead.
        return "case" + std::to_string(info.index);
    });

struct ProgramTextCase {
    const char* title;
    std::string codeset;
    std::string source; // as the program's source spells it
    std::string expected;
};

class ProgramTextIn : public testing::TestWithParam<ProgramTextCase> {};

// The program's texts meet file names in the locale's encoding, so they must be in it too.
TEST_P(ProgramTextIn, IsInTheProgramsEncoding) {
    const ProgramTextCase& c = GetParam();
    const EncodingScope scope(sys::EncodingOf(c.codeset));
    EXPECT_EQ(sys::ToProgramEncoding(c.source), c.expected) << c.title;
}

// Mixes letters, quotation marks and the euro sign because the target encodings differ in which of
// them they have.
const std::string german = "Grüße »x« 5 €";

// Literals are split after \x9F, \xDF and \xFF because a hexadecimal escape would also swallow a
// following "e" or "b". Replacement goes character by character: in Shift_JIS the two kanji stay
// while » becomes a quotation mark and ü becomes "ue". The byte 0xFF never occurs in UTF-8, so it
// turns into "?" and the text after it is still converted.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramTextIn,
                         testing::Values(ProgramTextCase{"UTF-8", "UTF-8", german,
                                                         "Gr\xC3\xBC\xC3\x9F"
                                                         "e \xC2\xBBx\xC2\xAB 5 \xE2\x82\xAC"},
                                         ProgramTextCase{"Windows-1252", "CP1252", german,
                                                         "Gr\xFC\xDF"
                                                         "e \xBBx\xAB 5 \x80"},
                                         ProgramTextCase{"Japanese code page: nearest spelling",
                                                         "CP932", german, "Gruesse \"x\" 5 EUR"},
                                         ProgramTextCase{"ASCII stays", "CP932",
                                                         "es wurden 7 dateien gefunden",
                                                         "es wurden 7 dateien gefunden"}
#ifndef _WIN32
                                         ,
                                         ProgramTextCase{"Latin-9", "ISO-8859-15", german,
                                                         "Gr\xFC\xDF"
                                                         "e \xBBx\xAB 5 \xA4"},
                                         ProgramTextCase{"Latin-1 lacks the euro sign",
                                                         "ISO-8859-1", "5 € → 6", "5 EUR -> 6"},
                                         ProgramTextCase{"Shift_JIS keeps what it has", "SHIFT_JIS",
                                                         "»日本« ü", "\"\x93\xFA\x96\x7B\" ue"},
                                         ProgramTextCase{"a stray byte", "ISO-8859-15",
                                                         "a\xFF"
                                                         "b",
                                                         "a?b"}
#endif
                                         ),
                         [](const testing::TestParamInfo<ProgramTextCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

// Windows takes the ANSI code page instead of the C library's locale.
#ifndef _WIN32
TEST(FixLocaleEncoding, TakesTheCurrentLocale) {
    // Starts from a single-byte encoding, so the Utf8 expected below can only come from the call
    // under test.
    const EncodingScope scope(sys::EncodingOf("ISO-8859-1"));
    // The C library may overwrite the string it returns here at the next setlocale, so the name is
    // copied before the locale changes.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    sys::FixLocaleEncoding();
    // The locale goes back before the checks, which therefore show that the encoding was stored
    // and is not read from the locale again.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(sys::ProgramEncoding().kind, sys::EncodingKind::Utf8);
    // Fixed once: a later change of the locale does not reach it.
    EXPECT_EQ(sys::CutText("abcd" + u, 5), "abcd");
}
#endif

} // namespace
