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
// - CEILING and FLOOR follow Excel 2010 on: a negative number with a positive
//   significance rounds toward zero (CEILING) or away from it (FLOOR); a positive number
//   with a negative significance is #NUM!; FLOOR(x, 0) is #DIV/0!, CEILING(x, 0) is 0.
//   The quotient is taken at 15 digits first, so FLOOR(0.3, 0.1) is 0.3.
// - SUBTOTAL(code, refs...) is AVERAGE, COUNT, COUNTA, MAX, MIN, PRODUCT, STDEV, STDEVP,
//   SUM, VAR or VARP (codes 1 to 11) over its references, skipping cells that hold a
//   SUBTOTAL themselves. Codes 101 to 111 skip hidden rows in the spreadsheet programs;
//   the workbook model keeps no hidden rows, so they count every row, as 1 to 11 do.
// - RAND and RANDBETWEEN draw from one generator per thread, seeded from the system.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "spreadsheet/engine/detail/SheetStore.h"
#include "spreadsheet/engine/functions/Coercion.h"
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

// The integer nearest to q when q is a whole number at 15 significant digits (a quotient
// such as 0.3/0.1 = 2.9999999999999996 is 3), q otherwise.
double SettledQuotient(double q) {
    return std::fabs(q) < 1e15 ? RoundToFifteenDigits(q) : q;
}

// x rounded to a multiple of significance, the quotient rounded by round. A quotient
// beyond 2^52 has no fraction left: x is such a multiple as far as a double can tell
// (FLOOR(1E300, 1E-300) is 1E300, though the quotient overflows).
template <class Round>
Value ToMultiple(double x, double significance, Round round) {
    const double q = SettledQuotient(x / significance);
    if (!(std::fabs(q) < 0x1p52)) {
        return Value::Number(x);
    }
    return Value::Number(round(q) * significance);
}

