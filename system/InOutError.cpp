#include "system/InOutError.h"

#include <cerrno>
#include <cstring>

namespace sys {

namespace {

enum : int {
    FileNotFound = 2,
    InvalidFileName = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
};

// The kind of failure for an errno, or 0 when it has none of its own.
int KindOf(int errnoValue) {
    switch (errnoValue) {
    case ENOENT:
        return FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
        return InvalidFileName;
    case EMFILE:
    case ENFILE:
        return TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return AccessDenied;
    default:
        return 0;
    }
}

std::string Quoted(const std::string& fileName) {
    return "»" + fileName + "«";
}

std::string MessageFor(int errnoValue, const std::string& fileName) {
    switch (KindOf(errnoValue)) {
    case FileNotFound:
        return "Datei nicht gefunden: " + Quoted(fileName);
    case InvalidFileName:
        return "Ungültiger Dateiname: " + Quoted(fileName);
    case TooManyOpenFiles:
        return "Zu viele geöffnete Dateien: " + Quoted(fileName);
    case AccessDenied:
        return "Zugriff verweigert: " + Quoted(fileName);
    default:
        return "Ein-/Ausgabefehler " + std::to_string(errnoValue) + " (" +
               std::strerror(errnoValue) + "): " + Quoted(fileName);
    }
}

} // namespace

InOutError::InOutError(int code, const std::string& message)
    : std::runtime_error(message), code_(code) {}

int InOutErrorCode(int errnoValue) {
    const int kind = KindOf(errnoValue);
    return kind != 0 ? kind : errnoValue;
}

void RaiseInOutError(int errnoValue, const std::string& fileName) {
    throw InOutError(InOutErrorCode(errnoValue), MessageFor(errnoValue, fileName));
}

} // namespace sys
