// Complex-number family over the text form of ComplexText.h.
//
// Arguments are complex-number texts or plain numbers; a malformed text is #NUM!, a
// boolean #VALUE!, and an empty cell counts as 0 (Excel reads a blank as 0 here;
// LibreOffice refuses it). Results are written with "j" when an argument used "j",
// otherwise with "i". IMSUM and IMPRODUCT take ranges as the spreadsheet programs do: every
// non-empty cell counts, an omitted argument is 0. The other functions take one value
// per argument: a range there gives the cell in the formula's row or column, as
// everywhere.
#include <algorithm>
#include <cmath>

#include "spreadsheet/engine/ComplexText.h"
#include "spreadsheet/engine/functions/Coercion.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

char SuffixOf(const Args& a) {
    for (size_t i = 0; i < a.Count(); ++i) {
        if (a.Suffix(i) == 'j') {
            return 'j';
        }
    }
    return 'i';
}

// Calls f(z) for the complex numbers of all 'v' arguments in order; the first error met
// is the result. suffix becomes 'j' when a text used it.
template <class F>
std::optional<ErrorCode> ForEachComplex(const Args& a, char& suffix, F&& f) {
    std::optional<ErrorCode> error;
    suffix = 'i';
    for (size_t i = 0; i < a.Count() && !error; ++i) {
        if (a.Missing(i)) {
            f(std::complex<double>());
            continue;
        }
        a.Visit(i, [&](const Value& v, bool) {
            std::complex<double> z;
            char s = 'i';
            if (const auto e = ToComplex(v, z, s)) {
                error = e;
                return false;
            }
            suffix = s == 'j' ? 'j' : suffix;
            f(z);
            return true;
        });
    }
    return error;
}

Value ComplexResult(std::complex<double> z, char suffix) {
    if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) {
        return ErrorResult(ErrorCode::Num);
    }
    return Value::Text(FormatComplex(z, suffix));
}

// COMPLEX(real, imaginary, [suffix]): the suffix is "i", "j" or empty (meaning "i").
Value Complex(const Args& a) {
    char suffix = 'i';
    if (a.Count() > 2 && !a.Missing(2)) {
        const std::string_view s = a.Text(2);
        if (s == "j") {
            suffix = 'j';
        } else if (!s.empty() && s != "i") {
            return ErrorResult(ErrorCode::Value);
        }
    }
    return ComplexResult({a.Number(0), a.Number(1)}, suffix);
}
// sqrt(x^2 + y^2) where that can neither overflow nor underflow, hypot (slower) elsewhere.
double Magnitude(std::complex<double> z) {
    const double x = std::fabs(z.real());
    const double y = std::fabs(z.imag());
    if (std::max(x, y) < 1e150 && std::min(x, y) > 1e-150) {
        return std::sqrt(x * x + y * y);
    }
    return std::hypot(x, y);
}

Value ImAbs(const Args& a) {
    return Value::Number(Magnitude(a.Complex(0)));
}
Value ImReal(const Args& a) {
    return Value::Number(a.Complex(0).real());
}
Value Imaginary(const Args& a) {
    return Value::Number(a.Complex(0).imag());
}
// The argument of 0 is undefined: #DIV/0! as in Excel. The result lies in (-pi, pi]:
// "-1-0i" has a negative zero imaginary part, which std::arg would turn into -pi.
Value ImArgument(const Args& a) {
    const auto z = a.Complex(0);
    if (z == std::complex<double>()) {
        return ErrorResult(ErrorCode::Div0);
    }
    return Value::Number(std::atan2(z.imag() == 0.0 ? 0.0 : z.imag(), z.real()));
}
Value ImConjugate(const Args& a) {
    return ComplexResult(std::conj(a.Complex(0)), SuffixOf(a));
}
Value ImSum(const Args& a) {
    std::complex<double> sum;
    char suffix = 'i';
    if (const auto error = ForEachComplex(a, suffix, [&](std::complex<double> z) { sum += z; })) {
        return ErrorResult(*error);
    }
    return ComplexResult(sum, suffix);
}
Value ImSub(const Args& a) {
    return ComplexResult(a.Complex(0) - a.Complex(1), SuffixOf(a));
}
Value ImProduct(const Args& a) {
    std::complex<double> product(1.0, 0.0);
    char suffix = 'i';
    if (const auto error =
            ForEachComplex(a, suffix, [&](std::complex<double> z) { product *= z; })) {
        return ErrorResult(*error);
    }
    return ComplexResult(product, suffix);
}
// Division by 0 is #NUM! as in Excel.
Value ImDiv(const Args& a) {
    if (a.Complex(1) == std::complex<double>()) {
        return ErrorResult(ErrorCode::Num);
    }
    return ComplexResult(a.Complex(0) / a.Complex(1), SuffixOf(a));
}

constexpr FunctionDeclaration kComplex[] = {
    {"COMPLEX", 2, 3, "nnt", Complex},
    {"IMABS", 1, 1, "c", ImAbs},
    {"IMREAL", 1, 1, "c", ImReal},
    {"IMAGINARY", 1, 1, "c", Imaginary},
    {"IMARGUMENT", 1, 1, "c", ImArgument},
    {"IMCONJUGATE", 1, 1, "c", ImConjugate},
    {"IMSUM", 1, kVariadic, "v", ImSum},
    {"IMSUB", 2, 2, "c", ImSub},
    {"IMPRODUCT", 1, kVariadic, "v", ImProduct},
    {"IMDIV", 2, 2, "c", ImDiv},
};

}  // namespace

std::span<const FunctionDeclaration> ComplexFunctions() {
    return kComplex;
}

}  // namespace stimresp::spreadsheet::engine::detail
