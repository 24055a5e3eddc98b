#include "system/Locale.h"

#include <windows.h>

namespace sys {

// The ANSI code page names the set, as iconv knows it: "CP1252", "CP932".
std::string CurrentCodeset() {
    return "CP" + std::to_string(::GetACP());
}

// The lead bytes come from the system itself, so every double-byte code page is known, also
// one that the table of names lacks.
void FixLocaleEncoding() {
    LocaleEncoding encoding;
    encoding.kind = EncodingKind::SingleByte;
    encoding.iconvName = CurrentCodeset();
    CPINFO information;
    if (::GetCPInfo(CP_ACP, &information)) {
        if (information.MaxCharSize == 2) {
            for (int i = 0; i + 1 < MAX_LEADBYTES && information.LeadByte[i] != 0; i += 2) {
                for (unsigned b = information.LeadByte[i]; b <= information.LeadByte[i + 1]; ++b) {
                    encoding.leadBytes.set(b);
                }
            }
        }
        if (encoding.leadBytes.any()) {
            encoding.kind = EncodingKind::DoubleByte;
        } else if (::GetACP() == CP_UTF8) {
            encoding = EncodingOf("UTF-8");
        }
    }
    FixLocaleEncoding(encoding);
}

} // namespace sys
