#include "passes/Passes.h"

#include "engine/Rewrite.h"
#include "engine/SearchReader.h"
#include "engine/WholeFile.h"
#include "form/Unit1.h"
#include "selection/ChooseFiles.h"
#include "selection/FileNameTable.h"
#include "status/StatusPanel.h"
#include "system/Text.h"

#include <exception>
#include <string>
#include <vector>

namespace {

const char* const DialogTitle = "zu durchsuchende Dateien auswählen:";

sys::Message ProgressText(const char* prefix, const std::string& name) {
    return sys::Bytes(sys::CutText((prefix + sys::Bytes(name)).Text(), MaxEntryLength));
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
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
        names.push_back(NameAt(SelectedFiles, i));
    }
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

// Rewrites the files of the group gathered last, in their order.
void RewriteGroup() {
    SealRewriteGroup();
    for (int i = 0; i < RewriteGroupSize(); ++i) {
        EndRewriteIfTerminationRequested();
        const std::string& name = RewriteGroupName(i);
        const bool write = PrepareGroupFile(i);
        // Read anew for every file: the writer's pump takes the user's typing, so a change
        // typed into either field while the previous file was written applies from this one
        // on.
        const std::string fragment = Form1->edit2->Text();
        const std::string replacement = Form1->Edit3->Text();
        ShowProgressLine(ProgressText("überarbeite ", name));
        if (write) {
            RewriteGroupFile(i, fragment, replacement);
        }
    }
    EndRewriteGroup();
    // A request that arrived while the group's last file was written ends the program now that
    // the group is safe; no later file would notice it after the last group.
    EndRewriteIfTerminationRequested();
}

} // namespace

void RunReplacePass(int& count) {
    count = 0;
    RunSearchPass(count);
    BeginRewritePass();
    // A file that cannot be read or journaled ends the pass only after the files before it
    // in its group are rewritten, as if each were rewritten on its own.
    std::exception_ptr failure;
    try {
        for (int k = 1; k <= count && failure == nullptr;) {
            for (; k <= count && !RewriteGroupFull(); ++k) {
                EndRewriteIfTerminationRequested();
                try {
                    AddToRewriteGroup(NameAt(FoundFiles, k), Form1->edit2->Text(),
                                      Form1->Edit3->Text());
                } catch (...) {
                    failure = std::current_exception();
                    break;
                }
            }
            RewriteGroup();
        }
    } catch (...) {
        std::rethrow_exception(AbandonRewriteGroup(std::current_exception()));
    }
    if (failure != nullptr) {
        std::rethrow_exception(failure);
    }
    ShowProgressLine(ClearMarker);
    // Overwrites the search pass's summary, which stays up while the files are rewritten:
    // this count appears only once every rewritten file is on the disk.
    ShowSummaryLine("Es wurden " + sys::Message::Number(count) + " dateien überarbeitet");
    Form1->Panel1->Repaint();
}
