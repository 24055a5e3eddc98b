#include "system/Termination.h"

#include <windows.h>

namespace sys {

namespace {
int PendingRequest = 0;
} // namespace

// Windows sends a window program no signals: the end of the session reaches it as window
// messages, which the window toolkit turns into RequestTermination.
void CatchTerminationRequests() {}

int TerminationWakeUpHandle() {
    return -1;
}

void DrainTerminationWakeUps() {}

void RequestTermination(int signalNumber) {
    if (PendingRequest == 0) {
        PendingRequest = signalNumber;
    }
}

int PendingTerminationSignal() {
    return PendingRequest;
}

void EndWithSignal(int signalNumber) {
    ::ExitProcess(static_cast<UINT>(128 + signalNumber));
}

} // namespace sys
