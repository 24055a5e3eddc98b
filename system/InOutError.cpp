#include "system/InOutError.h"

#include "system/Text.h"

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
    return ToProgramEncoding("»") + fileName + ToProgramEncoding("«");
}

// The German reason for an errno a user can meet with files, or nullptr when the number
// has none here. The interface is German whatever the locale, so these never come from
// the C library.
const char* ReasonFor(int errnoValue) {
    switch (errnoValue) {
    case ENOSPC:
        return "kein Speicherplatz mehr auf dem Datenträger";
#ifdef EDQUOT
    case EDQUOT:
        return "Speicherplatzkontingent überschritten";
#endif
    case EFBIG:
        return "Datei zu groß";
    case EOVERFLOW:
        return "Datei zu groß für diesen Zugriff";
    case EIO:
        return "Lese- oder Schreibfehler des Datenträgers";
#ifdef EREMOTEIO
    case EREMOTEIO:
        return "Lese- oder Schreibfehler auf dem entfernten Datenträger";
#endif
#ifdef EUCLEAN
    case EUCLEAN:
        return "Dateisystem beschädigt";
#endif
    case EBADMSG:
        return "Prüfsummenfehler im Dateisystem";
    case ELOOP:
        return "zu viele symbolische Verknüpfungen";
    case EMLINK:
        return "zu viele Verknüpfungen";
    case EXDEV:
        return "Verknüpfung über Dateisystemgrenzen nicht möglich";
    case EROFS:
        return "Dateisystem ist schreibgeschützt";
    case ETXTBSY:
        return "Programmdatei wird gerade ausgeführt";
    case EISDIR:
        return "ist ein Ordner";
    case ENOTDIR:
        return "ein Teil des Pfades ist kein Ordner";
    case ENAMETOOLONG:
        return "Name zu lang";
    case EBUSY:
        return "Gerät oder Ressource belegt";
    case ENXIO:
        return "Gerät oder Adresse nicht vorhanden";
    case ENODEV:
        return "Gerät nicht vorhanden";
#ifdef ENOMEDIUM
    case ENOMEDIUM:
        return "kein Medium eingelegt";
#endif
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE:
        return "falscher Medientyp";
#endif
    case ESTALE:
        return "Datei auf dem Netzlaufwerk nicht mehr gültig";
    case ETIMEDOUT:
        return "Zeitüberschreitung";
    case ENOTCONN:
    case ENOLINK:
#ifdef EHOSTDOWN
    case EHOSTDOWN:
#endif
        return "Verbindung zum Netzlaufwerk unterbrochen";
    case ENOMEM:
        return "nicht genügend Arbeitsspeicher";
    case ENOBUFS:
        return "nicht genügend Pufferspeicher";
    case EAGAIN:
        return "Ressource vorübergehend nicht verfügbar";
    case EINTR:
        return "Systemaufruf unterbrochen";
    case ENOLCK:
        return "keine Dateisperren verfügbar";
    case EDEADLK:
        return "Verklemmung bei einer Dateisperre vermieden";
    case EEXIST:
        return "Datei existiert bereits";
    case EOPNOTSUPP:
        return "Vorgang wird vom Dateisystem nicht unterstützt";
    case ENOSYS:
        return "Funktion nicht verfügbar";
    case ESPIPE:
        return "Datei erlaubt keine Positionierung";
    case EBADF:
        return "ungültiger Dateideskriptor";
#ifdef ENOKEY
    case ENOKEY:
        return "Schlüssel der verschlüsselten Datei nicht verfügbar";
#endif
    case ECANCELED:
        return "Vorgang abgebrochen";
    default:
        return nullptr;
    }
}

// The head of the message, with the reason in brackets when there is one.
std::string WithReason(const std::string& head, int errnoValue) {
    const char* reason = ReasonFor(errnoValue);
    return ToProgramEncoding(reason != nullptr ? head + " (" + reason + ")" : head);
}

std::string MessageFor(int errnoValue, const std::string& fileName) {
    switch (KindOf(errnoValue)) {
    case FileNotFound:
        return WithReason("Datei nicht gefunden", errnoValue) + ": " + Quoted(fileName);
    case InvalidFileName:
        return WithReason("Ungültiger Dateiname", errnoValue) + ": " + Quoted(fileName);
    case TooManyOpenFiles:
        return WithReason("Zu viele geöffnete Dateien", errnoValue) + ": " + Quoted(fileName);
    case AccessDenied:
        return WithReason("Zugriff verweigert", errnoValue) + ": " + Quoted(fileName);
    default: {
        // Only a number without a German reason keeps the system's own text.
        const char* reason = ReasonFor(errnoValue);
        return "Ein-/Ausgabefehler " + std::to_string(errnoValue) + " (" +
               (reason != nullptr ? ToProgramEncoding(reason) : std::strerror(errnoValue)) +
               "): " + Quoted(fileName);
    }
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
