// Fuzz target: the lenient number reader and the 16-bit rounding never crash, and the
// reading is stable against blanks inserted anywhere.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/NumberReading.h"
#include "common/NumberText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const double value = stimresp::common::ReadLenientNumber(text);
    if (std::isnan(value)) {
        std::abort();
    }

    std::string spaced;
    for (char c : text) {
        spaced += c;
        spaced += ' ';
    }
    const double again = stimresp::common::ReadLenientNumber(spaced);
    if (!(again == value)) {
        std::abort();
    }

    (void)stimresp::common::RoundHalfEvenToInt16(value);
    if (std::isfinite(value) && std::fabs(value) < 3.0e38) {
        (void)stimresp::common::DisplayText(static_cast<float>(value));
    }
    return 0;
}
