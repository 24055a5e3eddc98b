#pragma once

// Starts the toolkit, builds the window and runs the message loop until it closes.
// The arguments are ignored.
int RunWandelwerk(int argc, char** argv);

// Everything up to the message loop, for tests that drive the window themselves; the
// arguments go to the toolkit.
void StartWandelwerk(int& argc, char** argv);
