// The journal's bytes, pinned one by one as engine/JournalFormat.h lays them out: a journal
// that one build wrote must read the same in every later one.
#include "engine/JournalFormat.h"

#include <gtest/gtest.h>
#include <string>

namespace {

namespace format = journal_format;
using format::RecordHeader;
using format::RecordKind;

// "57 57" -> "WW": the bytes written down as hexadecimal digits.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    // Each pass takes two digits, so "0a00" gives the bytes 0x0a and 0x00. A lone last digit is
    // dropped without an error, which shows up only as a string one byte short.
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    }
    return bytes;
}

// Integers lie least significant byte first: the id 0x0123456789abcdef appears as
// efcdab8967452301. The fields add up to 8 + 4 + 4 + 8 + 8 + 4 + 4 = 40 bytes.
TEST(JournalFormatTest, TheFileHeaderIsPinned) {
    // magic, format 3, zero, id, floor 7, checksum, zero
    const std::string bytes = FromHex("57574a4f55524e4c"
                                      "03000000"
                                      "00000000"
                                      "efcdab8967452301"
                                      "0700000000000000"
                                      "34e79671"
                                      "00000000");
    // The format field is not set here, so the 03000000 above also pins the default number of a
    // new FileHeader.
    format::FileHeader header;
    header.journalId = 0x0123456789abcdef;
    header.floor = 7;
    EXPECT_EQ(format::EncodeFileHeader(header), bytes);
    const auto decoded = format::DecodeFileHeader(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->format, format::Format);
    EXPECT_EQ(decoded->journalId, header.journalId);
    EXPECT_EQ(decoded->floor, 7u);
    EXPECT_EQ(format::KindOfFile(bytes), format::FileKind::WithHeader);
}

// Format 2 has the same header with its own number; any other number is unknown.
TEST(JournalFormatTest, AFileHeaderOfFormatTwoIsReadAndOfFormatFourIsNot) {
    format::FileHeader header;
    header.journalId = 42;
    header.floor = 1;
    header.format = format::FormatTwo;
    const std::string two = format::EncodeFileHeader(header);
    // The number follows the 8 bytes of the magic.
    EXPECT_EQ(two.substr(8, 4), FromHex("02000000"));
    const auto decoded = format::DecodeFileHeader(two);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->format, format::FormatTwo);
    EXPECT_EQ(decoded->journalId, 42u);

    // Only the number changes from the header that was just read back, so the refusal comes from
    // the number and not from another field.
    header.format = 4;
    const std::string four = format::EncodeFileHeader(header);
    EXPECT_FALSE(format::DecodeFileHeader(four));
    EXPECT_EQ(format::KindOfFile(four), format::FileKind::Unknown);
}

