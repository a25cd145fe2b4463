#pragma once
// Range address texts as the analysis writes them: a literal part joined to the decimal
// digits of a row number, no blanks. Internal to the analysis routines.

#include <cstdint>
#include <string>
#include <string_view>

namespace stimresp::spreadsheet::detail {

// "$B$2:$B$" + lastRow, "$G$2:$J$" + lastRow.
inline std::string FromRow2(std::string_view firstColumn, std::string_view lastColumn,
                            int32_t lastRow) {
    std::string text;
    text.reserve(16);
    text.append("$").append(firstColumn).append("$2:$").append(lastColumn).append("$");
    text.append(std::to_string(lastRow));
    return text;
}

}  // namespace stimresp::spreadsheet::detail
