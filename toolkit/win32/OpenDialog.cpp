#include "toolkit/OpenDialog.h"

#include "toolkit/Application.h"
#include "toolkit/win32/OpenDialogCall.h"

namespace {

TOpenDialog::ScriptedAnswer& Scripted() {
    static TOpenDialog::ScriptedAnswer answer;
    return answer;
}

} // namespace

void TOpenDialog::SetScriptedAnswer(ScriptedAnswer answer) {
    Scripted() = std::move(answer);
}

bool TOpenDialog::Execute() {
    files_.clear();
    if (Scripted()) {
        const std::optional<std::vector<std::string>> answer = Scripted()(*this);
        if (!answer) {
            return false;
        }
        files_ = *answer;
    } else if (!ExecuteDialog()) {
        return false;
    }
    if (!files_.empty()) {
        fileName_ = files_.front();
    }
    return true;
}

bool TOpenDialog::ExecuteDialog() {
    OpenFileRequest request;
    request.owner =
        Application->MainForm() != nullptr ? Application->MainForm()->Widget() : nullptr;
    request.title = title_;
    request.filter = filter_;
    request.filterIndex = filterIndex_;
    request.options = options_;
    request.fileName = fileName_;
    std::optional<std::vector<std::string>> chosen = ShowOpenFileDialog(request);
    if (!chosen) {
        return false;
    }
    files_ = std::move(*chosen);
    return true;
}
