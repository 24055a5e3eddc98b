#include "display/Commands.h"

#include "form/Unit1.h"
#include "passes/Passes.h"
#include "selection/FileNameTable.h"
#include "status/StatusPanel.h"

#include <string>

namespace {

bool Running = false;

// While a command runs, the writer's pump handles the user's clicks and keys, so the window
// repaints and the fields take typing; a click on a command button or "danke" meanwhile
// finds Running set and does nothing, so that no second command or reset starts inside the
// first. The buttons stay enabled: disabling the one with the focus would move the focus.
class RunningCommand {
public:
    RunningCommand() { Running = true; }
    ~RunningCommand() { Running = false; }
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;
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
    ShowFileListLine("und zwar: " + sys::Bytes(FileListText(found)));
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
    ShowSummaryLine("es wurden " + sys::Message::Number(found) + " dateien gefunden");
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
