#pragma once

#include "toolkit/OpenDialog.h"

#include <optional>
#include <string>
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

// Shows GetOpenFileNameA modally and gives the chosen files as full paths, or nullopt when
// the user cancelled or the showing failed (the names did not fit the buffer).
std::optional<std::vector<std::string>> ShowOpenFileDialog(const OpenFileRequest& request);
