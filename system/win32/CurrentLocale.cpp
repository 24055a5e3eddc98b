#include "system/Locale.h"
#include "system/Text.h"

#include <cstdlib>
#include <windows.h>

namespace sys {

// The ANSI code page names the set, as iconv knows it: "CP1252", "CP932".
std::string CurrentCodeset() {
    return "CP" + std::to_string(::GetACP());
}

// -fexec-charset=CP1252 compiles every literal so.
std::string SourceCodeset() {
    return "CP1252";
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

// The program's texts are compiled to Windows-1252; each character goes into the ANSI code page
// by itself, without Windows' best-fit guesses, so that one the code page lacks is spelt in
// ASCII and the rest stays.
std::string ToProgramEncoding(const std::string& sourceText) {
    const LocaleEncoding& encoding = ProgramEncoding();
    const UINT codePage = encoding.kind == EncodingKind::Utf8
                              ? CP_UTF8
                              : static_cast<UINT>(std::atoi(encoding.iconvName.c_str() + 2));
    if (codePage == 1252) {
        return sourceText;
    }
    std::string out;
    out.reserve(sourceText.size());
    for (const char byte : sourceText) {
        if (static_cast<unsigned char>(byte) < 0x80) {
            out += byte;
            continue;
        }
        wchar_t character = 0;
        char converted[8];
        BOOL lacking = FALSE;
        BOOL* lackingFlag = codePage == CP_UTF8 ? nullptr : &lacking;
        int length = 0;
        if (::MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, &byte, 1, &character, 1) == 1) {
            length = ::WideCharToMultiByte(codePage, codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS,
                                           &character, 1, converted, sizeof converted, nullptr,
                                           lackingFlag);
        }
        if (length > 0 && !lacking) {
            out.append(converted, static_cast<std::size_t>(length));
        } else {
            out += NearestAscii(static_cast<char32_t>(character));
        }
    }
    return out;
}

} // namespace sys