Value Ceiling(const Args& a) {
    const double x = a.Number(0);
    const double significance = a.Number(1);
    if (x == 0.0 || significance == 0.0) {
        return Value::Number(0.0);
    }
    if (x > 0.0 && significance < 0.0) {
        return ErrorResult(ErrorCode::Num);
    }
    return ToMultiple(x, significance, [](double q) { return std::ceil(q); });
}
Value Floor(const Args& a) {
    const double x = a.Number(0);
    const double significance = a.Number(1);
    if (significance == 0.0) {
        return x == 0.0 ? Value::Number(0.0) : ErrorResult(ErrorCode::Div0);
    }
    if (x > 0.0 && significance < 0.0) {
        return ErrorResult(ErrorCode::Num);
    }
    return ToMultiple(x, significance, [](double q) { return std::floor(q); });
}
// CEILING.MATH and FLOOR.MATH: the significance's sign does not count (1 when omitted);
// a negative number rounds toward zero for CEILING.MATH and away from it for FLOOR.MATH,
// the other way when mode is not 0.
double SignificanceOf(const Args& a) {
    return a.Count() > 1 && !a.Missing(1) ? std::fabs(a.Number(1)) : 1.0;
}
bool ModeOf(const Args& a) {
    return a.Count() > 2 && !a.Missing(2) && a.Number(2) != 0.0;
}
Value CeilingMath(const Args& a) {
    const double x = a.Number(0);
    const double significance = SignificanceOf(a);
    if (significance == 0.0) {
        return Value::Number(0.0);
    }
    const bool awayFromZero = x < 0.0 && ModeOf(a);
    return ToMultiple(x, significance,
                      [&](double q) { return awayFromZero ? std::floor(q) : std::ceil(q); });
}
Value FloorMath(const Args& a) {
    const double x = a.Number(0);
    const double significance = SignificanceOf(a);
    if (significance == 0.0) {
        return Value::Number(0.0);
    }
    const bool towardZero = x < 0.0 && ModeOf(a);
    return ToMultiple(x, significance,
                      [&](double q) { return towardZero ? std::ceil(q) : std::floor(q); });
}
// The multiple of m nearest to x, a half away from zero; signs that differ are #NUM!.
Value MRound(const Args& a) {
    const double x = a.Number(0);
    const double m = a.Number(1);
    if (m == 0.0 || x == 0.0) {
        return Value::Number(0.0);
    }
    if ((x < 0.0) != (m < 0.0)) {
        return ErrorResult(ErrorCode::Num);
    }
    return ToMultiple(x, m, [](double q) { return std::round(q); });
}
// Away from zero to the next even (EVEN) or odd (ODD) integer.
Value Even(const Args& a) {
    const double x = a.Number(0);
    const double r = 2.0 * std::ceil(SettledQuotient(std::fabs(x) / 2.0));
    return Value::Number(x < 0.0 ? -r : r);
}
Value Odd(const Args& a) {
    const double x = a.Number(0);
    double r = std::ceil(SettledQuotient(std::fabs(x)));
    if (std::fmod(r, 2.0) == 0.0) {
        r += 1.0;
    }
    return Value::Number(x < 0.0 ? -r : r);
}
Value Fact(const Args& a) {
    const double n = std::trunc(a.Number(0));
    if (n < 0.0) {
        return ErrorResult(ErrorCode::Num);
    }
    if (n > 170.0) {
        return ErrorResult(ErrorCode::Num);  // beyond the largest double
    }
    double product = 1.0;
    for (double i = 2.0; i <= n; i += 1.0) {
        product *= i;
    }
    return Value::Number(product);
}
// n over k, both truncated, by a product that stays exact while it can.
Value Combin(const Args& a) {
    const double n = std::trunc(a.Number(0));
    double k = std::trunc(a.Number(1));
    if (n < 0.0 || k < 0.0 || k > n) {
        return ErrorResult(ErrorCode::Num);
    }
    k = std::min(k, n - k);
    double result = 1.0;
    for (double i = 1.0; i <= k && std::isfinite(result); i += 1.0) {
        result = result * (n - k + i) / i;
    }
    if (result < 0x1p53) {
        result = std::round(result);
    }
    return Value::Number(result);
}
// The truncated non-negative whole numbers of GCD's and LCM's arguments ('r'): a single
// value, or a reference to one cell, counts as given (a boolean as 1 or 0, a number text
// as its number, another text #VALUE!); of a range or an array only the numbers count. A
// negative number or one of 2^53 or more is #NUM!, an error is itself.
std::optional<ErrorCode> WholeNumbers(const Args& a, std::vector<double>& out) {
    const auto take = [&](const Value& v, bool single) -> std::optional<ErrorCode> {
        double x = 0.0;
        if (v.IsError()) {
            return v.AsError();
        }
        if (!single && !v.IsNumber()) {
            return std::nullopt;
        }
        if (const auto error = ToNumber(v, x)) {
            return error;
        }
        if (std::trunc(x) < 0.0 || std::trunc(x) >= 0x1p53) {
            return ErrorCode::Num;
        }
        out.push_back(std::trunc(x));
        return std::nullopt;
    };
    for (size_t i = 0; i < a.Count(); ++i) {
        if (a.Missing(i)) {
            out.push_back(0.0);
            continue;
        }
        if (a.IsReference(i)) {
            const AreaReference& reference = a.Reference(i);
            const RangeAddress& area = reference.area;
            const bool single = area.first == area.last;
            if (single) {
                if (const auto error =
                        take(a.Context().Cell(*reference.sheet, area.first.row, area.first.column),
                             true)) {
                    return error;
                }
                continue;
            }
            for (const CellAddress cell : StoredCellsOf(reference, false)) {
                if (const auto error =
                        take(a.Context().Cell(*reference.sheet, cell.row, cell.column), false)) {
                    return error;
                }
            }
            continue;
        }
        const ArrayValue& array = a.Array(i);
        for (const Value& v : array.values) {
            if (const auto error = take(v, array.values.size() == 1)) {
                return error;
            }
        }
    }
    return std::nullopt;
}
double GcdOf(double x, double y) {
    while (y != 0.0) {
        const double r = std::fmod(x, y);
        x = y;
        y = r;
    }
    return x;
}
Value Gcd(const Args& a) {
    std::vector<double> numbers;
    if (const auto error = WholeNumbers(a, numbers)) {
        return ErrorResult(*error);
    }
    double result = 0.0;
    for (const double n : numbers) {
        result = GcdOf(result, n);
    }
    return Value::Number(result);
}
Value Lcm(const Args& a) {
    std::vector<double> numbers;
    if (const auto error = WholeNumbers(a, numbers)) {
        return ErrorResult(*error);
    }
    double result = numbers.empty() ? 0.0 : 1.0;
    for (const double n : numbers) {
        if (n == 0.0) {
            return Value::Number(0.0);
        }
        result = result / GcdOf(result, n) * n;
        if (result >= 0x1p53) {
            return ErrorResult(ErrorCode::Num);  // beyond the whole numbers a double holds
        }
    }
    return Value::Number(result);
}
Value Quotient(const Args& a) {
    if (a.Number(1) == 0.0) {
        return ErrorResult(ErrorCode::Div0);
    }
    return Value::Number(std::trunc(a.Number(0) / a.Number(1)));
}

