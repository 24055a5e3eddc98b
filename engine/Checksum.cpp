#include "engine/Checksum.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace {

constexpr std::uint32_t Polynomial = 0x82F63B78; // reflected Castagnoli

constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) {
            // For i = 0x80 seven plain shifts leave 1, and the eighth turns that into Polynomial
            // itself.
            value = (value & 1) != 0 ? (value >> 1) ^ Polynomial : value >> 1;
        }
        table[i] = value;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> Table = MakeTable();

std::uint32_t Crc32cPortable(std::uint32_t state, const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        state = Table[(state ^ bytes[i]) & 0xff] ^ (state >> 8);
    }
    return state;
}

#if defined(__x86_64__)
// The instruction takes three cycles but can start every cycle, so three streams of
// StreamBytes each are run side by side and their states joined after.
constexpr std::size_t StreamBytes = 4096;

__attribute__((target("sse4.2"))) std::uint64_t
CrcWords(std::uint64_t wide, const unsigned char* bytes, std::size_t size) {
    for (; size >= 8; bytes += 8, size -= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        wide = _mm_crc32_u64(wide, word);
    }
    return wide;
}

// Advancing a state over StreamBytes zero bytes is linear in the state: four tables of 256,
// one per state byte, built from the 32 single-bit states.
struct ZeroShift {
    std::array<std::array<std::uint32_t, 256>, 4> byByte{};
    ZeroShift() {
        static const unsigned char zeros[StreamBytes] = {};
        std::array<std::uint32_t, 32> bit{};
        for (int i = 0; i < 32; ++i) {
            // bit[i] is what a state with only bit i set becomes after StreamBytes zero bytes.
            bit[i] =
                static_cast<std::uint32_t>(CrcWords(std::uint64_t{1} << i, zeros, StreamBytes));
        }
        for (int k = 0; k < 4; ++k) {
            for (std::uint32_t value = 0; value < 256; ++value) {
                std::uint32_t shifted = 0;
                for (int i = 0; i < 8; ++i) {
                    if ((value >> i) & 1) {
                        // For k = 1 and value 5 this joins bit[8] and bit[10].
                        shifted ^= bit[8 * k + i];
                    }
                }
                byByte[k][value] = shifted;
            }
        }
    }
    std::uint32_t operator()(std::uint32_t state) const {
        return byByte[0][state & 0xff] ^ byByte[1][(state >> 8) & 0xff] ^
               byByte[2][(state >> 16) & 0xff] ^ byByte[3][state >> 24];
    }
};

const ZeroShift& ShiftOverStream() {
    static const ZeroShift shift;
    return shift;
}

// The processor's own instruction: eight bytes a step, fast enough that journaling a file's
// original costs less than copying it.
__attribute__((target("sse4.2"))) std::uint32_t
Crc32cHardware(std::uint32_t state, const unsigned char* bytes, std::size_t size) {
    std::uint64_t wide = state;
    if (size >= 3 * StreamBytes) {
        const ZeroShift& shift = ShiftOverStream();
        for (; size >= 3 * StreamBytes; bytes += 3 * StreamBytes, size -= 3 * StreamBytes) {
            std::uint64_t a = wide, b = 0, c = 0;
            for (std::size_t at = 0; at < StreamBytes; at += 8) {
                std::uint64_t wordA, wordB, wordC;
                std::memcpy(&wordA, bytes + at, 8);
                std::memcpy(&wordB, bytes + StreamBytes + at, 8);
                std::memcpy(&wordC, bytes + 2 * StreamBytes + at, 8);
                a = _mm_crc32_u64(a, wordA);
                b = _mm_crc32_u64(b, wordB);
                c = _mm_crc32_u64(c, wordC);
            }
            const std::uint32_t ab =
                shift(static_cast<std::uint32_t>(a)) ^ static_cast<std::uint32_t>(b);
            wide = shift(ab) ^ static_cast<std::uint32_t>(c);
        }
    }
    wide = CrcWords(wide, bytes, size);
    bytes += size & ~std::size_t{7};
    size &= 7;
    state = static_cast<std::uint32_t>(wide);
    while (size > 0) {
        state = _mm_crc32_u8(state, *bytes++);
        --size;
    }
    return state;
}

// Until start-up has set this it reads false, so an earlier call takes the table path.
const bool HasHardwareCrc = __builtin_cpu_supports("sse4.2");
#endif

} // namespace

std::uint32_t Crc32c(std::uint32_t crc, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Undoes the inversion of the previous result, so a text fed in pieces gives the same value as
    // in one call.
    std::uint32_t state = ~crc;
#if defined(__x86_64__)
    if (HasHardwareCrc) {
        return ~Crc32cHardware(state, bytes, size);
    }
#endif
    return ~Crc32cPortable(state, bytes, size);
}

// Both checksums are the same linear function of their starting states plus a term of the
// bytes alone, so their difference goes on as a state would over zero bytes.
std::uint32_t Crc32cShift(std::uint32_t difference, std::uint64_t size) {
    static const unsigned char zeros[4096] = {};
#if defined(__x86_64__)
    if (HasHardwareCrc) {
        const ZeroShift& shift = ShiftOverStream();
        for (; size >= StreamBytes; size -= StreamBytes) {
            difference = shift(difference);
        }
        return Crc32cHardware(difference, zeros, static_cast<std::size_t>(size));
    }
#endif
    while (size > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof zeros));
        difference = Crc32cPortable(difference, zeros, n);
        size -= n;
    }
    return difference;
}
