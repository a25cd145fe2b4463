// Fuzz target of the complex-number texts: any text is read; what reads is written
// again, and that text must read, and what it reads write and read back exactly
// (below 1E308); a plain number must read
// as from_chars reads it. The first 16 bytes as two doubles are written and must give printf's
// "%.15G" of each part in the forms of FormatComplex.
#include <bit>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "PrintfReference.h"
#include "spreadsheet/engine/ComplexText.h"

using namespace stimresp::spreadsheet::engine;

namespace {

using testing::PrintfReference;

void CheckReading(std::string_view text) {
    const auto reading = ReadComplex(text);
    if (!reading) {
        return;
    }
    // Near the largest double, 15 digits round beyond it and do not read back.
    if (std::fabs(reading->number.real()) > 1e308 || std::fabs(reading->number.imag()) > 1e308) {
        return;
    }
    // The written text reads; what it reads (a value of at most 15 digits) is written as
    // the same digits and reads back exactly. (Not the first text itself: a part that
    // rounds to 1, as 1.0000000000000047, is written "1i", and 1 then as "i".)
    const auto again = ReadComplex(FormatComplex(reading->number, reading->suffix));
    if (!again) {
        std::abort();
    }
    const auto third = ReadComplex(FormatComplex(again->number, again->suffix));
    if (!third || third->number != again->number || third->suffix != again->suffix) {
        std::abort();
    }
    double expected = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), expected);
    if (result.ec == std::errc() && result.ptr == text.data() + text.size() &&
        std::isfinite(expected) &&
        std::bit_cast<uint64_t>(reading->number.real()) != std::bit_cast<uint64_t>(expected)) {
        std::abort();
    }
}

void CheckWriting(double re, double im) {
    if (!std::isfinite(re) || !std::isfinite(im)) {
        return;
    }
    std::string expected;
    if (re != 0.0 || im == 0.0) {
        expected = re == 0.0 ? "0" : PrintfReference(re);
    }
    if (im != 0.0) {
        if (re != 0.0 && im > 0.0) {
            expected += "+";
        }
        expected += im == 1.0 ? "" : im == -1.0 ? "-" : PrintfReference(im);
        expected += "i";
    }
    char buffer[kComplexTextRoom];
    if (std::string_view(buffer, static_cast<size_t>(FormatComplexInto({re, im}, 'i', buffer) -
                                                     buffer)) != expected) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Read in place, so that a read beyond the text is a read beyond the fuzzer's buffer.
    CheckReading(std::string_view(reinterpret_cast<const char*>(data), size));
    if (size >= 16) {
        double parts[2];
        std::memcpy(parts, data, sizeof parts);
        CheckWriting(parts[0], parts[1]);
    }
    return 0;
}
