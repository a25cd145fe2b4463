#pragma once
// printf's "%.15G" of a double as the standard library writes it (to_chars, general
// form, 15 significant digits, an upper-case exponent): what the complex-number writer
// must reproduce for every part, kept apart from the product's own number texts so the
// comparisons never check the writer against itself.

#include <charconv>
#include <string>

namespace stimresp::spreadsheet::engine::testing {

inline std::string PrintfReference(double number) {
    char text[64];
    const auto end =
        std::to_chars(text, text + sizeof text, number, std::chars_format::general, 15).ptr;
    std::string result(text, end);
    for (char& c : result) {
        if (c == 'e') {
            c = 'E';
        }
    }
    return result;
}

}  // namespace stimresp::spreadsheet::engine::testing
