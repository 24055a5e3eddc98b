#include "system/Termination.h"

#include <windows.h>

namespace sys {

// Windows sends a window program no signals: the end of the session reaches it as window
// messages, which the window toolkit will handle. Until then there is no request to catch.
void CatchTerminationRequests() {}

int TerminationWakeUpHandle() {
    return -1;
}

void DrainTerminationWakeUps() {}

int PendingTerminationSignal() {
    return 0;
}

void EndWithSignal(int signalNumber) {
    ::ExitProcess(static_cast<UINT>(128 + signalNumber));
}

} // namespace sys
