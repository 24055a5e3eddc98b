#include "status/StatusPanel.h"

#include "form/Unit1.h"

namespace {

void WriteStatusLine(TMemo* line, const sys::Message& text) {
    Form1->Panel1->Show();
    // Shown before its text changes: a box that is shown lays out its text at once, while a
    // visible box lays out a new text once per frame, after the command's work, whose time
    // a long list of found files would otherwise add to.
    line->Show();
    line->SetText(text.Text());
    if (text.Text() == ClearMarker.Text()) {
        line->SetText("");
        line->Hide();
    }
}

} // namespace

void ShowSummaryLine(const sys::Message& text) {
    WriteStatusLine(Form1->Memo1, text);
}

void ShowProgressLine(const sys::Message& text) {
    WriteStatusLine(Form1->Memo2, text);
}

void ShowFileListLine(const sys::Message& text) {
    WriteStatusLine(Form1->Memo3, text);
}
