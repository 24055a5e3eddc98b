/*
 * Holds the two name tables and turns entry numbers into array positions, so every access here
 * passes one range check.
 */
#include "selection/FileNameTable.h"

#include "system/Text.h"

#include <stdexcept>

FileNameTable SelectedFiles;
FileNameTable FoundFiles;

namespace {

// Entry 1 is position 0 and entry 250 is position 249; 0 and 251 raise out_of_range.
std::size_t Slot(int i) {
    if (i < 1 || i > MaxFiles) {
        throw std::out_of_range(sys::ToProgramEncoding("Eintrag " + std::to_string(i) +
                                                       " liegt außerhalb der Tabelle"));
    }
    return static_cast<std::size_t>(i - 1);
}

} // namespace

void StoreName(FileNameTable& table, int i, const std::string& name) {
    table[Slot(i)] = sys::CutText(name, MaxEntryLength);
}

// The reference is to the entry itself, so a later StoreName or EmptyEntry on it changes what the
// caller sees.
const std::string& NameAt(const FileNameTable& table, int i) {
    return table[Slot(i)];
}

void EmptyEntry(FileNameTable& table, int i) {
    table[Slot(i)].clear();
}
