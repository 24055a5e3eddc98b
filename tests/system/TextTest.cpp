#include "system/Text.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>

namespace {

struct CutCase {
    const char* title;
    std::string text;
    std::size_t maxBytes;
    std::string expected;
};

class CutTextInUtf8 : public testing::TestWithParam<CutCase> {
protected:
    static void SetUpTestSuite() {
        // The encoding is taken from the locale when the first cut is made.
        ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    }
};

TEST_P(CutTextInUtf8, NeverSplitsACharacter) {
    const CutCase& c = GetParam();
    EXPECT_EQ(sys::CutText(c.text, c.maxBytes), c.expected) << c.title;
}

const std::string u = "\xC3\xBC";        // ü, two bytes
const std::string euro = "\xE2\x82\xAC"; // €, three bytes

INSTANTIATE_TEST_SUITE_P(
    Cases, CutTextInUtf8,
    testing::Values(CutCase{"shorter than the limit", "abc", 5, "abc"},
                    CutCase{"exactly the limit", "abcde", 5, "abcde"},
                    CutCase{"plain cut", "abcdef", 5, "abcde"},
                    CutCase{"two-byte character across the cut", "abcd" + u, 5, "abcd"},
                    CutCase{"two-byte character ending at the cut", "abc" + u + "x", 5, "abc" + u},
                    CutCase{"three-byte character across the cut", "abc" + euro, 5, "abc"},
                    CutCase{"zero limit", "abc", 0, ""},
                    CutCase{"name of 300 bytes", std::string(254, 'a') + u + "bb", 255,
                            std::string(254, 'a')}),
    [](const testing::TestParamInfo<CutCase>& info) {
        return "case" + std::to_string(info.index);
    });

} // namespace
