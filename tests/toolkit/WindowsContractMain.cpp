// Runs the toolkit's shared tests on the Windows backend, with one application object for the
// run, on the X server of the test run.

#include "WindowsTestSupport.h"
#include "toolkit/Application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    LeaveWindowsUnmanaged();
    testing::InitGoogleTest(&argc, argv);
    Application->Initialize(argc, argv);
    Application->SetTitle("Wandelwerk");
    const int result = RUN_ALL_TESTS();
    Application->Shutdown();
    return result;
}
