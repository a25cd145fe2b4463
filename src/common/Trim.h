#pragma once
// Blanks around a text: the spaces and tabs that a line of a sample file, a setting or an
// option's value may carry around the value itself. Other white space (CR, LF, form feed)
// is the caller's to handle: a line's end is taken off by its reader.

#include <string_view>

namespace stimresp::common {

constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The text without the spaces and tabs at its start and end.
constexpr std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace stimresp::common
