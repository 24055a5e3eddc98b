#pragma once

// Starts the toolkit, builds the window and runs the message loop until it closes.
// Arguments other than the toolkit's own are ignored.
int RunWandelwerk(int argc, char** argv);

// The first three steps alone, for tests that drive the window themselves.
void StartWandelwerk(int& argc, char** argv);
