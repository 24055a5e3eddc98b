#pragma once

#include "app/Startup.h"
#include "tests/support/Files.h"
#include "tests/support/ModalWindow.h"
#include "toolkit/Application.h"

#include <QtTest>
#include <functional>
#include <string>
#include <vector>

class QFileDialog;
class QMessageBox;
class TButton;

namespace testsupport {

// Points Qt at a private configuration folder, so that the dialog's history never lands in
// the user's home. The offscreen platform comes from the test's environment.
void PrepareEnvironment();

// Clicks START and "aha !", as a user does to reach the input screen.
void EnterInputScreen();

// Every following showing of the file-open dialog answers with these files.
void AnswerDialogWith(const std::vector<std::string>& files);
void CancelDialog();

// What the error box showed.
struct ShownError {
    bool shown = false;
    std::string text;
    std::string caption;
    bool criticalIcon = false;
    int buttons = 0;
};

// Runs action; an error box that opens meanwhile is read and closed with OK.
ShownError CatchErrorBox(const std::function<void()>& action);

// Runs action on the real file-open dialog once it shows, for as long as the returned script
// lives; a dialog still open after ten seconds is closed so that a broken test fails.
[[nodiscard]] ModalScript OnDialog(std::function<void(QFileDialog*)> action);

// In the dialog: goes to folder and confirms the names typed into its name box, as the user
// types them ("a.txt", or "\"a.txt\" \"b.txt\"" for several).
void TypeNamesAndConfirm(QFileDialog* dialog, const std::string& folder, const std::string& names);

// A click on the button as the user makes it, through the toolkit's event handling.
void Click(TButton* button);

// Runs after every chunk the writer writes, before the real message pump.
void DuringWrites(std::function<void()> action);

} // namespace testsupport

// A Qt Test main that starts the program's window first.
#define WANDELWERK_TEST_MAIN(TestClass)                                                            \
    int main(int argc, char** argv) {                                                              \
        testsupport::PrepareEnvironment();                                                         \
        StartWandelwerk(argc, argv);                                                               \
        TestClass test;                                                                            \
        const int result = QTest::qExec(&test, argc, argv);                                        \
        Application->Shutdown();                                                                   \
        return result;                                                                             \
    }
