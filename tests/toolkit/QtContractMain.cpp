// Runs the toolkit's shared tests on the Qt backend, with one application object for the run.

#include "tests/support/Files.h"
#include "toolkit/Application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testsupport::UsePrivateSettingsFolder();
    testing::InitGoogleTest(&argc, argv);
    Application->Initialize(argc, argv);
    Application->SetTitle("Wandelwerk");
    const int result = RUN_ALL_TESTS();
    Application->Shutdown();
    return result;
}
