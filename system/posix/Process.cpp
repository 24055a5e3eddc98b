#include "system/Process.h"

#include <unistd.h>

namespace sys {

unsigned long ProcessId() {
    return static_cast<unsigned long>(::getpid());
}

} // namespace sys
