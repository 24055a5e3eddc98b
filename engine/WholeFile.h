#pragma once

#include "system/File.h"
#include "system/InOutError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

using FileContent = std::string;

class OverwriteSource;

constexpr std::size_t ReadBlockSize = 50000;
constexpr std::size_t WriteChunkSize = 1000;
// Write-back to the disk is started once per this many bytes written, so that a later flush
// finds it under way; starting it for every small file would cost more than it saves.
constexpr std::uint64_t WriteBackBatch = std::uint64_t{1} << 20;

// One program-wide buffer of ReadBlockSize bytes, starting on a page boundary.
extern char* const TransferBuffer;

extern sys::File SourceFile;
extern sys::File TargetFile;

// The writer's pump, run after every chunk: handles every waiting window event, the user's
// typing and clicks included; installed by the window toolkit, a no-op until then. The
// reader runs no pump.
using MessagePump = void (*)();
void SetMessagePump(MessagePump pump);
// Runs the message pump once, as the writer does after each chunk.
void RunMessagePump();

void ReadWholeFile(const std::string& name, FileContent& content);

// Overwrites the named file in place with content. When previous is given and a write
// fails part-way, previous is written back before the error is raised.
void WriteWholeFile(const std::string& name, const FileContent& content,
                    const FileContent* previous = nullptr);

// Reads the whole content of an open file, from its first byte, in ReadBlockSize reads.
void ReadOpenFile(sys::File& file, FileContent& content);
// The same through a buffer of ReadBlockSize bytes of the caller's, for a thread of its own.
void ReadOpenFile(sys::File& file, FileContent& content, char* buffer);

// Raised when another program changed the length of a file while it was overwritten.
struct ChangedByAnotherWriter {};

// Whether the file still is as long as an overwrite left it: before a chunk that reaches past
// the old length, and before the cut, it must be as long as the old length or the bytes
// written, whichever is more; an append by anyone else shows as more. Raises
// ChangedByAnotherWriter otherwise.
void CheckLengthWhileOverwriting(sys::File& file, std::uint64_t oldLength, std::uint64_t written);

// Overwrites an open file from its first byte with content and cuts it to length: room is
// reserved first, then chunks of WriteChunkSize go out, with the message pump after each when
// pump is set. previous, when given, is what the file holds now: when a write fails part-way,
// it is written back before the first error is raised; when that fails too,
// RestoreFailedError is raised. With guarded, the length is checked as
// CheckLengthWhileOverwriting says, and ChangedByAnotherWriter passes through untouched.
// beforeRestore, when given, runs before previous is written back. watch, when given, watches
// the chunks as ChunkedOverwrite::Watch says; a ChangedByAnotherWriter it raises passes
// through untouched too.
void OverwriteOpenFile(sys::File& file, const FileContent& content, const FileContent* previous,
                       bool pump, bool guarded = false,
                       const std::function<void()>& beforeRestore = {},
                       const std::function<void(std::uint64_t written)>& watch = {});
// The same with the content handed out by source, length bytes of it.
void OverwriteOpenFile(sys::File& file, OverwriteSource& source, std::uint64_t length,
                       const FileContent* previous, bool pump, bool guarded = false,
                       const std::function<void()>& beforeRestore = {},
                       const std::function<void(std::uint64_t written)>& watch = {});

// A write failed part-way and the old content could not be put back: the file holds neither.
class RestoreFailedError : public sys::InOutError {
public:
    RestoreFailedError(const sys::InOutError& writeFailure, const std::string& fileName,
                       const std::string& restoreFailure);
    const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
};
