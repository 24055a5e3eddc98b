/*
 * Routes all three status lines through one helper that shows a text, or empties and hides the
 * line on ClearMarker.
 */
#include "display/StatusPanel.h"

#include "app/Unit1.h"

namespace {

void WriteStatusLine(TMemo* line, const std::string& text) {
    // Clearing shows the panel too, so ClearResults must hide it after its clears.
    Form1->Panel1->Show();
    line->SetText(text);
    line->Show();
    if (text == ClearMarker) {
        line->SetText("");
        line->Hide();
    }
}

} // namespace

void ShowSummaryLine(const std::string& text) {
    WriteStatusLine(Form1->Memo1, text);
}

void ShowProgressLine(const std::string& text) {
    WriteStatusLine(Form1->Memo2, text);
}

void ShowFileListLine(const std::string& text) {
    WriteStatusLine(Form1->Memo3, text);
}
