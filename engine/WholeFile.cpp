#include "engine/WholeFile.h"

#include "system/InOutError.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t PageSize = 4096;
constexpr std::size_t HugePageSize = 2 * 1024 * 1024;

alignas(PageSize) char TransferStorage[ReadBlockSize];

void NoMessagePump() {}

MessagePump CurrentMessagePump = NoMessagePump;

// Fresh memory is filled three times faster when it is backed by huge pages, so large
// contents ask for them before the first byte lands.
void AskForHugePages(char* storage, std::size_t size) {
    if (size < HugePageSize) {
        return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(storage);
    const std::uintptr_t first = (start + PageSize - 1) & ~(PageSize - 1);
    const std::uintptr_t end = (start + size) & ~(PageSize - 1);
    if (end > first) {
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
}

void ReadInto(FileContent& content) {
    const std::uint64_t size = SourceFile.Size();
    if (content.capacity() < size) {
        FileContent().swap(content);
    }
    content.clear();
    content.reserve(size);
    AskForHugePages(content.data(), content.capacity());
    for (;;) {
        const std::size_t delivered = SourceFile.Read(TransferBuffer, ReadBlockSize);
        if (delivered == 0) {
            break;
        }
        content.append(TransferBuffer, delivered);
    }
}

void WriteChunks(const FileContent& content, bool runPump) {
    for (std::size_t offset = 0; offset < content.size(); offset += WriteChunkSize) {
        const std::size_t chunk = std::min(WriteChunkSize, content.size() - offset);
        std::memcpy(TransferBuffer, content.data() + offset, chunk);
        TargetFile.Write(TransferBuffer, chunk);
        if (runPump) {
            CurrentMessagePump();
        }
    }
}

// Puts the old content back after a write that failed part-way. A failure here is not
// raised: the caller raises the first one.
void RestorePrevious(const FileContent& previous) noexcept {
    try {
        TargetFile.Rewind();
        WriteChunks(previous, false);
        TargetFile.Truncate(previous.size());
    } catch (...) {
    }
}

} // namespace

char* const TransferBuffer = TransferStorage;

sys::File SourceFile;
sys::File TargetFile;

void SetMessagePump(MessagePump pump) {
    CurrentMessagePump = pump != nullptr ? pump : NoMessagePump;
}

void ReadWholeFile(const std::string& name, FileContent& content) {
    SourceFile.Bind(name);
    SourceFile.OpenExisting();
    try {
        ReadInto(content);
    } catch (const std::bad_alloc&) {
        FileContent().swap(content);
        SourceFile.CloseAfterFailure();
        throw sys::InOutError(ENOMEM, "Nicht genug Arbeitsspeicher, um »" + SourceFile.Name() +
                                          "« zu lesen");
    } catch (...) {
        SourceFile.CloseAfterFailure();
        throw;
    }
    SourceFile.Close();
}

// The room is reserved before the first byte is overwritten, so a full disk or a file-size
// limit fails while the file is still as it was. The file is overwritten from offset 0 and
// cut to length only at the end: it stays the same file, with its links, owner and mode.
void WriteWholeFile(const std::string& name, const FileContent& content,
                    const FileContent* previous) {
    TargetFile.Bind(name);
    TargetFile.OpenOrCreate();
    try {
        TargetFile.Reserve(content.size());
        try {
            WriteChunks(content, true);
            TargetFile.Truncate(content.size());
        } catch (...) {
            if (previous != nullptr) {
                RestorePrevious(*previous);
            }
            throw;
        }
    } catch (...) {
        TargetFile.CloseAfterFailure();
        throw;
    }
    TargetFile.Close();
}
