// Complex-number family over the text form of ComplexText.h.
//
// Arguments are complex-number texts or plain numbers; a malformed text is #NUM!, a
// boolean #VALUE!, and an empty cell counts as 0 (Excel reads a blank as 0 here;
// LibreOffice refuses it). Results are written with "j" when an argument used "j",
// otherwise with "i"; arguments that mix the two suffixes ("3+4i" and "1-2j") are #NUM!,
// while a plain number goes with either. IMSUM and IMPRODUCT take ranges as the spreadsheet
// programs do: every non-empty cell counts, an omitted argument is 0. The other functions take one
// value per argument: a range there gives the cell in the formula's row or column, as everywhere.
#include <algorithm>
#include <cmath>

#include "spreadsheet/engine/ComplexText.h"
#include "spreadsheet/engine/functions/Coercion.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

// The suffix of the result: the one the arguments used; 'i' when none did, 0 (#NUM!)
// when they used both.
char JoinSuffixes(char a, char b) {
    if (a == 0 || a == b) {
        return b;
    }
    return b == 0 ? a : 0;
}

char SuffixOf(const Args& a) {
    char suffix = 0;
    for (size_t i = 0; i < a.Count(); ++i) {
        if (a.Suffix(i) != 0) {
            suffix = JoinSuffixes(suffix, a.Suffix(i));
            if (suffix == 0) {
                return 0;
            }
        }
    }
    return suffix == 0 ? 'i' : suffix;
}

// Calls f(z) for the complex numbers of all 'v' arguments in order; the first error met
// is the result. suffix becomes the one the texts used, 'i' when none did; texts with
// both are #NUM!.
template <class F>
std::optional<ErrorCode> ForEachComplex(const Args& a, char& suffix, F&& f) {
    std::optional<ErrorCode> error;
    char used = 0;
    for (size_t i = 0; i < a.Count() && !error; ++i) {
        if (a.Missing(i)) {
            f(std::complex<double>());
            continue;
        }
        a.Visit(i, [&](const Value& v, bool) {
            std::complex<double> z;
            char s = 0;
            if (const auto e = ToComplex(v, z, s)) {
                error = e;
                return false;
            }
            if (s != 0) {
                used = JoinSuffixes(used, s);
                if (used == 0) {
                    error = ErrorCode::Num;
                    return false;
                }
            }
            f(z);
            return true;
        });
    }
    suffix = used == 0 ? 'i' : used;
    return error;
}

// suffix 0: the arguments mixed suffixes.
Value ComplexResult(std::complex<double> z, char suffix) {
    if (suffix == 0 || !std::isfinite(z.real()) || !std::isfinite(z.imag())) {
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
    bool any = false;
    if (const auto error = ForEachComplex(a, suffix, [&](std::complex<double> z) {
            product *= z;
            any = true;
        })) {
        return ErrorResult(*error);
    }
    // Of no numbers (empty cells only) 0, as PRODUCT's.
    return ComplexResult(any ? product : std::complex<double>(), suffix);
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
