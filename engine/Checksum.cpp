#include "engine/Checksum.h"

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
// The processor's own instruction: eight bytes a step, fast enough that journaling a file's
// original costs less than copying it.
__attribute__((target("sse4.2"))) std::uint32_t
Crc32cHardware(std::uint32_t state, const unsigned char* bytes, std::size_t size) {
    std::uint64_t wide = state;
    while (size >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        wide = _mm_crc32_u64(wide, word);
        bytes += 8;
        size -= 8;
    }
    state = static_cast<std::uint32_t>(wide);
    while (size > 0) {
        state = _mm_crc32_u8(state, *bytes++);
        --size;
    }
    return state;
}

const bool HasHardwareCrc = __builtin_cpu_supports("sse4.2");
#endif

} // namespace

std::uint32_t Crc32c(std::uint32_t crc, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint32_t state = ~crc;
#if defined(__x86_64__)
    if (HasHardwareCrc) {
        return ~Crc32cHardware(state, bytes, size);
    }
#endif
    return ~Crc32cPortable(state, bytes, size);
}
