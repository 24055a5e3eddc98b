// A start after a crash in the middle of a rewrite: the file gets its old content back, and a
// box tells the user so before the window shows.
#include "engine/Recovery.h"
#include "form/Unit1.h"
#include "tests/engine/JournalFixture.h"
#include "tests/support/FileChecks.h"
#include "tests/support/ProgramFixture.h"

#include <QApplication>

int main(int argc, char** argv) {
    testsupport::PrepareEnvironment();
    testsupport::TempFolder dir;
    const std::string original = "alter Inhalt, " + std::string(3000, 'a');
    const std::string file = dir.Write("halb.txt", original);

    // A run that journaled the file, overwrote its start and died.
    const std::string crashed = testsupport::RunInChild([&]() -> std::string {
        testsupport::JournalAsARewriteWould({{file, "neuer Inhalt, " + std::string(3000, 'n')}});
        // Torn: the start of the new content over the old.
        testsupport::WriteBytes(file,
                                "neuer Inhalt, " + std::string(1000, 'n') + original.substr(1014));
        return "";
    });

    QApplication application(argc, argv);
    bool windowBuiltBeforeTheBox = false;
    const testsupport::ShownError box = testsupport::CatchErrorBox([&] {
        QTimer::singleShot(0, [&] { windowBuiltBeforeTheBox = Form1 != nullptr; });
        StartWandelwerk(argc, argv);
    });
    const std::string expected = "Wandelwerk wurde beim letzten Mal beendet, während es Dateien "
                                 "überschrieb.\n\nDiese Dateien haben wieder ihren alten "
                                 "Inhalt:\n»" +
                                 file +
                                 "«\n\nDiese Dateien waren inzwischen weder alt noch ganz "
                                 "neu; was sie enthielten, wurde gesichert, bevor der "
                                 "alte Inhalt zurückkam:\n»" +
                                 file + "« → »";
    // The next start has nothing to put back, and names the saved copy again, as long as it
    // is there.
    const std::string copy = box.text.substr(box.text.rfind("»") + std::string("»").size());
    const std::string again = RecoverAfterCrash().Text();
    const bool ok = crashed.empty() && box.shown && box.text.rfind(expected, 0) == 0 &&
                    box.caption == "Wandelwerk" && !box.criticalIcon && box.buttons == 1 &&
                    !windowBuiltBeforeTheBox && testsupport::ReadBytes(file) == original &&
                    again.rfind("Im Ordner »", 0) == 0 &&
                    again.find("»" + copy) != std::string::npos;
    EndRecovery();
    std::printf("box shown: %d, text: %s, caption: %s, window built first: %d, restored: %d\n",
                box.shown, box.text.c_str(), box.caption.c_str(), windowBuiltBeforeTheBox,
                testsupport::ReadBytes(file) == original);
    Application->Shutdown();
    return ok ? 0 : 1;
}
