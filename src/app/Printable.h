#pragma once
// Text from outside (file names, option values, lines of a data file) as it may be shown
// in a message on a terminal: bytes that are not printable are escaped, never sent raw.

#include <string>
#include <string_view>
#include <vector>

namespace stimresp::app {

// The text with every byte that is not part of a printable UTF-8 character escaped:
// tab, line feed and carriage return as \t, \n, \r; other control characters (C0, DEL,
// and the C1 controls U+0080 to U+009F) and bytes that are not valid UTF-8 as \xHH.
// Printable ASCII and valid UTF-8 characters from U+00A0 on are kept as they are.
std::string Printable(std::string_view text);

// File names for a report line, each Printable, separated by ", "; "none" for none.
std::string PrintableList(const std::vector<std::string>& names);

}  // namespace stimresp::app
