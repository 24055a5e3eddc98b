#include "system/Locale.h"

#include <langinfo.h>

namespace sys {

std::string CurrentCodeset() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset == nullptr ? std::string() : std::string(codeset);
}

void FixLocaleEncoding() {
    FixLocaleEncoding(EncodingOf(CurrentCodeset()));
}

} // namespace sys
