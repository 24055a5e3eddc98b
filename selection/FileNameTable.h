#pragma once

#include <array>
#include <cstddef>
#include <string>

constexpr int MaxFiles = 250;
// The longest name an entry holds, and the longest text joined from a name.
constexpr std::size_t MaxEntryLength = 255;

// Entries are numbered 1 to MaxFiles; each holds a name of at most MaxEntryLength bytes.
// The table keeps no count: the count that travels beside it says which entries are valid.
using FileNameTable = std::array<std::string, MaxFiles>;

extern FileNameTable SelectedFiles;
extern FileNameTable FoundFiles;

// Stores name in entry i, cut to MaxEntryLength bytes.
void StoreName(FileNameTable& table, int i, const std::string& name);
const std::string& NameAt(const FileNameTable& table, int i);
void EmptyEntry(FileNameTable& table, int i);
