// Math family: arithmetic functions, rounding, SUM, PRODUCT and SUMPRODUCT.
//
// Where the spreadsheet programs differ:
// - LOG10, LOG and LN of 0 or a negative number are #NUM! (Excel; LibreOffice shows
//   #VALUE!). The analysis guards IMABS = 0 before its LOG10, and a gain of 0 in
//   =20*LOG10($N$6) reads #NUM!, the error the formulas were written to show.
// - ROUND, ROUNDUP and ROUNDDOWN first reduce the scaled value to 15 significant digits,
//   as Excel does, so ROUND(2.675, 2) is 2.68 although 2.675 is stored a little below.
// - 0^0 and POWER(0, 0) are #NUM!, 0 to a negative power #DIV/0!.
// - PRODUCT of no numbers is 0. SUMPRODUCT takes arrays of one size (#VALUE! otherwise),
//   reads what is not a number in them as 0, and gives the first error an array holds.
#include <charconv>
#include <cmath>
#include <numbers>

#include "spreadsheet/engine/functions/FunctionDeclaration.h"
#include "spreadsheet/engine/functions/MathHelpers.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

enum class Rounding { Nearest, Up, Down };

Value Round(double x, double digitsArg, Rounding mode) {
    const double digits = std::trunc(digitsArg);
    if (digits > 308 || digits < -308) {
        return Value::Number(digits > 0 ? x : 0.0);
    }
    const double scale = std::pow(10.0, std::fabs(digits));
    double y = digits >= 0 ? x * scale : x / scale;
    if (!std::isfinite(y)) {
        return Value::Number(x);
    }
    // Only while the 15 digits reach below the units place: from 1e14 on they would round
    // the integer part itself (ROUND(1234567890123456.25, 0) would be ...460) or settle a
    // half to even before ROUND could take it away from zero.
    if (std::fabs(y) < 1e14) {
        y = RoundToFifteenDigits(y);
    }
    double r = 0.0;
    switch (mode) {
        case Rounding::Nearest:
            r = std::round(y);
            break;
        case Rounding::Up:
            r = y < 0 ? -std::ceil(-y) : std::ceil(y);
            break;
        case Rounding::Down:
            r = std::trunc(y);
            break;
    }
    return Value::Number(digits >= 0 ? r / scale : r * scale);
}

Value Abs(const Args& a) {
    return Value::Number(std::fabs(a.Number(0)));
}
Value Sign(const Args& a) {
    const double x = a.Number(0);
    return Value::Number(x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0));
}
Value Sqrt(const Args& a) {
    return a.Number(0) < 0 ? ErrorResult(ErrorCode::Num) : Value::Number(std::sqrt(a.Number(0)));
}
Value Exp(const Args& a) {
    return Value::Number(std::exp(a.Number(0)));
}
Value Ln(const Args& a) {
    return a.Number(0) <= 0 ? ErrorResult(ErrorCode::Num) : Value::Number(std::log(a.Number(0)));
}
Value Log10(const Args& a) {
    return a.Number(0) <= 0 ? ErrorResult(ErrorCode::Num) : Value::Number(std::log10(a.Number(0)));
}
Value Log(const Args& a) {
    const double x = a.Number(0);
    const double base = a.Count() > 1 && !a.Missing(1) ? a.Number(1) : 10.0;
    if (x <= 0 || base <= 0) {
        return ErrorResult(ErrorCode::Num);
    }
    if (base == 1.0) {
        return ErrorResult(ErrorCode::Div0);
    }
    // ln(x)/ln(10) misses exact powers: ln(1000)/ln(10) is 2.9999999999999996, and
    // INT(LOG(1000)) would be 2. The common bases go through their own logarithms.
    if (base == 10.0) {
        return Value::Number(std::log10(x));
    }
    if (base == 2.0) {
        return Value::Number(std::log2(x));
    }
    return Value::Number(std::log(x) / std::log(base));
}
Value PowerFn(const Args& a) {
    return PowerOf(a.Number(0), a.Number(1));
}
Value Pi(const Args&) {
    return Value::Number(std::numbers::pi);
}
Value RoundFn(const Args& a) {
    return Round(a.Number(0), a.Number(1), Rounding::Nearest);
}
Value RoundUp(const Args& a) {
    return Round(a.Number(0), a.Number(1), Rounding::Up);
}
Value RoundDown(const Args& a) {
    return Round(a.Number(0), a.Number(1), Rounding::Down);
}
Value Int(const Args& a) {
    return Value::Number(std::floor(a.Number(0)));
}
Value Trunc(const Args& a) {
    return Round(a.Number(0), a.Count() > 1 ? a.Number(1) : 0.0, Rounding::Down);
}
// The result takes the sign of the divisor: MOD(-3, 2) is 1.
Value Mod(const Args& a) {
    const double x = a.Number(0);
    const double y = a.Number(1);
    if (y == 0) {
        return ErrorResult(ErrorCode::Div0);
    }
    return Value::Number(x - y * std::floor(x / y));
}
Value Sum(const Args& a) {
    double sum = 0.0;
    if (const auto error = a.ForEachNumber([&](double x) { sum += x; })) {
        return ErrorResult(*error);
    }
    return Value::Number(sum);
}

