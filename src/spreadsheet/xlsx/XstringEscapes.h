#pragma once
// Text of string items and cell values as SpreadsheetML writes it: a character that XML
// cannot carry is written as "_xHHHH_", the hex digits of its UTF-16 code unit, and an
// underscore that would start such a sequence in the text itself as "_x005F_". Internal
// to the file layer.

#include <string>
#include <string_view>

namespace stimresp::spreadsheet::xlsx::detail {

// Replaces every escape in text by the character it stands for; a surrogate pair of
// escapes gives one character, a lone surrogate stays as written.
void DecodeXstring(std::string& text);

// Whether text holds anything AppendXstring would escape.
bool NeedsXstringEscapes(std::string_view text);

// Whether text goes into element content as it is: nothing for AppendXstring or for XML
// escaping (& < > CR) to change, found in one pass (most texts of a sheet are such).
bool IsPlainElementText(std::string_view text);

// Appends text with the escapes: control characters but tab and line feed (a carriage
// return too, which XML reading would turn into a line feed), U+FFFE and U+FFFF, and the
// underscore of a literal "_xHHHH_". The result still needs XML's own escaping.
void AppendXstring(std::string& out, std::string_view text);

}  // namespace stimresp::spreadsheet::xlsx::detail
