#pragma once

// The undo journal's file, byte by byte. Every integer is little-endian; every checksum is
// CRC-32C (engine/Checksum.h).
//
// A journal is a file header followed by the log, a run of records.
//
// File header, FileHeaderSize (40) bytes:
//    8  magic "WWJOURNL"
//    4  format number, 3 (Format); 2 is read too
//    4  zero
//    8  journal id: a number no other journal has; it names the copies a roll-back saves
//    8  floor: every record of the log has a serial at or above it
//    4  checksum of the 32 bytes before it
//    4  zero
//
// Record: a header, then a payload for an Original record only.
//    4  magic "WWR2"
//    4  kind (RecordKind)
//    8  serial: above that of the record before it in the log, and never used again
//       the fields of the kind, in this order:
//         Original:   8 file system id, 8 file number, 8 original length, 4 original checksum,
//                     8 new length, 4 new checksum, 4 name length, the file's name
//         NewContent: 8 serial of the Original, 8 new length, 4 new checksum
//         Done:       8 serial of the Original
//         Restoring:  8 serial of the Original, 4 name length, the name of the saved copy
//                     ("" when none was saved)
//         Seal:       nothing; the group's records before it are complete
//         Birth:      8 serial of the Original, 8 birth time (nanoseconds since 1970, 0 when
//                     unknown), 8 + 8 long file id (low, high half; zero where the system has
//                     none): what tells the file from a later one that got its number again
//    4  checksum of the header: every byte from its magic to here
//    payload of an Original: the original content, original length bytes; its checksum is the
//       original checksum
//
// A group's Original records are followed by their Birth records and a Seal record in the same
// flush, so a record that fails its checksum while a later one holds is damage, not a crash's
// cut.
//
// Format 2 had no Birth record: a start reads it still, and knows its files by file system and
// number alone.
//
// Reading: the log runs from the file header while each header's checksum holds and each
// serial is above the one before and at or above the floor. Raising the floor above every
// serial empties the log with one write; the records behind it are stale and have lower
// serials than any record written after.
//
// The earlier format 1 had no file header; its records began with "WWJ1" (see
// DecodeFormatOneRecord) and its Done record kept the serial it closes in the size field.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace journal_format {

constexpr std::uint32_t Format = 3;
constexpr std::uint32_t FormatTwo = 2;
constexpr std::size_t FileHeaderSize = 40;
inline constexpr char RecordMagic[] = "WWR2";
// A record header's parts: magic, kind and serial; the fields of its kind, the longest being
// an Original's with its name length; the checksum.
constexpr std::size_t RecordStartBytes = 16;
constexpr std::size_t MostFieldBytes = 44;
constexpr std::size_t BirthFieldBytes = 32;
constexpr std::size_t ChecksumBytes = 4;
// A header's bytes but for its name: enough to learn any header's whole length.
constexpr std::size_t MostFixedHeaderBytes = RecordStartBytes + MostFieldBytes + ChecksumBytes;
// What the records of one file take beside its name and its original: the Original record's
// header, its Birth record, and a Seal record.
constexpr std::size_t FileRecordsBytes = MostFixedHeaderBytes +
                                         (RecordStartBytes + BirthFieldBytes + ChecksumBytes) +
                                         (RecordStartBytes + ChecksumBytes);
static_assert(FileRecordsBytes == 136);

enum class RecordKind : std::uint32_t {
    Original = 1,
    NewContent = 2,
    Done = 3,
    Restoring = 4,
    Seal = 5,
    Birth = 6,
};

struct FileHeader {
    std::uint64_t journalId = 0;
    std::uint64_t floor = 0;
    std::uint32_t format = Format;
};

// One record's header; a field that its kind does not carry stays 0 or empty.
struct RecordHeader {
    RecordKind kind = RecordKind::Original;
    std::uint64_t serial = 0;
    std::uint64_t fileSystem = 0;     // Original
    std::uint64_t fileNumber = 0;     // Original
    std::uint64_t originalLength = 0; // Original
    std::uint32_t originalCrc = 0;    // Original
    std::uint64_t newLength = 0;      // Original, NewContent
    std::uint32_t newCrc = 0;         // Original, NewContent
    std::uint64_t original = 0;       // NewContent, Done, Restoring, Birth: the Original's serial
    std::int64_t born = 0;            // Birth
    std::uint64_t longIdLow = 0;      // Birth
    std::uint64_t longIdHigh = 0;     // Birth
    std::string name;                 // Original: the file; Restoring: the saved copy
    // The bytes that follow the header.
    std::uint64_t PayloadLength() const {
        return kind == RecordKind::Original ? originalLength : 0;
    }
};

std::string EncodeFileHeader(const FileHeader& header);
// Null when the bytes are no whole header of format 2 or 3.
std::optional<FileHeader> DecodeFileHeader(const std::string& bytes);

// What the first bytes of a journal file say it is.
enum class FileKind { Empty, FormatOne, WithHeader, Unknown };
FileKind KindOfFile(const std::string& firstBytes);

std::string EncodeRecordHeader(const RecordHeader& header);

// How a record header decodes from the bytes at its start.
enum class Decoded { Whole, NeedMore, Invalid };
// needed: when NeedMore, how many bytes from the start would settle it; used: the header's
// length when Whole.
Decoded DecodeRecordHeader(const std::string& bytes, RecordHeader& header, std::size_t& needed,
                           std::size_t& used);

// Format 1. Each record: 4 "WWJ1", 4 kind (1 original, 2 done), 8 serial, 8 device,
// 8 file number, 8 size (a Done record: the serial it closes), 8 modification time,
// 8 change time, 4 name length, 8 content length, the name, the content, then 4 checksum of
// all of it.
namespace one {
constexpr std::size_t HeaderSize = 68;
constexpr std::size_t TrailerSize = 4;
struct Record {
    bool done = false;
    std::uint64_t serial = 0;
    std::uint64_t device = 0;
    std::uint64_t fileNumber = 0;
    std::uint64_t closes = 0; // a Done record: the serial of the record it closes
    std::uint64_t nameLength = 0;
    std::uint64_t contentLength = 0;
};
// Null when the 68 bytes are no record header of format 1.
std::optional<Record> DecodeHeader(const std::string& bytes);
} // namespace one

} // namespace journal_format
