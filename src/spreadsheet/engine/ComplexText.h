#pragma once
// The text form of complex numbers that COMPLEX writes and IMABS, IMREAL, IMAGINARY and
// the other IM functions read; the Fourier tool writes its results in the same form.
//
// Written: the real part, then the imaginary part with its sign and the suffix, each part
// as NumberText writes a number (up to 15 significant digits, exponents "1.5E-10"); a
// zero part is left out, a coefficient of 1 or -1 is written as the bare suffix:
// "12.5", "-3.25i", "1.5-2.25i", "i", "-i", "0", "1E+20+i".
//
// Read: the same forms with "i" or "j", either case of "e" in exponents, an optional
// leading "+", a plain real number; no blanks anywhere, no upper-case "I"/"J".

#include <complex>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace stimresp::spreadsheet::engine {

// suffix is 'i' or 'j'.
std::string FormatComplex(std::complex<double> number, char suffix = 'i');

// The most FormatComplexInto writes, and so the room it needs at out.
inline constexpr size_t kComplexTextRoom = 96;
// Writes FormatComplex(number, suffix) at out and returns the end of the text; for
// callers that store many texts without a string each.
char* FormatComplexInto(std::complex<double> number, char suffix, char* out);

std::optional<std::complex<double>> ParseComplex(std::string_view text);

// As ParseComplex, also telling which suffix the text used ('i' when it has none, as a
// plain real number has not).
struct ComplexReading {
    std::complex<double> number;
    char suffix = 'i';
    bool hasSuffix = false;
};
std::optional<ComplexReading> ReadComplex(std::string_view text);

}  // namespace stimresp::spreadsheet::engine
