#include "ProgramFixture.h"

#include "app/Unit1.h"
#include "engine/WholeFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

namespace {

std::function<void()> WriteHook;

void PumpWithHook() {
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
    TOpenDialog::SetScriptedAnswer(
        [files](const TOpenDialog&) -> std::optional<std::vector<std::string>> { return files; });
}

void CancelDialog() {
    TOpenDialog::SetScriptedAnswer(
        [](const TOpenDialog&) -> std::optional<std::vector<std::string>> { return std::nullopt; });
}

ShownError CatchErrorBox(const std::function<void()>& action) {
    ShownError seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        seen.shown = true;
        seen.text = box->text().toStdString();
        seen.caption = box->windowTitle().toStdString();
        seen.criticalIcon = box->icon() == QMessageBox::Critical;
        seen.buttons = static_cast<int>(box->buttons().size());
        box->accept();
    });
    // A box that no one closes would hang the test; end it and let the check fail.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    watchdog.setInterval(10000);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
    poll.start();
    watchdog.start();
    action();
    return seen;
}

void OnDialog(std::function<void(QFileDialog*)> action) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(poll, &QTimer::timeout, [poll, started, action] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->isVisible()) {
            poll->stop();
            poll->deleteLater();
            QApplication::processEvents();
            action(dialog);
            if (dialog->isVisible()) {
                QTimer::singleShot(5000, dialog, [dialog] { dialog->reject(); });
            }
        } else if (started->elapsed() > 10000) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start();
}

void TypeNamesAndConfirm(QFileDialog* dialog, const std::string& folder, const std::string& names) {
    dialog->setDirectory(QString::fromStdString(folder));
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (model != nullptr) {
        QTRY_VERIFY_WITH_TIMEOUT(model->rowCount(model->index(QString::fromStdString(folder))) > 0,
                                 5000);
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
