/*
 * Words and throws the two refusals to use a state folder; both carry EACCES although no system
 * call need have failed, so callers meet an ordinary access-denied InOutError.
 */
#include "system/OwnFolder.h"

#include "system/InOutError.h"
#include "system/Text.h"

namespace sys {

// The reason lands between a colon and a semicolon, so it must be a clause without a capital or
// full stop of its own.
void RefuseStateFolder(const std::string& folder, const Message& why) {
    throw InOutError(InOutErrorKind::AccessDenied, EACCES,
                     "Der Ordner »" + Bytes(folder) +
                         "« für die Journale von Wandelwerk ist nicht sicher: " + why +
                         "; Wandelwerk überschreibt keine Datei und stellt nichts daraus "
                         "wieder her, bis das behoben ist");
}

void RefuseVolatileStateFolder(const std::string& folder) {
    throw InOutError(
        InOutErrorKind::AccessDenied, EACCES,
        "Der Ordner »" + Bytes(folder) +
            "« für die Journale von Wandelwerk liegt im Arbeitsspeicher (tmpfs oder ramfs) "
            "und übersteht keinen Stromausfall; Wandelwerk überschreibt darum keine Datei "
            "auf einem Datenträger, solange er dort liegt");
}

} // namespace sys
