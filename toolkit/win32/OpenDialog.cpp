/*
 * Gathers the dialog's settings into one request, shows the dialog and stores the paths it gives
 * back.
 */
#include "toolkit/OpenDialog.h"

#include "system/Text.h"
#include "toolkit/Application.h"
#include "toolkit/win32/OpenDialogCall.h"

bool TOpenDialog::ExecuteDialog() {
    OpenFileRequest request;
    request.owner =
        Application->MainForm() != nullptr ? Application->MainForm()->Widget() : nullptr;
    request.title = sys::ToProgramEncoding(title_);
    request.filter = filter_;
    request.filterIndex = filterIndex_;
    request.options = options_;
    request.fileName = fileName_;
    std::optional<std::vector<std::string>> chosen = ShowOpenFileDialog(request);
    if (!chosen) {
        return false;
    }
    // Reached only with an answer: after a cancelled dialog or an exception the earlier files
    // stay.
    files_ = std::move(*chosen);
    return true;
}
