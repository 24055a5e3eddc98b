#pragma once

// Shared pieces of the toolkit tests: a private settings folder, the application object, and
// driving modal windows from a polling timer.

#include "tests/support/Files.h"
#include "tests/support/ModalWindow.h"
#include "toolkit/Application.h"

#include <QImage>
#include <QTest>
#include <QWidget>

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

using testsupport::ModalScript;

// The window's pixels as the user sees them, in logical coordinates.
inline QImage GrabWindow(QWidget* window) {
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}
