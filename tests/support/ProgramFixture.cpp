/*
 * Drives the program's own form from a test, either by calling its click handlers or by real mouse
 * and key events. The file-open dialog is replaced by a scripted answer, or met as a real window
 * by a ModalScript that must exist before the dialog opens. WriteHook is shared state:
 * DuringWrites sets it, PumpWithHook runs it, and it stays set until the next DuringWrites.
 */
#include "ProgramFixture.h"

#include "engine/WholeFile.h"
#include "form/Unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

namespace {

std::function<void()> WriteHook;

void PumpWithHook() {
    // An empty hook is skipped, since calling an empty std::function throws.
    if (WriteHook) {
        WriteHook();
    }
    Application->ProcessMessages();
}

} // namespace

void PrepareEnvironment() {
    UsePrivateSettingsFolder();
}

void EnterInputScreen() {
    if (Form1->SpeedButton1->Visible()) {
        Form1->SpeedButton1Click(Form1);
    }
    if (Form1->Panel2->Visible()) {
        Form1->Button4Click(Form1);
    }
}

void AnswerDialogWith(const std::vector<std::string>& files) {
    // The files are captured by copy, because the answer is kept for later showings, when the
    // caller's list may be gone.
    TOpenDialog::SetScriptedAnswer(
        [files](const TOpenDialog&) -> std::optional<std::vector<std::string>> { return files; });
}

void CancelDialog() {
    TOpenDialog::SetScriptedAnswer(
        [](const TOpenDialog&) -> std::optional<std::vector<std::string>> { return std::nullopt; });
}

ShownError CatchErrorBox(const std::function<void()>& action) {
    ShownError seen;
    // A box that no one closes would hang the test; the script's watchdog ends it after 30
    // seconds and the check fails.
    ModalScript script([&](QWidget* modal) {
        // The script acts once: if the first modal window is of another kind, shown stays false.
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            return;
        }
        seen.shown = true;
        // Without the invisible break opportunities that let a long name wrap.
        seen.text = box->text().remove(QChar(0x200B)).toStdString();
        seen.caption = box->windowTitle().toStdString();
        seen.criticalIcon = box->icon() == QMessageBox::Critical;
        seen.buttons = static_cast<int>(box->buttons().size());
        box->accept();
    });
    action();
    return seen;
}

ModalScript OnDialog(std::function<void(QFileDialog*)> action) {
    // ModalScript cannot be copied and its timer holds this, so it is built directly in the
    // caller's variable.
    return ModalScript([action = std::move(action)](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY2(dialog != nullptr, "the modal window is not the file-open dialog");
        action(dialog);
    });
}

void TypeNamesAndConfirm(QFileDialog* dialog, const std::string& folder, const std::string& names) {
    dialog->setDirectory(QString::fromStdString(folder));
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (model != nullptr) {
        // The model loads folders in the background; an empty folder would never gain a row and
        // fails here.
        QTRY_VERIFY_WITH_TIMEOUT(model->rowCount(model->index(QString::fromStdString(folder))) > 0,
                                 EventWaitMilliseconds);
    }
    auto* nameBox = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(nameBox != nullptr);
    nameBox->setText(QString::fromStdString(names));
    QTest::keyClick(nameBox, Qt::Key_Return);
}

void Click(TButton* button) {
    QTest::mouseClick(button->Widget(), Qt::LeftButton);
}

void DuringWrites(std::function<void()> action) {
    WriteHook = std::move(action);
    SetMessagePump(&PumpWithHook);
}

} // namespace testsupport
