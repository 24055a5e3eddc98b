#pragma once

// Shared pieces of the toolkit tests: a private settings folder, the application object, and
// driving modal windows from a polling timer.

#include "tests/support/Files.h"
#include "toolkit/Application.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#define TOOLKIT_TEST_MAIN(TestClass)                                                               \
    int main(int argc, char** argv) {                                                              \
        testsupport::UsePrivateSettingsFolder();                                                   \
        Application->Initialize(argc, argv);                                                       \
        Application->SetTitle("Wandelwerk");                                                       \
        int result = 0;                                                                            \
        {                                                                                          \
            TestClass test;                                                                        \
            result = QTest::qExec(&test, argc, argv);                                              \
        }                                                                                          \
        Application->Shutdown();                                                                   \
        return result;                                                                             \
    }

// Acts on the next modal window once it shows (a modal exec() blocks the caller, so this
// must be armed before). A watchdog closes whatever modal window is still open after
// timeoutMs, so a broken test fails instead of hanging; Finished() says whether it acted.
class ModalScript {
public:
    explicit ModalScript(std::function<void(QWidget*)> action, int timeoutMs = 8000)
        : action_(std::move(action)), deadline_(timeoutMs) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start(20);
    }
    bool Acted() const { return acted_; }
    bool TimedOut() const { return timedOut_; }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (deadline_.hasExpired()) {
            timedOut_ = true;
            poll_.stop();
            if (modal != nullptr)
                modal->close();
            return;
        }
        if (acted_ || modal == nullptr || !modal->isVisible())
            return;
        acted_ = true;
        QCoreApplication::processEvents();
        action_(modal);
        // Keep polling: the watchdog still closes a window the action left open.
        if (QApplication::activeModalWidget() == nullptr)
            poll_.stop();
    }

    std::function<void(QWidget*)> action_;
    QDeadlineTimer deadline_;
    QTimer poll_;
    bool acted_ = false;
    bool timedOut_ = false;
};

// The window's pixels as the user sees them, in logical coordinates.
inline QImage GrabWindow(QWidget* window) {
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}
