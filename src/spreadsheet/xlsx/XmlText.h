#pragma once
// Small text helpers of the file layer: for the XML the writer builds by hand (the cell
// table, charts), and the hex digits of escapes in texts and part names.

#include <cstdint>
#include <string>
#include <string_view>

namespace stimresp::spreadsheet::xlsx {

// Appends the UTF-8 encoding of a Unicode code point (at most U+10FFFF).
void AppendUtf8(std::string& out, uint32_t code);

// The entity that stands for c in element content (or, with attribute, in an attribute
// value), or nullptr for a character written as it is.
constexpr const char* XmlEntityOf(char c, bool attribute) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return attribute ? "&quot;" : nullptr;
        case '\r':
            return "&#13;";  // a character reference, so line-end normalisation keeps it
        default:
            return nullptr;
    }
}

// Appends text escaped for element content (& < > and CR as a character reference, so
// that a reader's line-end normalisation keeps it), or with attribute also " as &quot;.
void AppendXmlEscaped(std::string& out, std::string_view text, bool attribute = false);

// The text escaped for element content and for attribute values alike.
std::string XmlEscaped(std::string_view text);

// The value of a hex digit in either case; -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace stimresp::spreadsheet::xlsx
