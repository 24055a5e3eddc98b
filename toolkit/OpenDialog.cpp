// What the file-open dialog does on every platform: the scripted answers of the tests and
// what a confirmed choice leaves behind. Each backend shows its own dialog (ExecuteDialog).
#include "toolkit/OpenDialog.h"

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
