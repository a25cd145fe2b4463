#include "spreadsheet/xlsx/XstringEscapes.h"
#include "spreadsheet/xlsx/XmlText.h"

#include <array>
#include <cstdint>

namespace stimresp::spreadsheet::xlsx::detail {

namespace {

// The code unit of an escape starting at text[at], or -1 when none starts there.
int32_t EscapeAt(std::string_view text, size_t at) {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') {
        return -1;
    }
    int32_t unit = 0;
    for (size_t i = at + 2; i < at + 6; ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0) {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

void AppendEscape(std::string& out, uint32_t unit) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kDigits[(unit >> shift) & 0xF];
    }
    out += '_';
}

constexpr bool IsEscapedControl(unsigned char c) {
    return c < 0x20 && c != '\t' && c != '\n';
}

// U+FFFE and U+FFFF, which XML does not allow, as UTF-8.
bool IsNonCharacterAt(std::string_view text, size_t at) {
    return at + 2 < text.size() && static_cast<unsigned char>(text[at]) == 0xEF &&
           static_cast<unsigned char>(text[at + 1]) == 0xBF &&
           (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xBE;
}

}  // namespace

void DecodeXstring(std::string& text) {
    size_t at = text.find("_x");
    if (at == std::string::npos) {
        return;
    }
    std::string out(text, 0, at);
    while (at < text.size()) {
        const int32_t unit = EscapeAt(text, at);
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) {
            out += text[at++];
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int32_t low = EscapeAt(text, at + 7);
            if (low < 0xDC00 || low > 0xDFFF) {
                out += text[at++];
                continue;
            }
            AppendUtf8(out, 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                                (static_cast<uint32_t>(low) - 0xDC00));
            at += 14;
            continue;
        }
        AppendUtf8(out, static_cast<uint32_t>(unit));
        at += 7;
    }
    text = std::move(out);
}

// The bytes that may start what AppendXstring escapes; most texts have none.
constexpr std::array<bool, 256> kMayNeedEscape = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<size_t>(c)] =
            IsEscapedControl(static_cast<unsigned char>(c)) || c == '_' || c == 0xEF;
    }
    return table;
}();

// The bytes that may make a text other than plain element text: those above, and what XML
// escapes in element content.
constexpr std::array<bool, 256> kMayNotBePlain = [] {
    std::array<bool, 256> table = kMayNeedEscape;
    for (const char c : {'&', '<', '>', '\r'}) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}();

bool IsPlainElementText(std::string_view text) {
    for (const char c : text) {
        if (kMayNotBePlain[static_cast<unsigned char>(c)]) {
            return false;
        }
    }
    return true;
}

bool NeedsXstringEscapes(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!kMayNeedEscape[c]) {
            continue;
        }
        if (IsEscapedControl(c) || (c == '_' && EscapeAt(text, i) >= 0) ||
            (c == 0xEF && IsNonCharacterAt(text, i))) {
            return true;
        }
    }
    return false;
}

void AppendXstring(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsEscapedControl(c)) {
            AppendEscape(out, c);
        } else if (c == '_' && EscapeAt(text, i) >= 0) {
            AppendEscape(out, '_');
        } else if (c == 0xEF && IsNonCharacterAt(text, i)) {
            AppendEscape(out, 0xFFFE | (static_cast<unsigned char>(text[i + 2]) & 1));
            i += 2;
        } else {
            out += text[i];
        }
    }
}

}  // namespace stimresp::spreadsheet::xlsx::detail
