/*
 * Turns the journal's file and record headers into bytes and back, and tells from a file's first
 * bytes which format it holds. Encoders append fields to a Writer and finish with a checksum over
 * what was appended. Decoders pull the same fields in the same order from a Reader, which
 * remembers a shortfall instead of stopping, so a run of reads can be checked once at its end.
 * Values read this way mean nothing until that check and the checksum have passed.
 */
#include "engine/JournalFormat.h"

#include "engine/Checksum.h"

namespace journal_format {

namespace {

const std::string FileMagic = "WWJOURNL";
const std::string FormatOneMagic = "WWJ1";
constexpr std::size_t MostNameBytes = 65536;

class Writer {
public:
    void Put32(std::uint32_t value) { Put(value, 4); }
    void Put64(std::uint64_t value) { Put(value, 8); }
    void PutBytes(const std::string& bytes) { out_ += bytes; }
    // Covers every byte put so far, so it must follow the last field it is to protect.
    void PutChecksum() { Put32(Crc32c(0, out_.data(), out_.size())); }
    std::string Take() { return std::move(out_); }

private:
    void Put(std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            // The cast keeps the low byte of the shifted value: 0x0102 put as four bytes becomes
            // 02 01 00 00.
            out_ += static_cast<char>(value >> (8 * i));
        }
    }
    std::string out_;
};

// Takes fields one after the other; running past the end only sets Short().
class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    std::uint32_t Get32() { return static_cast<std::uint32_t>(Get(4)); }
    std::uint64_t Get64() { return Get(8); }
    // A read that does not fit returns "" and leaves the position alone, so a later, smaller read
    // may still succeed; Short() stays set all the same.
    std::string GetBytes(std::size_t size) {
        if (!Has(size)) {
            return "";
        }
        at_ += size;
        return bytes_.substr(at_ - size, size);
    }
    // Whether the checksum that comes next is that of every byte before it.
    bool ChecksumHolds() {
        // Computed before Get32 moves at_ past the stored checksum. A missing checksum reads as 0,
        // which could equal a computed 0, hence the test of Short().
        const std::uint32_t computed = Crc32c(0, bytes_.data(), at_);
        return Get32() == computed && !Short();
    }
    bool Short() const { return short_; }
    std::size_t Used() const { return at_; }

private:
    bool Has(std::size_t size) {
        // at_ never passes the end, so this subtraction cannot wrap, whereas at_ + size could for
        // a huge size.
        if (bytes_.size() - at_ < size) {
            short_ = true;
            return false;
        }
        return true;
    }
    std::uint64_t Get(int bytes) {
        if (!Has(static_cast<std::size_t>(bytes))) {
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value |= std::uint64_t{static_cast<unsigned char>(bytes_[at_++])} << (8 * i);
        }
        return value;
    }
    // Only a reference: the string must outlive the Reader.
    const std::string& bytes_;
    std::size_t at_ = 0;
    bool short_ = false;
};

// Asked by both the encoder and the decoder, so the two agree on which kinds carry a name.
bool HasName(RecordKind kind) {
    return kind == RecordKind::Original || kind == RecordKind::Restoring;
}

} // namespace

std::string EncodeFileHeader(const FileHeader& header) {
    Writer out;
    out.PutBytes(FileMagic);
    out.Put32(header.format);
    out.Put32(0);
    out.Put64(header.journalId);
    out.Put64(header.floor);
    out.PutChecksum();
    out.Put32(0);
    return out.Take();
}

std::optional<FileHeader> DecodeFileHeader(const std::string& bytes) {
    Reader in(bytes);
    FileHeader header;
    const bool magic = in.GetBytes(FileMagic.size()) == FileMagic;
    header.format = in.Get32();
    const bool format = header.format == Format || header.format == FormatTwo;
    in.Get32();
    header.journalId = in.Get64();
    header.floor = in.Get64();
    // A short input needs no test of its own, since ChecksumHolds fails once any read has fallen
    // short.
    if (!magic || !format || !in.ChecksumHolds()) {
        return std::nullopt;
    }
    return header;
}

FileKind KindOfFile(const std::string& firstBytes) {
    // Nothing written yet, or a format 1 journal whose first record's magic was cleared,
    // which emptied its log.
    if (firstBytes.substr(0, 4).find_first_not_of('\0') == std::string::npos) {
        return FileKind::Empty;
    }
    if (firstBytes.rfind(FileMagic, 0) == 0) {
        // A magic followed by a cut or damaged header gives Unknown, not Empty, so it is not
        // mistaken for a fresh file.
        return DecodeFileHeader(firstBytes) ? FileKind::WithHeader : FileKind::Unknown;
    }
    if (firstBytes.rfind(FormatOneMagic, 0) == 0) {
        return FileKind::FormatOne;
    }
    return FileKind::Unknown;
}

