#include "display/Commands.h"

#include "form/Unit1.h"
#include "passes/Passes.h"
#include "selection/FileNameTable.h"
#include "status/StatusPanel.h"

#include <string>

namespace {

bool Running = false;

// While a command runs, the writer lets window events through; the three buttons are
// disabled for that time and get back the state they had, also when an error ends the
// command, so that no second command or reset starts inside the first.
class RunningCommand {
public:
    RunningCommand()
        : button1_(Form1->Button1->Enabled()), button2_(Form1->Button2->Enabled()),
          button3_(Form1->Button3->Enabled()) {
        Running = true;
        Form1->Button1->SetEnabled(false);
        Form1->Button2->SetEnabled(false);
        Form1->Button3->SetEnabled(false);
    }
    ~RunningCommand() {
        // In reverse, so that a focus that moved from button to button on the way in finds
        // its way back.
        Form1->Button3->SetEnabled(button3_);
        Form1->Button2->SetEnabled(button2_);
        Form1->Button1->SetEnabled(button1_);
        Running = false;
    }
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;

private:
    bool button1_;
    bool button2_;
    bool button3_;
};

std::string FileListText(int found) {
    std::string list;
    for (int i = 1; i <= found; ++i) {
        list += '"';
        list += NameAt(FoundFiles, i);
        list += "\" ";
    }
    return list;
}

// The found names, quoted, after "und zwar: "; the line stays hidden when none was found.
void ReportFileList(int found) {
    // Emptied before the write and again when nothing was found: whatever the last report left,
    // the line ends with this report's names or hidden, never with "und zwar: " alone.
    ShowFileListLine(ClearMarker);
    ShowFileListLine("und zwar: " + FileListText(found));
    if (found == 0) {
        ShowFileListLine(ClearMarker);
    }
    Form1->Button3->Show();
}

} // namespace

void TForm1::Button2Click(TObject*) {
    if (Running) {
        return;
    }
    RunningCommand command;
    Form1->Panel1->Show();
    int found = 0;
    RunSearchPass(found);
    Form1->Panel1->Repaint();
    // Written again after the pass wrote it: what a pass leaves there is the pass's (the replace
    // pass overwrites it), while this line is the command's own report of the count.
    ShowSummaryLine("es wurden " + std::to_string(found) + " dateien gefunden");
    ReportFileList(found);
}

void TForm1::Button1Click(TObject*) {
    if (Running) {
        return;
    }
    RunningCommand command;
    Form1->Panel1->Show();
    Form1->Panel1->Repaint();
    int found = 0;
    RunReplacePass(found);
    ReportFileList(found);
}

void TForm1::Button3Click(TObject*) {
    if (Running) {
        return;
    }
    Form1->Panel1->Hide();
    ClearResults();
}

void ClearResults() {
    for (int i = 1; i <= MaxFiles; ++i) {
        EmptyEntry(SelectedFiles, i);
        EmptyEntry(FoundFiles, i);
    }
    ShowFileListLine(ClearMarker);
    ShowProgressLine(ClearMarker);
    ShowSummaryLine(ClearMarker);
    Form1->Panel1->Hide();
    Form1->Button3->Hide();
}
