#pragma once

namespace sys {

// Catches the requests to end that come from outside (SIGTERM at logout or shutdown, SIGHUP
// when the terminal goes, SIGINT, SIGQUIT). The handler only notes the signal and wakes the
// event loop through TerminationWakeUpHandle; everything else happens outside it. Where there
// is SIGXFSZ, ignores it, so that a file-size limit is a write error (EFBIG), not the end;
// SIGPIPE too, so that a broken display connection is an error the toolkit handles.
void CatchTerminationRequests();

// A handle that becomes readable when a request arrives (a pipe's reading end), or -1 before
// CatchTerminationRequests.
int TerminationWakeUpHandle();
// Empties the wake-up handle after it became readable.
void DrainTerminationWakeUps();

// Notes a request to end that the window system delivers as a message (the end of the
// session on Windows) just as a caught signal is noted; the caller wakes its own loop.
void RequestTermination(int signalNumber);

// The signal of the first request that arrived, or 0.
int PendingTerminationSignal();

// Ends the program the way the signal would have ended it without a handler.
[[noreturn]] void EndWithSignal(int signalNumber);

} // namespace sys
