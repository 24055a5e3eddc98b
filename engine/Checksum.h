#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32C (Castagnoli) of size bytes, continuing from crc (0 to start): the journal's check
// that a record was written whole.
std::uint32_t Crc32c(std::uint32_t crc, const void* data, std::size_t size);
