#pragma once

// Waiting for the event loop from a test: for what was queued before, or for a frame's timer.

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>
#include <QTimer>
#include <memory>

namespace testsupport {

constexpr int EventWaitMilliseconds = 30000;

// Runs the event loop until the events queued before this call have been handled: a marker
// queued now is handled after them. False when that took longer than 30 s.
inline bool WaitForQueuedEvents() {
    auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        qApp, [reached] { *reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([reached] { return *reached; }, EventWaitMilliseconds);
}

// Runs the event loop until every precise timer started before this call to fire within
// milliseconds has fired: a timer of that time started now fires after them. False when that
// took longer than 30 s.
inline bool WaitForTimersOf(int milliseconds) {
    auto reached = std::make_shared<bool>(false);
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, qApp, [reached] { *reached = true; });
    return QTest::qWaitFor([reached] { return *reached; }, EventWaitMilliseconds);
}

} // namespace testsupport
