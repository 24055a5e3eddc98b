// The three commands and the report they leave, through the real buttons.
#include "form/Unit1.h"
#include "selection/FileNameTable.h"
#include "tests/support/ProgramFixture.h"

#include <QApplication>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <sys/stat.h>

using testsupport::AnswerDialogWith;
using testsupport::CatchErrorBox;
using testsupport::Click;
using testsupport::DuringWrites;
using testsupport::ReadBytes;
using testsupport::TempFolder;

// Drives the form's three command buttons and reads the outcome back from its lines, from the file
// tables and from the files on disk. All test functions share one Form1, so init resets the
// report, clears the write hook and refills both input fields before each row. A test supplies the
// answer to the file dialog first and clicks after that, because the command asks for files while
// the click is being handled. CurrentState takes a snapshot of the panel, which a write hook can
// also do in the middle of a running command.
struct PanelState {
    bool panel;
    std::string summary; // empty: the line is hidden and empty
    std::string fileList;
    bool danke;
};

namespace {

PanelState CurrentState() {
    // A hidden line reads as empty here even if it still holds text, so leftover text only shows
    // up in ExpectHiddenAndEmpty. Memo2 is not part of the snapshot; tests check it on its own.
    auto lineText = [](TMemo* line) { return line->Visible() ? line->Text() : std::string(); };
    return {Form1->Panel1->Visible(), lineText(Form1->Memo1), lineText(Form1->Memo3),
            Form1->Button3->Visible()};
}

// A key pressed and released as the platform delivers it, to the window's focused control.
void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QWindow* window = Form1->Widget()->windowHandle();
    // Synchronous delivery handles each event before the call returns, so the caller can check the
    // form right after PressKey. The release is needed too: a Qt button clicks on the space bar
    // only when the key comes up.
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            window, type, key, modifiers, text);
    }
}

// A failed check returns from this helper only. Qt Test records the failure, but the calling test
// function goes on with its next line.
void ExpectHiddenAndEmpty(TMemo* line) {
    QVERIFY(!line->Visible());
    QCOMPARE(line->Text(), std::string());
}

} // namespace

class CommandsTest : public QObject {
    Q_OBJECT

private:
    // One folder serves all the tests. "gesperrt.txt" stays read-only once its test has run, so no
    // other test should write to that name.
    TempFolder dir_;

    void Danke() {
        // A reset or a failed command leaves the button hidden, so it is shown first to let the
        // click reach it from whatever state the last test left.
        Form1->Button3->Show();
        Click(Form1->Button3);
    }

private slots:
    // Runs once before the first init, which already clicks on the form and fills its fields.
    void initTestCase() { testsupport::EnterInputScreen(); }

    void init() {
        Danke();
        // An empty function takes the hook out. The hooks in these tests capture local variables
        // by reference, so none may outlive the function that set it.
        DuringWrites({});
        // The search text and its replacement. Tests that need other texts overwrite them after
        // this.
        Form1->edit2->SetText("alt");
        Form1->Edit3->SetText("neu");
    }

