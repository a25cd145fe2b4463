#pragma once
// Case-blind comparison of names over ASCII letters only: sheet names, function names,
// part names, driver names. Bytes outside A-Z and a-z compare as they are, so UTF-8
// sequences are never folded (and never depend on the C locale, as std::tolower does).

#include <string>
#include <string_view>

namespace stimresp::common {

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

// The text with a-z turned to A-Z: a key for maps that look names up case-blind.
inline std::string ToAsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = AsciiUpper(c);
    }
    return upper;
}

}  // namespace stimresp::common
