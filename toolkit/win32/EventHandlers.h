#pragma once

// Running the program's handlers from the window procedures, through the application object;
// for toolkit sources only.

#include "toolkit/Object.h"

namespace win32 {

// Runs an event handler through the application object, so that no exception reaches the
// window procedure.
void CallHandler(const TNotifyEvent& handler, TObject* sender);

// The end of the session: a rewrite that runs ends as a request to end ends it.
void EndSessionRequested();

} // namespace win32