Value Product(const Args& a) {
    double product = 1.0;
    bool any = false;
    if (const auto error = a.ForEachNumber([&](double x) {
            product *= x;
            any = true;
        })) {
        return ErrorResult(*error);
    }
    return Value::Number(any ? product : 0.0);
}
Value SumProduct(const Args& a) {
    const ArrayValue& first = a.Array(0);
    for (size_t i = 1; i < a.Count(); ++i) {
        if (a.Array(i).rows != first.rows || a.Array(i).columns != first.columns) {
            return ErrorResult(ErrorCode::Value);
        }
    }
    double sum = 0.0;
    for (size_t e = 0; e < first.values.size(); ++e) {
        double product = 1.0;
        for (size_t i = 0; i < a.Count(); ++i) {
            const Value& v = a.Array(i).values[e];
            if (v.IsError()) {
                return v;
            }
            product *= v.IsNumber() ? v.AsNumber() : 0.0;
        }
        sum += product;
    }
    return Value::Number(sum);
}

constexpr FunctionDeclaration kMath[] = {
    {"ABS", 1, 1, "n", Abs},
    {"SIGN", 1, 1, "n", Sign},
    {"SQRT", 1, 1, "n", Sqrt},
    {"EXP", 1, 1, "n", Exp},
    {"LN", 1, 1, "n", Ln},
    {"LOG", 1, 2, "n", Log},
    {"LOG10", 1, 1, "n", Log10},
    {"POWER", 2, 2, "n", PowerFn},
    {"PI", 0, 0, "n", Pi},
    {"ROUND", 2, 2, "n", RoundFn},
    {"ROUNDUP", 2, 2, "n", RoundUp},
    {"ROUNDDOWN", 2, 2, "n", RoundDown},
    {"INT", 1, 1, "n", Int},
    {"TRUNC", 1, 2, "n", Trunc},
    {"MOD", 2, 2, "n", Mod},
    {"SUM", 1, kVariadic, "v", Sum},
    {"PRODUCT", 1, kVariadic, "v", Product},
    {"SUMPRODUCT", 1, kVariadic, "m", SumProduct},
};

}  // namespace

double RoundToFifteenDigits(double x) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 15);
    double y = x;
    std::from_chars(buffer, result.ptr, y);
    return y;
}

Value PowerOf(double x, double y) {
    if (x == 0.0 && y == 0.0) {
        return ErrorResult(ErrorCode::Num);
    }
    if (x == 0.0 && y < 0.0) {
        return ErrorResult(ErrorCode::Div0);
    }
    return Value::Number(std::pow(x, y));
}

std::span<const FunctionDeclaration> MathFunctions() {
    return kMath;
}

}  // namespace stimresp::spreadsheet::engine::detail
