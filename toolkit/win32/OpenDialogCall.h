#pragma once

#include "toolkit/OpenDialog.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HWND__;

// What one showing of the Windows file-open dialog is given. Texts are in the ANSI code page.
struct OpenFileRequest {
    HWND__* owner = nullptr;
    std::string title;
    // "description|pattern|description|pattern|..."
    std::string filter;
    // 1-based.
    int filterIndex = 1;
    TOpenOptions options;
    // Where the dialog opens: the folder of this file, with its name in the name field.
    std::string fileName;
};

// The OPENFILENAME flags for the options, always in the Explorer style and never changing
// the process's working folder.
unsigned long OpenFileFlags(const TOpenOptions& options);
// The filter as GetOpenFileNameA takes it: "description\0pattern\0...\0\0", in the ANSI
// code page.
std::string WindowsFilter(const std::string& filter);

// The full paths of a wide dialog answer ("folder\0a\0b\0\0" or one path), in the ANSI code
// page, as JoinDialogNames joins them; none for an answer without its closing double zero.
// Throws std::runtime_error naming the file when a name has a character the code page
// cannot spell.
std::vector<std::string> AnsiDialogAnswer(std::wstring_view buffer);

// Shows the file-open dialog modally and gives the chosen files as full paths in the ANSI
// code page, or nullopt when the user cancelled or the showing failed (the names did not fit
// the buffer). Throws as AnsiDialogAnswer does.
std::optional<std::vector<std::string>> ShowOpenFileDialog(const OpenFileRequest& request);