    void finalState_data() {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("matching");
        // A cancelled dialog must leave the same report as a command that found nothing, so its
        // rows carry a count of 0.
        QTest::newRow("search, dialog cancelled") << false << true << 0;
        QTest::newRow("search, nothing found") << false << false << 0;
        QTest::newRow("search, one found") << false << false << 1;
        QTest::newRow("search, three found") << false << false << 3;
        QTest::newRow("replace, dialog cancelled") << true << true << 0;
        QTest::newRow("replace, nothing found") << true << false << 0;
        QTest::newRow("replace, one found") << true << false << 1;
        QTest::newRow("replace, three found") << true << false << 3;
    }
    void finalState() {
        QFETCH(bool, replace);
        QFETCH(bool, cancel);
        QFETCH(int, matching);
        std::vector<std::string> chosen;
        std::string expectedList;
        for (int i = 0; i < 4; ++i) {
            // The first files hold the search text, the others do not. With matching 1, f0.txt
            // holds it and f1.txt to f3.txt contain "ohne", so the report must leave out three of
            // the four chosen names.
            const bool holds = i < matching;
            // Appended, not "f" + ...: GCC 12 at -O3 sees a false overlap (-Wrestrict) when a
            // literal is put in front of a temporary string.
            std::string name = "f";
            name += std::to_string(i) + ".txt";
            chosen.push_back(dir_.Write(name, holds ? "ein alter Text mit alt" : "ohne"));
            if (holds) {
                // Each name is quoted and followed by a space, the last one too, so the comparison
                // below expects a trailing space.
                expectedList += "\"" + chosen.back() + "\" ";
            }
        }
        if (cancel) {
            testsupport::CancelDialog();
        } else {
            AnswerDialogWith(chosen);
        }

        Click(replace ? Form1->Button1 : Form1->Button2);

        // The comparison is exact: the replace report begins with a capital "Es", the search
        // report with a small "es", and both keep "dateien" for a count of 1.
        const std::string summary =
            replace ? "Es wurden " + std::to_string(matching) + " dateien überarbeitet"
                    : "es wurden " + std::to_string(matching) + " dateien gefunden";
        const PanelState state = CurrentState();
        QVERIFY(state.panel);
        QCOMPARE(state.summary, summary);
        ExpectHiddenAndEmpty(Form1->Memo2);
        if (matching == 0) {
            ExpectHiddenAndEmpty(Form1->Memo3);
        } else {
            QCOMPARE(state.fileList, "und zwar: " + expectedList);
        }
        QVERIFY(state.danke);
        for (int i = 0; i < matching; ++i) {
            // Both occurrences count, the one inside "alter" too, which becomes "neuer". After a
            // search the file must hold its old bytes.
            QCOMPARE(ReadBytes(chosen[static_cast<std::size_t>(i)]),
                     std::string(replace ? "ein neuer Text mit neu" : "ein alter Text mit alt"));
        }
    }

    void dankeEmptiesEverything() {
        const std::string a = dir_.Write("danke.txt", "alt");
        AnswerDialogWith({a});
        Click(Form1->Button2);
        // Shows that the search filled both tables; without this, finding them empty after the
        // reset would prove nothing.
        QCOMPARE(NameAt(SelectedFiles, 1), a);
        QCOMPARE(NameAt(FoundFiles, 1), a);

        Click(Form1->Button3);
        // The tables are read from slot 1 up to and including MaxFiles.
        for (int i = 1; i <= MaxFiles; ++i) {
            QCOMPARE(NameAt(SelectedFiles, i), std::string());
            QCOMPARE(NameAt(FoundFiles, i), std::string());
        }
        QVERIFY(!Form1->Panel1->Visible());
        QVERIFY(!Form1->Button3->Visible());
        ExpectHiddenAndEmpty(Form1->Memo1);
        ExpectHiddenAndEmpty(Form1->Memo2);
        ExpectHiddenAndEmpty(Form1->Memo3);
    }

    void secondCommandWithoutDankeKeepsFirstReportUntilOverwritten() {
        std::vector<std::string> first;
        for (int i = 0; i < 3; ++i) {
            first.push_back(dir_.Write("erst" + std::to_string(i) + ".txt", "alt"));
        }
        AnswerDialogWith(first);
        Click(Form1->Button2);
        const std::string firstList = Form1->Memo3->Text();

        const std::string big = dir_.Write("zweit.txt", std::string(20000, 'x') + "alt");
        // The first file has no occurrence, so the new report must count 1 and name only the
        // second.
        AnswerDialogWith({dir_.Write("ohne.txt", "nichts"), big});
        std::vector<PanelState> duringWrites;
        DuringWrites([&] { duringWrites.push_back(CurrentState()); });
        Click(Form1->Button1);
        DuringWrites({});

        // If the hook never ran, the loop below would check nothing and the test would pass.
        QVERIFY(!duringWrites.empty());
        for (const PanelState& state : duringWrites) {
            QVERIFY(state.danke);
            QCOMPARE(state.fileList, firstList);
            // The replace command has already put its own search result here: 1 file, where the
            // first report said 3. The file list is still the old one at each recorded write and
            // changes only later in the command.
            QCOMPARE(state.summary, std::string("es wurden 1 dateien gefunden"));
        }
        QCOMPARE(Form1->Memo3->Text(), "und zwar: \"" + big + "\" ");
    }

