#include "app/Startup.h"

#include "app/Version.h"
#include "engine/Journal.h"
#include "engine/Matching.h"
#include "engine/Recovery.h"
#include "engine/Rewrite.h"
#include "engine/SearchReader.h"
#include "engine/WholeFile.h"
#include "form/Layout.h"
#include "form/Unit1.h"
#include "system/Locale.h"
#include "system/Termination.h"
#include "toolkit/Application.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// A request to end that arrives while no file is being rewritten ends the program at once;
// during a rewrite, the pass ends it at the next file, once the group is safe.
void OnEndRequest() {
    sys::DrainTerminationWakeUps();
    const int signalNumber = sys::PendingTerminationSignal();
    if (signalNumber != 0 && !RewriteInProgress()) {
        sys::EndWithSignal(signalNumber);
    }
}

void TellRecovery(RecoveryNotice notice) {
    const sys::Message message = RecoverAfterCrash();
    if (message.Text().empty()) {
        EndRecovery();
        return;
    }
    if (notice == RecoveryNotice::MessageBox) {
        Application->ShowInformation(message);
    } else {
        std::printf("%s\n", message.Text().c_str());
        std::fflush(stdout);
    }
    // Only now that the user has been told may the journals go.
    EndRecovery();
}

} // namespace

sys::Message RecoverAfterCrash() {
    return RecoveryMessage(RecoverLeftoverJournals());
}

void StartWandelwerk(int& argc, char** argv, RecoveryNotice notice) {
    std::setlocale(LC_ALL, "");
    sys::FixLocaleEncoding();
    sys::CatchTerminationRequests();
    // Qt would end the program with an English text and an abort.
    if (const std::string missing = TApplication::MissingGraphicalSession(); !missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        std::exit(1);
    }
    SetUpDoubleByteMode();
    Application->Initialize(argc, argv);
    Application->SetTitle("Wandelwerk");
    Application->SetVersion(WandelwerkVersion);
    Application->SetApplicationId("de.velmora.wandelwerk");
    Application->SetIcon({":/pictures/wandelwerk-16.png", ":/pictures/wandelwerk-24.png",
                          ":/pictures/wandelwerk.png", ":/pictures/wandelwerk-48.png",
                          ":/pictures/wandelwerk-64.png", ":/pictures/wandelwerk-128.png",
                          ":/pictures/wandelwerk-256.png"});
    Application->WatchEndRequests(sys::TerminationWakeUpHandle(), OnEndRequest);
    Application->SetAbruptEndHandler(FinishRewriteNow);
    Application->SetAfterErrorShown(RetireToldRollBacks);
    SetMessagePump([] { Application->PumpMessages(); });
    SetPaintPump([] { Application->PaintPending(); });
    TellRecovery(notice);
    Application->CreateForm(Form1, Form1Layout(), Form1Class());
}

int RunWandelwerk(int argc, char** argv) {
    // The command line is ignored: Qt would otherwise take options from it, among them
    // one that loads plugins from any folder.
    int programOnly = argc > 0 ? 1 : 0;
    try {
        StartWandelwerk(programOnly, argv);
    } catch (const std::exception& error) {
        // The window could not be built: say why, as a command's error is said, and end.
        Application->ShowException(error);
        CloseJournal();
        return 1;
    }
    Application->Run();
    CloseJournal();
    return 0;
}
