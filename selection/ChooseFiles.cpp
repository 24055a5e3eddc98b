/*
 * Asks the user for files and copies the chosen paths into SelectedFiles, all or nothing. The
 * whole choice is checked against the table's limits before the first entry is stored, so a
 * refusal leaves the earlier entries as they were.
 */
#include "selection/ChooseFiles.h"

#include "form/Unit1.h"
#include "selection/FileNameTable.h"
#include "system/InOutError.h"
#include "system/Text.h"

#include <cerrno>
#include <string>

namespace {

const char* const DialogFilter = "html-dateien|*.htm|textdateien|*.txt|alle dateien|*.*";

// A cut name may be another file, so nothing is stored unless every name fits whole.
void RefuseWhatTheTablesCannotHold(const std::vector<std::string>& files) {
    // Both limits are inclusive: 250 files or a path of 255 bytes pass, 251 files or 256 bytes
    // raise.
    if (files.size() > static_cast<std::size_t>(MaxFiles)) {
        throw sys::InOutError(
            sys::InOutErrorKind::Other, E2BIG,
            "Es wurden " + sys::Message::Number(files.size()) + " Dateien ausgewählt; höchstens " +
                sys::Message::Number(MaxFiles) + " Dateien können auf einmal bearbeitet werden");
    }
    for (const std::string& file : files) {
        if (file.size() > MaxEntryLength) {
            throw sys::InOutError(sys::InOutErrorKind::InvalidName, ENAMETOOLONG,
                                  "Der Pfad »" + sys::Bytes(file) + "« ist " +
                                      sys::Message::Number(file.size()) +
                                      " Bytes lang; erlaubt sind höchstens " +
                                      sys::Message::Number(MaxEntryLength) + " Bytes");
        }
    }
}

} // namespace

void ChooseFiles(int& count) {
    TOpenDialog* dialog = Form1->OpenDialog1;
    dialog->SetOptions({ofAllowMultiSelect, ofFileMustExist});
    dialog->SetFilter(DialogFilter);
    dialog->SetFilterIndex(1);
    dialog->Execute();

    const std::vector<std::string>& files = dialog->Files();
    // Set before the check, which may throw: the caller then sees 0 and not a stale number. What
    // Execute returns is not looked at; the list alone decides.
    count = 0;
    RefuseWhatTheTablesCannotHold(files);
    count = static_cast<int>(files.size());
    for (int i = 1; i <= count; ++i) {
        StoreName(SelectedFiles, i, files[static_cast<std::size_t>(i - 1)]);
    }
}
