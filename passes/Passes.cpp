#include "passes/Passes.h"

#include "engine/ReplacePass.h"
#include "engine/SearchReader.h"
#include "engine/WholeFile.h"
#include "form/Unit1.h"
#include "selection/ChooseFiles.h"
#include "selection/FileNameTable.h"
#include "status/StatusPanel.h"
#include "system/Text.h"

#include <string>
#include <vector>

namespace {

const char* const DialogTitle = "zu durchsuchende Dateien auswählen:";

sys::Message ProgressText(const char* prefix, const std::string& name) {
    return sys::Bytes(sys::CutText((prefix + sys::Bytes(name)).Text(), MaxEntryLength));
}

// Entries 1 to count of the table.
std::vector<std::string> NamesIn(const FileNameTable& table, int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
        names.push_back(NameAt(table, i));
    }
    return names;
}

} // namespace

void RunSearchPass(int& found) {
    Form1->OpenDialog1->SetTitle(DialogTitle);
    int count = 0;
    ChooseFiles(count);
    Form1->Panel1->Repaint();
    found = 0;
    // The search pass's pump only paints and lets no user input through, so edit2 cannot
    // change while it runs: its text taken once serves every file, also on the threads that
    // read ahead.
    const std::string fragment = Form1->edit2->Text();
    const std::vector<std::string> names = NamesIn(SelectedFiles, count);
    SearchReadAhead readAhead(names, fragment, SearchReadAhead::WorkerCount(names.size()));
    for (int i = 1; i <= count; ++i) {
        const std::string& name = names[static_cast<std::size_t>(i - 1)];
        // Named before its outcome is waited for, so a large file being read is on the line
        // (painted by the pump while the pass waits) for as long as it is read.
        ShowProgressLine(ProgressText("durchsuche: ", name));
        if (readAhead.Holds(static_cast<std::size_t>(i - 1))) {
            ++found;
            StoreName(FoundFiles, found, name);
        }
        RunPaintPump();
    }
    ShowSummaryLine("es wurden " + sys::Message::Number(found) + " dateien gefunden");
    ShowProgressLine(ClearMarker);
    Form1->Panel1->Repaint();
}

namespace {

// The replace's texts come from the window's fields, and the file being rewritten goes on the
// progress line.
class WindowSink : public ReplaceSink {
public:
    Texts CurrentTexts() override { return {Form1->edit2->Text(), Form1->Edit3->Text()}; }
    void Rewriting(const std::string& name) override {
        ShowProgressLine(ProgressText("überarbeite ", name));
    }
};

} // namespace

void RunReplacePass(int& count) {
    count = 0;
    RunSearchPass(count);
    WindowSink sink;
    ReplaceInFiles(NamesIn(FoundFiles, count), sink);
    ShowProgressLine(ClearMarker);
    // Overwrites the search pass's summary, which stays up while the files are rewritten:
    // this count appears only once every rewritten file is on the disk.
    ShowSummaryLine("Es wurden " + sys::Message::Number(count) + " dateien überarbeitet");
    Form1->Panel1->Repaint();
}
