// Fuzz target of the number-format parser: any code, applied to numbers at the edges of
// the double range and to a text, must neither crash nor hang.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "spreadsheet/engine/NumberFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using stimresp::spreadsheet::engine::NumberFormat;
    const NumberFormat format(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const double number :
         {0.0, -0.0, 1.0, -2.5, 0.125, 1e-300, -1e300, 123456789.987,
          std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()}) {
        (void)format.FormatNumber(number);
        (void)format.FormatNumber(number, stimresp::spreadsheet::engine::DateSystem::Days1904);
    }
    (void)format.FormatText("text");
    (void)stimresp::spreadsheet::engine::GeneralNumberText(
        size > 0 ? static_cast<double>(data[0]) * 1e-7 : 0.0);
    return 0;
}