// The order of fields here must match DecodeRecordHeader case by case, as nothing in the bytes
// marks where a field begins.
std::string EncodeRecordHeader(const RecordHeader& header) {
    Writer out;
    out.PutBytes(RecordMagic);
    out.Put32(static_cast<std::uint32_t>(header.kind));
    out.Put64(header.serial);
    switch (header.kind) {
    case RecordKind::Original:
        out.Put64(header.fileSystem);
        out.Put64(header.fileNumber);
        out.Put64(header.originalLength);
        out.Put32(header.originalCrc);
        out.Put64(header.newLength);
        out.Put32(header.newCrc);
        break;
    case RecordKind::NewContent:
        out.Put64(header.original);
        out.Put64(header.newLength);
        out.Put32(header.newCrc);
        break;
    case RecordKind::Done:
    case RecordKind::Restoring:
        out.Put64(header.original);
        break;
    case RecordKind::Birth:
        out.Put64(header.original);
        out.Put64(static_cast<std::uint64_t>(header.born));
        out.Put64(header.longIdLow);
        out.Put64(header.longIdHigh);
        break;
    case RecordKind::Seal:
        break;
    }
    if (HasName(header.kind)) {
        // The length is written even for an empty name: such a Restoring header takes 16 + 8 + 4 +
        // 4 = 32 bytes.
        out.Put32(static_cast<std::uint32_t>(header.name.size()));
        out.PutBytes(header.name);
    }
    out.PutChecksum();
    return out.Take();
}

// Works in three stages, start, fixed fields, then name and checksum, and each can ask for more
// bytes. The caller then tries again from the same start with at least needed bytes. Unless the
// result is Whole, header may be partly filled and used is untouched.
Decoded DecodeRecordHeader(const std::string& bytes, RecordHeader& header, std::size_t& needed,
                           std::size_t& used) {
    Reader in(bytes);
    const bool magic = in.GetBytes(sizeof RecordMagic - 1) == RecordMagic;
    const std::uint32_t kind = in.Get32();
    header = RecordHeader{};
    header.serial = in.Get64();
    // Tested before the magic, so that a cut start asks for more instead of being called invalid.
    if (in.Short()) {
        needed = RecordStartBytes;
        return Decoded::NeedMore;
    }
    if (!magic || kind < 1 || kind > 6) {
        return Decoded::Invalid;
    }
    header.kind = static_cast<RecordKind>(kind);
    switch (header.kind) {
    case RecordKind::Original:
        header.fileSystem = in.Get64();
        header.fileNumber = in.Get64();
        header.originalLength = in.Get64();
        header.originalCrc = in.Get32();
        header.newLength = in.Get64();
        header.newCrc = in.Get32();
        break;
    case RecordKind::NewContent:
        header.original = in.Get64();
        header.newLength = in.Get64();
        header.newCrc = in.Get32();
        break;
    case RecordKind::Done:
    case RecordKind::Restoring:
        header.original = in.Get64();
        break;
    case RecordKind::Birth:
        header.original = in.Get64();
        header.born = static_cast<std::int64_t>(in.Get64());
        header.longIdLow = in.Get64();
        header.longIdHigh = in.Get64();
        break;
    case RecordKind::Seal:
        break;
    }
    std::size_t nameLength = 0;
    if (HasName(header.kind)) {
        nameLength = in.Get32();
        // Checked before more bytes are asked for, so a damaged length cannot demand gigabytes. A
        // length that was cut off reads as 0 and falls to the next test.
        if (nameLength > MostNameBytes) {
            return Decoded::Invalid;
        }
    }
    if (in.Short()) {
        // An upper bound for every kind: a NewContent header cut at 30 bytes asks for 64, though
        // it is whole at 40.
        needed = MostFixedHeaderBytes;
        return Decoded::NeedMore;
    }
    const std::size_t nameAt = in.Used();
    header.name = in.GetBytes(nameLength);
    if (in.Short() || bytes.size() - in.Used() < 4) {
        // Now the length is exact: an Original with a 10-byte name has nameAt 60 and needs 60 + 10
        // + 4 = 74 bytes.
        needed = nameAt + nameLength + 4;
        return Decoded::NeedMore;
    }
    if (!in.ChecksumHolds()) {
        return Decoded::Invalid;
    }
    used = in.Used();
    return Decoded::Whole;
}

namespace one {

// Checks only the magic, the kind and that all 68 bytes are there; the checksum of this format
// lies behind the content and is not looked at here.
std::optional<Record> DecodeHeader(const std::string& bytes) {
    Reader in(bytes);
    if (in.GetBytes(FormatOneMagic.size()) != FormatOneMagic) {
        return std::nullopt;
    }
    const std::uint32_t kind = in.Get32();
    Record record;
    record.serial = in.Get64();
    record.device = in.Get64();
    record.fileNumber = in.Get64();
    const std::uint64_t size = in.Get64();
    // Both times are read only to step over them to the name length.
    in.Get64(); // modification time
    in.Get64(); // change time
    record.nameLength = in.Get32();
    record.contentLength = in.Get64();
    if (in.Short() || (kind != 1 && kind != 2)) {
        return std::nullopt;
    }
    record.done = kind == 2;
    // For an original record the size is dropped and closes stays 0; the content's length comes
    // from its own field.
    if (record.done) {
        record.closes = size;
    }
    return record;
}

} // namespace one

} // namespace journal_format