    void errorAfterDankeLeavesPanelWithoutDanke() {
        const std::string locked = dir_.Write("gesperrt.txt", "alt");
        // The file can still be read, yet a mere search is expected to report an error for it.
        chmod(locked.c_str(), 0444);
        AnswerDialogWith({locked});

        const testsupport::ShownError error = CatchErrorBox([] { Click(Form1->Button2); });
        QVERIFY(error.shown);
        QCOMPARE(error.caption, std::string("Wandelwerk"));
        QVERIFY(error.criticalIcon);
        QCOMPARE(error.buttons, 1);
        QVERIFY(error.text.find(locked) != std::string::npos);
        QVERIFY(Form1->Panel1->Visible());
        QVERIFY(!Form1->Button3->Visible());
        QVERIFY(Form1->Button1->Enabled());
        QVERIFY(Form1->Button2->Enabled());

        // No reset in between: the next command has to work from the state the error left, and it
        // brings the third button back.
        AnswerDialogWith({dir_.Write("frei.txt", "alt")});
        Click(Form1->Button2);
        QVERIFY(Form1->Button3->Visible());
        QCOMPARE(Form1->Memo1->Text(), std::string("es wurden 1 dateien gefunden"));
    }

    void runningOutOfMemoryEndsTheCommandWithoutWriting() {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("AddressSanitizer ends the process on a failed allocation instead of throwing");
#endif
        // 4 Mi occurrences, each growing by 300,000 bytes: more than a terabyte to hold.
        const std::string content(4 << 20, 'a');
        const std::string a = dir_.Write("riesig.txt", content);
        Form1->edit2->SetText("a");
        Form1->Edit3->SetText(std::string(300'000, 'b'));
        AnswerDialogWith({a});

        const testsupport::ShownError error = CatchErrorBox([] { Click(Form1->Button1); });
        QVERIFY(error.shown);
        QVERIFY2(error.text.find("Arbeitsspeicher") != std::string::npos, error.text.c_str());
        // The result cannot be built in memory, and the command has to give up before it touches
        // the file, so the old content must be there in full.
        QCOMPARE(ReadBytes(a), content);
        QVERIFY(!Form1->Button3->Visible());
        QVERIFY(Form1->Button1->Enabled());
    }

    // A running command keeps other commands from starting without moving the focus: it
    // stays on the clicked button throughout, or goes where the user moves it meanwhile.
    void focusStaysWhereTheUserLeavesIt_data() {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("userMovesFocus");
        QTest::newRow("search, focus left alone") << false << false;
        QTest::newRow("replace, focus left alone") << true << false;
        QTest::newRow("replace, user clicks into the replacement field") << true << true;
    }
    void focusStaysWhereTheUserLeavesIt() {
        QFETCH(bool, replace);
        QFETCH(bool, userMovesFocus);
        QWidget* window = Form1->Widget();
        window->activateWindow();
        // QApplication::focusWidget is null while no window of the program is active, so the focus
        // checks need an active window first.
        QVERIFY(QTest::qWaitForWindowActive(window, testsupport::EventWaitMilliseconds));
        AnswerDialogWith({dir_.Write("fokus.txt", std::string(5000, '.') + "alt")});
        TButton* button = replace ? Form1->Button1 : Form1->Button2;
        button->Widget()->setFocus(Qt::OtherFocusReason);
        QWidget* focusDuringWrites = nullptr;
        DuringWrites([&] {
            // Only the first call records the focus, and it does so before the simulated click.
            // Later calls would see the field the user moved to instead of the button.
            if (focusDuringWrites == nullptr) {
                focusDuringWrites = QApplication::focusWidget();
                if (userMovesFocus) {
                    QTest::mouseClick(Form1->Edit3->Widget(), Qt::LeftButton);
                }
            }
        });
        Click(button);
        DuringWrites({});
        // A search leaves the files unchanged, so the write hook is relied on only in the replace
        // rows.
        if (replace) {
            QCOMPARE(focusDuringWrites, button->Widget());
        }
        QCOMPARE(QApplication::focusWidget(),
                 userMovesFocus ? Form1->Edit3->Widget() : button->Widget());
    }

    // Return presses the focused command button as the space bar does; other keys press
    // nothing. "danke" is pressed after a search, which shows it.
    void keysOnTheFocusedButton_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("presses");
        const int none = Qt::NoModifier;
        for (const int button : {1, 2, 3}) {
            const std::string name = "Button" + std::to_string(button);
            auto row = [&](const char* key) -> QTestData& {
                return QTest::newRow((name + ", " + key).c_str());
            };
            row("Return") << button << int(Qt::Key_Return) << none << "\r" << true;
            // Enter on the keypad arrives with KeypadModifier set, so a handler that accepts
            // Return only without modifiers would miss it. Ignoring modifiers altogether would
            // fail the Ctrl+Return row.
            row("Enter on the keypad")
                << button << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "\r" << true;
            row("space") << button << int(Qt::Key_Space) << none << " " << true;
            row("Ctrl+Return") << button << int(Qt::Key_Return) << int(Qt::ControlModifier) << "\r"
                               << false;
            row("Escape") << button << int(Qt::Key_Escape) << none << "\x1b" << false;
            row("a letter") << button << int(Qt::Key_A) << none << "a" << false;
        }
    }
    void keysOnTheFocusedButton() {
        QFETCH(int, button);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, presses);
        QWidget* window = Form1->Widget();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window, testsupport::EventWaitMilliseconds));
        // For the third button this answer goes to the search that shows it; for the other two it
        // is there for the command the key may start.
        AnswerDialogWith({dir_.Write("taste.txt", "alt")});
        if (button == 3) {
            Click(Form1->Button2);
            QVERIFY(Form1->Button3->Visible());
        }
        // A marker that no command writes. It also replaces the summary left by the search for the
        // third button, so an unchanged "vorher" proves that the key started nothing.
        Form1->Memo1->SetText("vorher");
        TButton* target = button == 1   ? Form1->Button1
                          : button == 2 ? Form1->Button2
                                        : Form1->Button3;
        target->Widget()->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), target->Widget());

        PressKey(static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers), text);

        const std::string summary = button == 1   ? "Es wurden 1 dateien überarbeitet"
                                    : button == 2 ? "es wurden 1 dateien gefunden"
                                                  : "";
        if (!presses) {
            QCOMPARE(Form1->Memo1->Text(), std::string("vorher"));
            // init hid the third button, so it is visible here only where the search above showed
            // it.
            QCOMPARE(Form1->Button3->Visible(), button == 3);
        } else if (button == 3) {
            QVERIFY(!Form1->Panel1->Visible());
            QVERIFY(!Form1->Button3->Visible());
        } else {
            QCOMPARE(Form1->Memo1->Text(), summary);
            QVERIFY(Form1->Button3->Visible());
        }
        // Pressing the third button hides it, and a hidden widget cannot keep the focus, so that
        // case is left out.
        if (!presses || button != 3) {
            QCOMPARE(QApplication::focusWidget(), target->Widget());
        }
    }

    void clicksDuringAReplacePassStartNothing() {
        // Two found files of 5 MB: a nested command would replace twice, a reset would
        // empty the tables under the running pass.
        const std::string content = std::string(5'000'000, 'y') + "alt";
        const std::string a = dir_.Write("gross1.txt", content);
        const std::string b = dir_.Write("gross2.txt", content);
        AnswerDialogWith({a, b});
        // The replacement contains the search text twice, so a second pass would show: "alt"
        // becomes "altalt" after one pass and "altaltaltalt" after two.
        Form1->Edit3->SetText("altalt");
        // init hid this button; it has to be visible for the click during the pass to be a real
        // attempt at a reset.
        Form1->Button3->Show();
        int pumps = 0;
        DuringWrites([&] {
            // The counter goes up before the clicks, so a hook call nested inside one of them does
            // not click again.
            if (++pumps == 1) {
                Click(Form1->Button1);
                Click(Form1->Button2);
                Click(Form1->Button3);
            }
        });
        Click(Form1->Button1);
        DuringWrites({});

        const std::string once = std::string(5'000'000, 'y') + "altalt";
        QCOMPARE(ReadBytes(a), once);
        QCOMPARE(ReadBytes(b), once);
        QCOMPARE(Form1->Memo1->Text(), std::string("Es wurden 2 dateien überarbeitet"));
        QVERIFY(Form1->Panel1->Visible());
        QVERIFY(Form1->Button1->Enabled());
        QVERIFY(Form1->Button2->Enabled());
        QVERIFY(Form1->Button3->Enabled());
    }
};

WANDELWERK_TEST_MAIN(CommandsTest)
#include "CommandsTest.moc"
