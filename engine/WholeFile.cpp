#include "engine/WholeFile.h"

#include "engine/ChunkedOverwrite.h"
#include "system/Memory.h"
#include "system/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>

namespace {

constexpr std::size_t PageSize = 4096;
constexpr std::size_t HugePageSize = 2 * 1024 * 1024;

alignas(PageSize) char TransferStorage[ReadBlockSize];

void NoMessagePump() {}

MessagePump CurrentMessagePump = NoMessagePump;

// Fresh memory is filled three times faster when it is backed by huge pages, so large
// contents ask for them before the first byte lands.
void AskForHugePages(char* storage, std::size_t size) {
    if (size >= HugePageSize) {
        sys::AdviseHugePages(storage, size);
    }
}

void ReadInto(sys::File& file, FileContent& content, char* buffer) {
    const std::uint64_t size = file.Size();
    if (content.capacity() < size) {
        FileContent().swap(content);
    }
    content.clear();
    content.reserve(size);
    AskForHugePages(content.data(), content.capacity());
    for (;;) {
        const std::size_t delivered = file.Read(buffer, ReadBlockSize);
        if (delivered == 0) {
            break;
        }
        content.append(buffer, delivered);
    }
}

std::string MessageOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unbekannter Fehler";
    }
}

// The failure itself when it is an input/output error, else an I/O error with its message.
sys::InOutError InOutErrorOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const sys::InOutError& error) {
        return error;
    } catch (...) {
        return sys::InOutError(sys::InOutErrorKind::Other, EIO, sys::Bytes(MessageOf(failure)));
    }
}

// Puts the old content back after a write that failed part-way; what went wrong, or null.
std::exception_ptr RestorePrevious(sys::File& file, const FileContent& previous) noexcept {
    try {
        file.Rewind();
        WholeContent source(previous);
        ChunkedOverwrite(file, source, previous.size()).Run(false);
        file.Truncate(previous.size());
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

// Whether the file still holds exactly content: a write that failed before its first byte
// landed leaves the file whole even when the restore fails the same way.
bool Holds(sys::File& file, const FileContent& content) noexcept {
    try {
        FileContent now;
        file.Rewind();
        ReadInto(file, now, TransferBuffer);
        return now == content;
    } catch (...) {
        return false;
    }
}

} // namespace

char* const TransferBuffer = TransferStorage;

sys::File SourceFile;
sys::File TargetFile;

RestoreFailedError::RestoreFailedError(const sys::InOutError& writeFailure,
                                       const std::string& fileName,
                                       const std::string& restoreFailure)
    : sys::InOutError(writeFailure,
                      "Die Datei »" + sys::Bytes(fileName) +
                          "« ist beschädigt: das Überschreiben brach ab (" +
                          sys::Bytes(writeFailure.what()) +
                          "), und ihr alter Inhalt ließ sich nicht zurückschreiben (" +
                          sys::Bytes(restoreFailure) + ")"),
      fileName_(fileName) {}

void SetMessagePump(MessagePump pump) {
    CurrentMessagePump = pump != nullptr ? pump : NoMessagePump;
}

void RunMessagePump() {
    CurrentMessagePump();
}

void ReadOpenFile(sys::File& file, FileContent& content) {
    ReadOpenFile(file, content, TransferBuffer);
}

void ReadOpenFile(sys::File& file, FileContent& content, char* buffer) {
    try {
        ReadInto(file, content, buffer);
    } catch (const std::bad_alloc&) {
        FileContent().swap(content);
        throw sys::InOutError(sys::InOutErrorKind::Other, ENOMEM,
                              "Nicht genug Arbeitsspeicher, um »" + sys::Bytes(file.Name()) +
                                  "« zu lesen");
    }
}

void ReadWholeFile(const std::string& name, FileContent& content) {
    SourceFile.Bind(name);
    SourceFile.OpenExisting();
    try {
        ReadOpenFile(SourceFile, content);
    } catch (...) {
        SourceFile.CloseAfterFailure();
        throw;
    }
    SourceFile.Close();
}

// The room is reserved before the first byte is overwritten, so a full disk or a file-size
// limit fails while the file is still as it was. The file is overwritten from offset 0 and
// cut to length only at the end: it stays the same file, with its links, owner and mode.
void CheckLengthWhileOverwriting(sys::File& file, std::uint64_t oldLength, std::uint64_t written) {
    if (file.Size() != std::max(oldLength, written)) {
        throw ChangedByAnotherWriter{};
    }
}

void OverwriteOpenFile(sys::File& file, const FileContent& content, const FileContent* previous,
                       bool pump, bool guarded, const std::function<void()>& beforeRestore,
                       const std::function<void(std::uint64_t)>& watch) {
    WholeContent source(content);
    OverwriteOpenFile(file, source, content.size(), previous, pump, guarded, beforeRestore, watch);
}

void OverwriteOpenFile(sys::File& file, OverwriteSource& source, std::uint64_t length,
                       const FileContent* previous, bool pump, bool guarded,
                       const std::function<void()>& beforeRestore,
                       const std::function<void(std::uint64_t)>& watch) {
    file.Reserve(length);
    const std::uint64_t oldLength = previous != nullptr ? previous->size() : 0;
    const auto restoreAndRaise = [&] {
        if (previous == nullptr) {
            throw;
        }
        const std::exception_ptr failure = std::current_exception();
        if (beforeRestore) {
            beforeRestore();
        }
        const std::exception_ptr restoreFailure = RestorePrevious(file, *previous);
        if (restoreFailure != nullptr && !Holds(file, *previous)) {
            throw RestoreFailedError(InOutErrorOf(failure), file.Name(), MessageOf(restoreFailure));
        }
        throw;
    };
    try {
        file.Rewind();
        ChunkedOverwrite overwrite(
            file, source, length, guarded ? std::optional<std::uint64_t>(oldLength) : std::nullopt);
        overwrite.Watch(watch);
        overwrite.Run(pump);
        if (guarded) {
            CheckLengthWhileOverwriting(file, oldLength, length);
        }
        file.Truncate(length);
    } catch (const ChangedByAnotherWriter&) {
        throw;
    } catch (...) {
        restoreAndRaise();
    }
}

void WriteWholeFile(const std::string& name, const FileContent& content,
                    const FileContent* previous) {
    TargetFile.Bind(name);
    TargetFile.OpenOrCreate();
    try {
        OverwriteOpenFile(TargetFile, content, previous, true);
    } catch (...) {
        TargetFile.CloseAfterFailure();
        throw;
    }
    TargetFile.Close();
}
