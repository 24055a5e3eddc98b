#pragma once

#include "system/Text.h"

#include <string>

// Starts the toolkit, builds the window and runs the message loop until it closes.
// The arguments are ignored.
int RunWandelwerk(int argc, char** argv);

// How start-up tells the user which files it put back after a crash.
enum class RecoveryNotice { MessageBox, StandardOutput };

// Everything up to the message loop, for tests and tools that drive the window themselves;
// the arguments go to the toolkit. Before the window is built, the files a crashed run left
// half-written get their old content back, and the user is told.
void StartWandelwerk(int& argc, char** argv, RecoveryNotice notice = RecoveryNotice::MessageBox);

// Puts back what crashed runs left half-written; returns what to tell the user, "" for nothing.
sys::Message RecoverAfterCrash();
