#include "engine/Checksum.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <utility>

namespace {

// Bit by bit, as the polynomial defines it.
std::uint32_t Reference(std::uint32_t crc, const std::string& bytes) {
    std::uint32_t state = ~crc;
    for (const char byte : bytes) {
        state ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            state = (state & 1) != 0 ? (state >> 1) ^ 0x82F63B78 : state >> 1;
        }
    }
    return ~state;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

TEST(Checksum, KnownValue) {
    EXPECT_EQ(Crc32c(0, "123456789", 9), 0xE3069283u);
}

// Sizes around the ends of the three side-by-side streams and of their blocks.
class ChecksumSizes : public testing::TestWithParam<std::size_t> {};

TEST_P(ChecksumSizes, EqualsTheBitwiseDefinition) {
    const std::string bytes = RandomBytes(GetParam(), static_cast<unsigned>(GetParam()));
    EXPECT_EQ(Crc32c(0, bytes.data(), bytes.size()), Reference(0, bytes));
    // Continued from an earlier part, at an odd offset.
    const std::size_t cut = bytes.size() / 3 + 1;
    if (cut < bytes.size()) {
        const std::uint32_t first = Crc32c(0, bytes.data(), cut);
        EXPECT_EQ(Crc32c(first, bytes.data() + cut, bytes.size() - cut), Reference(0, bytes));
    }
}

// Two checksums gone on over the same bytes differ as their difference shifted over as many.
TEST_P(ChecksumSizes, ShiftCarriesTheDifferenceOfTwoChecksums) {
    const std::string bytes = RandomBytes(GetParam(), static_cast<unsigned>(GetParam()) + 1);
    for (const auto& [a, b] : {std::pair<std::uint32_t, std::uint32_t>{0, 0x12345678},
                               {0xE3069283, 0xFFFFFFFF},
                               {0x80000001, 0x00000001}}) {
        EXPECT_EQ(Crc32c(a, bytes.data(), bytes.size()) ^ Crc32c(b, bytes.data(), bytes.size()),
                  Crc32cShift(a ^ b, bytes.size()))
            << std::hex << a << " and " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChecksumSizes,
                         testing::Values(0, 1, 7, 8, 4095, 4096, 12287, 12288, 12289, 24576, 24583,
                                         40960, 100'003));

} // namespace
