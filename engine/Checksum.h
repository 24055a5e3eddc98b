#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32C (Castagnoli) of size bytes, continuing from crc (0 to start): the journal's check
// that a record was written whole.
std::uint32_t Crc32c(std::uint32_t crc, const void* data, std::size_t size);

// How the difference of two checksums changes when both go on over the same size bytes:
// Crc32c(a, bytes, size) ^ Crc32c(b, bytes, size) == Crc32cShift(a ^ b, size), whatever the
// bytes are. Costs a few table look-ups per 4 KiB instead of a pass over the bytes.
std::uint32_t Crc32cShift(std::uint32_t difference, std::uint64_t size);
