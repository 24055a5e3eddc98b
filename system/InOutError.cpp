/*
 * Turns an errno and a file name into the exception that reports a failed file operation.
 * RaiseInOutError sorts the number into a kind, builds the German sentence and throws both
 * together with the number. Kind and reason come from two separate tables, so a number can have a
 * kind but no reason (EINVAL), or a reason while its kind is Other (ENOSPC). The wording looks up
 * the kind first, which decides whether the sentence opens with a phrase for that kind or with the
 * number.
 */
#include "system/InOutError.h"

#include "system/Text.h"

#include <cerrno>
#include <cstring>

namespace sys {

namespace {

// The name enters through Bytes because it is in the program's encoding already; the marks are
// source literals, which Message converts. Joined as a literal, the name would be converted a
// second time.
Message Quoted(const std::string& fileName) {
    return "»" + Bytes(fileName) + "«";
}

// The German reason for an errno a user can meet with files, or nullptr when the number
// has none here. The interface is German whatever the locale, so these never come from
// the C library.
const char* ReasonFor(int errnoValue) {
    // EWOULDBLOCK and ENOTSUP are absent because on Linux they equal EAGAIN and EOPNOTSUPP, and a
    // duplicate case label does not compile. Numbers that some systems lack need an #ifdef of
    // their own.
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
        // Stays outside the #ifdef, so that ENOTCONN and ENOLINK reach it even where EHOSTDOWN is
        // not defined.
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
Message WithReason(const char* head, int errnoValue) {
    const char* reason = ReasonFor(errnoValue);
    // ENOENT has no reason, so its head stands alone; EROFS gives "Zugriff verweigert (Dateisystem
    // ist schreibgeschützt)". Wrapping " (" in Message makes the first + a join of texts, since
    // two plain char pointers cannot be added.
    return reason != nullptr ? head + Message(" (") + reason + ")" : Message(head);
}

} // namespace

InOutError::InOutError(InOutErrorKind kind, int number, const Message& message)
    : InOutError(kind, ErrorNumbering::Errno, number, message) {}

InOutError::InOutError(InOutErrorKind kind, ErrorNumbering numbering, int number,
                       const Message& message)
    : std::runtime_error(message.Text()), kind_(kind), numbering_(numbering), number_(number) {}

// The numbering is carried over along with the number: through the shorter constructor a Windows
// error 5 would turn into errno 5, a different failure.
InOutError::InOutError(const InOutError& failure, const Message& message)
    : InOutError(failure.kind_, failure.numbering_, failure.number_, message) {}

InOutErrorKind InOutErrorKindOf(int errnoValue) {
    switch (errnoValue) {
    case ENOENT:
        return InOutErrorKind::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
        return InOutErrorKind::InvalidName;
    case EMFILE:
    case ENFILE:
        return InOutErrorKind::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    // These three are refusals for reasons other than permissions; callers see one kind, and the
    // bracketed reason tells the user which it was.
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return InOutErrorKind::AccessDenied;
    case EEXIST:
        return InOutErrorKind::AlreadyExists;
    default:
        return InOutErrorKind::Other;
    }
}

// Four kinds name themselves; every other failure, "already exists" too, shows its number.
Message InOutErrorMessage(int errnoValue, const std::string& fileName) {
    switch (InOutErrorKindOf(errnoValue)) {
    case InOutErrorKind::FileNotFound:
        return WithReason("Datei nicht gefunden", errnoValue) + ": " + Quoted(fileName);
    case InOutErrorKind::InvalidName:
        return WithReason("Ungültiger Dateiname", errnoValue) + ": " + Quoted(fileName);
    case InOutErrorKind::TooManyOpenFiles:
        return WithReason("Zu viele geöffnete Dateien", errnoValue) + ": " + Quoted(fileName);
    case InOutErrorKind::AccessDenied:
        return WithReason("Zugriff verweigert", errnoValue) + ": " + Quoted(fileName);
    case InOutErrorKind::AlreadyExists:
    case InOutErrorKind::Other:
        break;
    }
    // Only a number without a German reason keeps the system's own text.
    const char* reason = ReasonFor(errnoValue);
    // EEXIST, 17 on Linux, gives "Ein-/Ausgabefehler 17 (Datei existiert bereits): »a.txt«". The
    // strerror text goes through Bytes because the C library delivers it in the locale's encoding,
    // not in that of the source.
    return "Ein-/Ausgabefehler " + Message::Number(errnoValue) + " (" +
           (reason != nullptr ? Message(reason) : Bytes(std::strerror(errnoValue))) +
           "): " + Quoted(fileName);
}

void RaiseInOutError(int errnoValue, const std::string& fileName) {
    // The errno arrives by value, so calls made while the message is built may change the global
    // errno without altering the number thrown.
    throw InOutError(InOutErrorKindOf(errnoValue), errnoValue,
                     InOutErrorMessage(errnoValue, fileName));
}

} // namespace sys
