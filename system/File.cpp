// The parts of the file handle that are the same on every platform.
#include "system/File.h"

#include "system/InOutError.h"
#include "system/Text.h"

#include <cerrno>

namespace sys {

void File::Bind(const std::string& name) {
    name_ = name.substr(0, MaxPathLength);
}

namespace {

[[noreturn]] void RaiseInUse(const std::string& name) {
    throw InOutError(InOutErrorKind::Other, EBUSY,
                     "Die Datei »" + Bytes(name) +
                         "« wird gerade von einem anderen Programm bearbeitet; sie wurde "
                         "nicht überschrieben");
}

} // namespace

void File::LockForWriting() {
    if (!TryLockForWriting()) {
        RaiseInUse(name_);
    }
}

void File::LockLeavingReadable() {
    if (!TryLockLeavingReadable()) {
        RaiseInUse(name_);
    }
}

} // namespace sys
