#pragma once

#include "system/File.h"

#include <cstddef>
#include <string>

using FileContent = std::string;

constexpr std::size_t ReadBlockSize = 50000;
constexpr std::size_t WriteChunkSize = 1000;

// One program-wide buffer of ReadBlockSize bytes, starting on a page boundary.
extern char* const TransferBuffer;

extern sys::File SourceFile;
extern sys::File TargetFile;

// Handles every waiting window event; installed by the window toolkit, a no-op until then.
using MessagePump = void (*)();
void SetMessagePump(MessagePump pump);

void ReadWholeFile(const std::string& name, FileContent& content);

// Overwrites the named file in place with content. When previous is given and a write
// fails part-way, previous is written back before the error is raised.
void WriteWholeFile(const std::string& name, const FileContent& content,
                    const FileContent* previous = nullptr);