std::mt19937_64& Generator() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return generator;
}
Value Rand(const Args&) {
    return Value::Number(std::uniform_real_distribution<double>(0.0, 1.0)(Generator()));
}
// A whole number from bottom to top (both rounded up), each as likely.
Value RandBetween(const Args& a) {
    const double bottom = std::ceil(a.Number(0));
    const double top = std::ceil(a.Number(1));
    if (bottom > top) {
        return ErrorResult(ErrorCode::Num);
    }
    if (top - bottom >= 0x1p53) {
        return ErrorResult(ErrorCode::Num);
    }
    const auto span = static_cast<uint64_t>(top - bottom);
    const uint64_t pick = std::uniform_int_distribution<uint64_t>(0, span)(Generator());
    return Value::Number(bottom + static_cast<double>(pick));
}

// SUBTOTAL's codes name the functions it applies, as the registry has them.
Value Subtotal(const Args& a) {
    static constexpr std::string_view kNames[] = {"AVERAGE", "COUNT",   "COUNTA", "MAX",
                                                  "MIN",     "PRODUCT", "STDEV",  "STDEVP",
                                                  "SUM",     "VAR",     "VARP"};
    const double code = std::trunc(a.Number(0));
    const double index = code > 100.0 ? code - 101.0 : code - 1.0;
    if (!(index >= 0.0 && index < static_cast<double>(std::size(kNames)))) {
        return ErrorResult(ErrorCode::Value);
    }
    static const auto kImpls = [] {
        std::array<FunctionImpl, std::size(kNames)> impls{};
        for (size_t i = 0; i < impls.size(); ++i) {
            impls[i] = FunctionAt(*FindFunction(kNames[i])).impl;
        }
        return impls;
    }();
    return kImpls[static_cast<size_t>(index)](a.Part(1, a.Count() - 1));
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
    {"SUBTOTAL", 2, kVariadic, "nv", Subtotal, FunctionForm::Plain, false, kSkipsTotals},
    {"CEILING", 2, 2, "n", Ceiling},
    {"FLOOR", 2, 2, "n", Floor},
    {"CEILING.MATH", 1, 3, "n", CeilingMath},
    {"FLOOR.MATH", 1, 3, "n", FloorMath},
    {"MROUND", 2, 2, "n", MRound},
    {"EVEN", 1, 1, "n", Even},
    {"ODD", 1, 1, "n", Odd},
    {"FACT", 1, 1, "n", Fact},
    {"COMBIN", 2, 2, "n", Combin},
    {"GCD", 1, kVariadic, "r", Gcd},
    {"LCM", 1, kVariadic, "r", Lcm},
    {"QUOTIENT", 2, 2, "n", Quotient},
    {"RAND", 0, 0, "n", Rand, FunctionForm::Plain, kVolatile},
    {"RANDBETWEEN", 2, 2, "n", RandBetween, FunctionForm::Plain, kVolatile},
};

}  // namespace

std::vector<CellAddress> StoredCellsOf(const AreaReference& reference, bool byRows) {
    std::vector<CellAddress> cells;
    SheetStore& sheet = *reference.sheet;
    const RangeAddress& area = reference.area;
    const int32_t lastColumn =
        std::min(area.last.column, static_cast<int32_t>(sheet.columns.size()));
    for (int32_t column = area.first.column; column <= lastColumn; ++column) {
        sheet.ForEachInColumn(column, area.first.row, area.last.row,
                              [&](int32_t row, const CellData& data) {
                                  if (data.Stored()) {
                                      cells.push_back({row, column});
                                  }
                              });
    }
    if (byRows) {
        std::stable_sort(cells.begin(), cells.end(),
                         [](CellAddress x, CellAddress y) { return x.row < y.row; });
    }
    return cells;
}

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
