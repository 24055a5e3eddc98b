// A close request that arrives while a command writes does not interrupt it: the window
// stays until the command has finished, then the program ends.
#include "form/Unit1.h"
#include "tests/support/ProgramFixture.h"

#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    testsupport::PrepareEnvironment();
    StartWandelwerk(argc, argv);
    testsupport::EnterInputScreen();

    testsupport::TempFolder dir;
    // The only match lies behind 200,000 other bytes, so old and new content differ in the last
    // three bytes alone.
    const std::string content = std::string(200'000, 'z') + "alt";
    const std::string first = dir.Write("a.txt", content);
    const std::string second = dir.Write("b.txt", content);
    testsupport::AnswerDialogWith({first, second});
    Form1->edit2->SetText("alt");
    Form1->Edit3->SetText("neu");

    bool closeRequested = false;
    bool windowStayedDuringWrites = true;
    // The first call asks for the close; later calls look at the window, and one that finds it
    // hidden clears the flag for good.
    testsupport::DuringWrites([&] {
        if (!closeRequested) {
            closeRequested = true;
            Form1->Close();
        } else if (!Form1->Widget()->isVisible()) {
            windowStayedDuringWrites = false;
        }
    });
    // Queued here, the click runs only once Run has started the event loop. Nothing else in this
    // test ends that loop but the close request.
    QTimer::singleShot(0, [] { testsupport::Click(Form1->Button1); });
    Application->Run();

    const std::string expected = std::string(200'000, 'z') + "neu";
    const bool written =
        testsupport::ReadBytes(first) == expected && testsupport::ReadBytes(second) == expected;
    std::printf("close requested: %d, window stayed: %d, both files written: %d\n", closeRequested,
                windowStayedDuringWrites, written);
    // closeRequested counts too: had the callback never run, windowStayedDuringWrites would still
    // be true.
    return closeRequested && windowStayedDuringWrites && written ? 0 : 1;
}
