#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

namespace sys {

// The first bytes of text, at most maxBytes of them, never ending inside a character of
// the program's encoding (UTF-8 or a double-byte set); single-byte sets cut anywhere.
std::string CutText(const std::string& text, std::size_t maxBytes);

// A text of the program's own as its source spells it (UTF-8; Windows-1252 in the Windows
// build) in the program's encoding, ready to be joined with file names and typed text, which
// are bytes in that encoding already. A character the encoding lacks takes its NearestAscii
// spelling, so "ü" is "ue" in Shift_JIS. ASCII text comes back unchanged.
std::string ToProgramEncoding(const std::string& sourceText);

// How a character is spelt in ASCII where the encoding lacks it: the German letters as German
// spells them without umlauts ("ae", "Oe", "ss"), quotation marks as '"' or '\'', a dash as
// "-", "→" as "->", "…" as "...", "€" as "EUR"; any other character as "?".
std::string NearestAscii(char32_t character);

// A text on its way to the user, in the program's encoding. Text of the program's own enters
// as its source spells it and is converted on the way in; bytes that are in the program's
// encoding already (file names, typed text, the C library's texts) enter only through Bytes.
// Every error, status line and box text is one, so no piece of it can skip the conversion.
class Message {
public:
    // Implicit, so that a message reads as it is spelt: "Die Datei »" + Bytes(name) + "«".
    Message(const char* sourceText) : text_(ToProgramEncoding(sourceText)) {}
    static Message FromSource(const std::string& sourceText) {
        return Message(ToProgramEncoding(sourceText), Encoded{});
    }
    static Message Bytes(std::string bytes) { return Message(std::move(bytes), Encoded{}); }
    template <class Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    static Message Number(Integer value) {
        return Message(std::to_string(value), Encoded{});
    }

    Message& operator+=(const Message& more) {
        text_ += more.text_;
        return *this;
    }
    friend Message operator+(Message left, const Message& right) { return left += right; }

    const std::string& Text() const { return text_; }

private:
    struct Encoded {};
    Message(std::string bytes, Encoded) : text_(std::move(bytes)) {}
    std::string text_;
};

// Shorter at the places that join names into messages.
inline Message Bytes(std::string bytes) {
    return Message::Bytes(std::move(bytes));
}

} // namespace sys
