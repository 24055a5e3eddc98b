#pragma once

// Driving a modal window from a test. A modal exec() blocks the code that opened the window,
// so a test arms a script first; the script polls for the window and acts on it.

#include "tests/support/EventQueue.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace testsupport {

// Acts on the next modal window once it shows (a modal exec() blocks the caller, so this
// must be armed before). A watchdog closes whatever modal window is still open after
// timeoutMs, so a broken test fails instead of hanging; Acted() says whether it acted.
class ModalScript {
public:
    explicit ModalScript(std::function<void(QWidget*)> action,
                         int timeoutMs = EventWaitMilliseconds)
        : action_(std::move(action)), deadline_(timeoutMs) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start(20);
    }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    bool Acted() const { return acted_; }
    bool TimedOut() const { return timedOut_; }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (deadline_.hasExpired()) {
            timedOut_ = true;
            poll_.stop();
            if (modal != nullptr) {
                modal->close();
            }
            return;
        }
        if (acted_ || modal == nullptr || !modal->isVisible()) {
            return;
        }
        acted_ = true;
        QCoreApplication::processEvents();
        action_(modal);
        // Keep polling: the watchdog still closes a window the action left open.
        if (QApplication::activeModalWidget() == nullptr) {
            poll_.stop();
        }
    }

    std::function<void(QWidget*)> action_;
    QDeadlineTimer deadline_;
    QTimer poll_;
    bool acted_ = false;
    bool timedOut_ = false;
};

} // namespace testsupport
