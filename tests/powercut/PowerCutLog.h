#pragma once

// The log of a recording disk: one entry for each write and each flush the disk received, in
// the order it received them. Each entry is an EntryHead (kind, then the disk offset and the
// count of bytes, little-endian as the machine writes them) followed, for a write, by the bytes
// written. A flush has offset and size 0.

#include <cstdint>
#include <string>
#include <vector>

namespace powercut {

constexpr char WriteEntry = 'W';
constexpr char FlushEntry = 'F';

#pragma pack(push, 1)
struct EntryHead {
    char kind;
    std::uint64_t offset;
    std::uint32_t size;
};
#pragma pack(pop)

struct Entry {
    char kind;
    std::uint64_t offset;
    std::uint32_t size;
    std::size_t dataAt; // where the written bytes start in the log
};

// The entries of a log's bytes; a torn last entry (the log read while it grew) is left out.
inline std::vector<Entry> ParseLog(const std::string& bytes) {
    std::vector<Entry> entries;
    for (std::size_t at = 0; bytes.size() - at >= sizeof(EntryHead);) {
        EntryHead head{};
        bytes.copy(reinterpret_cast<char*>(&head), sizeof head, at);
        const std::size_t dataAt = at + sizeof head;
        if (bytes.size() - dataAt < head.size) {
            break;
        }
        entries.push_back({head.kind, head.offset, head.size, dataAt});
        at = dataAt + head.size;
    }
    return entries;
}

} // namespace powercut
