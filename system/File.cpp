// The parts of the file handle that are the same on every platform.
#include "system/File.h"

#include "system/InOutError.h"
#include "system/Text.h"

#include <cerrno>

namespace sys {

void File::Bind(const std::string& name) {
    name_ = name.substr(0, MaxPathLength);
}

void File::LockForWriting() {
    if (!TryLockForWriting()) {
        throw InOutError(InOutErrorKind::Other, EBUSY,
                         "Die Datei »" + Bytes(name_) +
                             "« wird gerade von einem anderen Programm bearbeitet; sie wurde "
                             "nicht überschrieben");
    }
}

} // namespace sys
