#include "spreadsheet/xlsx/XmlText.h"

namespace stimresp::spreadsheet::xlsx {

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void AppendXmlEscaped(std::string& out, std::string_view text, bool attribute) {
    // Runs without a character to escape go in one piece.
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity = XmlEntityOf(text[i], attribute);
        if (entity != nullptr) {
            out.append(text.substr(start, i - start));
            out += entity;
            start = i + 1;
        }
    }
    out.append(text.substr(start));
}

std::string XmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendXmlEscaped(out, text, true);
    return out;
}

}  // namespace stimresp::spreadsheet::xlsx
