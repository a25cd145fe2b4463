// Fuzz target of the texts formulas read as numbers: any text is read in both date
// systems; what reads is a finite number, a date reading lies within the serials of its
// system with a time that is not negative, and the 1904 reading of a date is 1462 days
// less than the 1900 one (but for the 1900 system's days before March 1900).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "spreadsheet/engine/functions/Coercion.h"
#include "spreadsheet/engine/functions/DateSerial.h"

using namespace stimresp::spreadsheet::engine;

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const DateSystem dates : {DateSystem::Days1900, DateSystem::Days1904}) {
        const detail::DateSystemScope scope(dates);
        if (const auto number = detail::ReadNumberText(text)) {
            Require(std::isfinite(*number));
        }
    }
    const auto in1900 = detail::ReadDateTimeText(text, DateSystem::Days1900);
    const auto in1904 = detail::ReadDateTimeText(text, DateSystem::Days1904);
    for (const auto& reading : {in1900, in1904}) {
        if (reading) {
            Require(reading->days >= 0 && reading->time >= 0.0 && std::isfinite(reading->time));
            Require(reading->hasDate || reading->hasTime);
        }
    }
    if (in1900 && in1904 && in1900->hasDate && in1900->days >= 61) {
        Require(in1900->days - in1904->days == 1462);
    }
    if (in1904) {
        Require(in1900.has_value());
        Require(detail::DateOfSerial(static_cast<double>(in1904->days), DateSystem::Days1904)
                    .has_value());
    }
    return 0;
}