// One record kind with its fields and the exact bytes they must become. The label is also the
// suffix of the test's name, so it must be unique and hold only letters, digits and underscores.
struct PinnedRecord {
    const char* label;
    RecordHeader header;
    const char* hex;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PinnedRecord.
void PrintTo(const PinnedRecord& c, std::ostream* out) {
    *out << c.label;
}

// Fields not set here keep their defaults. The test compares all of them after reading, so a field
// that a kind does not store must come back as its default.
RecordHeader Header(RecordKind kind, std::uint64_t serial) {
    RecordHeader header;
    header.kind = kind;
    header.serial = serial;
    return header;
}

// The numbers are chosen with differing bytes, so that swapped fields or a reversed byte order
// change the digits. The name's 16 bytes give the length 10000000.
RecordHeader Original() {
    RecordHeader header = Header(RecordKind::Original, 7);
    header.fileSystem = 0x1122334455667788;
    header.fileNumber = 0x99aabbccddeeff00;
    header.originalLength = 5;
    header.originalCrc = 0xdeadbeef;
    header.newLength = 6;
    header.newCrc = 0xcafef00d;
    header.name = "ordner/datei.txt";
    return header;
}

// The 7 is the serial of the record from Original(); the later kinds point back to their file's
// record by that serial.
RecordHeader NewContent() {
    RecordHeader header = Header(RecordKind::NewContent, 8);
    header.original = 7;
    header.newLength = 9;
    header.newCrc = 0x01020304;
    return header;
}

// Serves Done and Restoring. Done has no place for a name in its bytes, so its case must pass an
// empty one; Restoring stores the length even when it is 0.
RecordHeader Closing(RecordKind kind, std::uint64_t serial, const std::string& name) {
    RecordHeader header = Header(kind, serial);
    header.original = 7;
    header.name = name;
    return header;
}

// The low half of the long id is written before the high one, so the pinned id runs from 01 to 10
// without a break. The birth is signed: -5 becomes fbffffffffffffff.
RecordHeader Birth(std::uint64_t serial, std::int64_t born, std::uint64_t low, std::uint64_t high) {
    RecordHeader header = Header(RecordKind::Birth, serial);
    header.original = 7;
    header.born = born;
    header.longIdLow = low;
    header.longIdHigh = high;
    return header;
}

// Each line of digits is one field, in the order of the layout; the last is the checksum.
const PinnedRecord PinnedRecords[] = {
    {"Original", Original(),
     "57575232"
     "01000000"
     "0700000000000000"
     "8877665544332211"
     "00ffeeddccbbaa99"
     "0500000000000000"
     "efbeadde"
     "0600000000000000"
     "0df0feca"
     "10000000"
     "6f72646e65722f64617465692e747874" // ordner/datei.txt
     "b3a8967d"},
    {"NewContent", NewContent(),
     "57575232"
     "02000000"
     "0800000000000000"
     "0700000000000000"
     "0900000000000000"
     "04030201"
     "9ca1ca8f"},
    {"Done", Closing(RecordKind::Done, 9, ""),
     "57575232"
     "03000000"
     "0900000000000000"
     "0700000000000000"
     "1a94e2b5"},
    {"RestoringWithACopy", Closing(RecordKind::Restoring, 10, "gerettet-1.wwk"),
     "57575232"
     "04000000"
     "0a00000000000000"
     "0700000000000000"
     "0e000000"
     "67657265747465742d312e77776b" // gerettet-1.wwk
     "49358191"},
    {"RestoringWithoutACopy", Closing(RecordKind::Restoring, 11, ""),
     "57575232"
     "04000000"
     "0b00000000000000"
     "0700000000000000"
     "00000000"
     "49a4d911"},
    {"Seal", Header(RecordKind::Seal, 12),
     "57575232"
     "05000000"
     "0c00000000000000"
     "6cc4635d"},
    {"Birth", Birth(13, 1767225600123456789, 0x0807060504030201, 0x100f0e0d0c0b0a09),
     "57575232"
     "06000000"
     "0d00000000000000"
     "0700000000000000"
     "15cd55f551728618"
     "0102030405060708"
     "090a0b0c0d0e0f10"
     "720301ee"},
    // A birth before 1970 keeps its sign.
    {"BirthBefore1970", Birth(14, -5, 0, 0),
     "57575232"
     "06000000"
     "0e00000000000000"
     "0700000000000000"
     "fbffffffffffffff"
     "0000000000000000"
     "0000000000000000"
     "6e465025"},
};

class PinnedRecordTest : public testing::TestWithParam<PinnedRecord> {};

// Written as pinned, read back field by field, and a record cut anywhere asks for more
// bytes: a crash's cut is never taken for a whole record nor for damage.
TEST_P(PinnedRecordTest, IsWrittenAndReadByteByByte) {
    const RecordHeader& expected = GetParam().header;
    const std::string bytes = FromHex(GetParam().hex);
    EXPECT_EQ(format::EncodeRecordHeader(expected), bytes);

    RecordHeader read;
    std::size_t needed = 0;
    std::size_t used = 0;
    // The extra bytes stand for whatever follows a record in a journal. The decoder must find the
    // end by itself and report only the record's own length in used.
    ASSERT_EQ(format::DecodeRecordHeader(bytes + "danach", read, needed, used),
              format::Decoded::Whole);
    EXPECT_EQ(used, bytes.size());
    EXPECT_EQ(read.kind, expected.kind);
    EXPECT_EQ(read.serial, expected.serial);
    EXPECT_EQ(read.fileSystem, expected.fileSystem);
    EXPECT_EQ(read.fileNumber, expected.fileNumber);
    EXPECT_EQ(read.originalLength, expected.originalLength);
    EXPECT_EQ(read.originalCrc, expected.originalCrc);
    EXPECT_EQ(read.newLength, expected.newLength);
    EXPECT_EQ(read.newCrc, expected.newCrc);
    EXPECT_EQ(read.original, expected.original);
    EXPECT_EQ(read.born, expected.born);
    EXPECT_EQ(read.longIdLow, expected.longIdLow);
    EXPECT_EQ(read.longIdHigh, expected.longIdHigh);
    EXPECT_EQ(read.name, expected.name);
    // Only an Original is followed by content, here 5 bytes as its originalLength says. NewContent
    // has a newLength of 9 and still no payload.
    EXPECT_EQ(read.PayloadLength(), expected.kind == RecordKind::Original ? 5u : 0u);

    // Starts at 0, so empty input also counts as an unfinished record.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        // Cleared each time, so that a value left from the previous cut cannot satisfy the check
        // below.
        needed = 0;
        EXPECT_EQ(format::DecodeRecordHeader(bytes.substr(0, cut), read, needed, used),
                  format::Decoded::NeedMore)
            << "cut after " << cut << " bytes";
        // A reader that fetches needed bytes and tries again must get further; a value equal to
        // cut would leave it asking for what it already has.
        EXPECT_GT(needed, cut);
    }
    // All bytes are present but the checksum's last one is off by a bit (7d becomes 7c for the
    // Original), so the answer must be Invalid and not NeedMore.
    std::string flipped = bytes;
    flipped.back() = static_cast<char>(flipped.back() ^ 1);
    EXPECT_EQ(format::DecodeRecordHeader(flipped, read, needed, used), format::Decoded::Invalid);
}

// The room a file's records need is counted from these sizes.
TEST(JournalFormatTest, AFilesRecordsTakeWhatTheRoomCheckCounts) {
    // An Original without its name takes 64 bytes, a Birth 52 and a Seal 20, together 136. The
    // name and the content vary by file and are not part of the constant, so a field added to one
    // of these kinds has to change it too.
    const std::size_t taken = format::EncodeRecordHeader(Original()).size() -
                              Original().name.size() +
                              format::EncodeRecordHeader(Birth(13, 1, 2, 3)).size() +
                              format::EncodeRecordHeader(Header(RecordKind::Seal, 12)).size();
    EXPECT_EQ(taken, format::FileRecordsBytes);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PinnedRecordTest, testing::ValuesIn(PinnedRecords),
                         [](const auto& info) { return info.param.label; });

} // namespace
