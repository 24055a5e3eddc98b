#pragma once

#include "system/File.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The new content of an overwrite, handed out as it is made.
class OverwriteSource {
public:
    virtual ~OverwriteSource() = default;
    // The bytes of the new content not yet written: WriteChunkSize of them at least, unless
    // the content ends sooner; empty once every byte is written.
    virtual std::string_view Pending() = 0;
    // The first n bytes of Pending() are written.
    virtual void Consume(std::size_t n) = 0;
};

// A content held whole in memory, from its first byte.
class WholeContent : public OverwriteSource {
public:
    explicit WholeContent(const std::string& content) : content_(content) {}
    std::string_view Pending() override { return std::string_view(content_).substr(written_); }
    void Consume(std::size_t n) override { written_ += n; }

private:
    const std::string& content_;
    std::size_t written_ = 0;
};

// What replacing the occurrences found at the given positions of an original held whole makes
// of it, never held whole itself: a stretch that stays is handed out straight from the
// original, the bytes around a replacement from a small buffer.
class ReplacedOriginal : public OverwriteSource {
public:
    ReplacedOriginal(const std::string& original, const std::vector<std::size_t>& found,
                     std::size_t fragmentLength, const std::string& replacement)
        : original_(original), found_(found), fragmentLength_(fragmentLength),
          replacement_(replacement) {}
    std::string_view Pending() override;
    void Consume(std::size_t n) override;

private:
    std::size_t StretchEnd() const {
        return next_ < found_.size() ? found_[next_] : original_.size();
    }

    const std::string& original_;
    const std::vector<std::size_t>& found_;
    std::size_t fragmentLength_;
    const std::string& replacement_;
    std::size_t rest_ = 0; // the first byte of the original not yet handed out
    std::size_t next_ = 0; // the first occurrence not yet replaced
    std::string staged_;
    std::size_t sent_ = 0; // of staged_
    bool direct_ = false;  // Pending() showed the original itself
};

// Writes a source's content over an open file from where the file's position stands, in
// chunks of WriteChunkSize, with the message pump after each when asked. With a guarded
// length (the file's old one), the file's length is checked before every chunk that reaches
// past it (CheckLengthWhileOverwriting). While one runs with the pump, an end that cannot wait
// completes it through CompleteInterruptedOverwrite; the file is cut to the new length only by
// Complete, or by the caller after Run. A watch, when given, is asked before every chunk and
// once after the last, with the bytes written so far, and stops the overwrite by raising.
class ChunkedOverwrite {
public:
    ChunkedOverwrite(sys::File& file, OverwriteSource& source, std::uint64_t newLength,
                     std::optional<std::uint64_t> guardedLength = std::nullopt)
        : file_(file), source_(source), newLength_(newLength), guardedLength_(guardedLength) {}
    ChunkedOverwrite(const ChunkedOverwrite&) = delete;
    ChunkedOverwrite& operator=(const ChunkedOverwrite&) = delete;

    void Watch(std::function<void(std::uint64_t written)> watch) { watch_ = std::move(watch); }
    void Run(bool pump);
    // The rest without the pump, then the cut to the new length; false when that failed.
    bool Complete() noexcept;

private:
    sys::File& file_;
    OverwriteSource& source_;
    std::uint64_t newLength_;
    std::optional<std::uint64_t> guardedLength_;
    std::function<void(std::uint64_t)> watch_;
    std::uint64_t written_ = 0;
};

// For an end that cannot wait (the display gone while a chunk's pump ran): completes the
// overwrite whose pump is running, if any. Returns false when one was interrupted and could
// not be completed.
bool CompleteInterruptedOverwrite() noexcept;
