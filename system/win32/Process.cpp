#include "system/Process.h"

#include <windows.h>

namespace sys {

unsigned long ProcessId() {
    return ::GetCurrentProcessId();
}

} // namespace sys
