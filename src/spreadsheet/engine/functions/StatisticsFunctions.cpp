// Statistics family.
//
// MAX, MIN and AVERAGE follow SUM's rules (Args::ForEachNumber): in references only
// numbers count; given directly, booleans and number texts count. MAX("5", 2) is 5 as in
// Excel (LibreOffice gives #VALUE!); the analysis only passes ranges of numbers, where
// the programs agree. MAX and MIN of no numbers are 0; AVERAGE of none is #DIV/0!.
// STDEV, the standard deviation of a sample, counts the same numbers; fewer than two are
// #DIV/0!.
// COUNT counts numbers (given directly also booleans and number texts) and never fails;
// COUNTA counts every value that is not empty, errors included.
#include <cmath>
#include <limits>
#include <vector>

#include "spreadsheet/engine/functions/Coercion.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

template <class Pick>
Value Extreme(const Args& a, Pick pick) {
    bool any = false;
    double best = 0.0;
    if (const auto error = a.ForEachNumber([&](double x) {
            best = any ? pick(best, x) : x;
            any = true;
        })) {
        return ErrorResult(*error);
    }
    return Value::Number(any ? best : 0.0);
}

Value Max(const Args& a) {
    return Extreme(a, [](double x, double y) { return y > x ? y : x; });
}
Value Min(const Args& a) {
    return Extreme(a, [](double x, double y) { return y < x ? y : x; });
}
Value Average(const Args& a) {
    double sum = 0.0;
    double count = 0.0;
    if (const auto error = a.ForEachNumber([&](double x) {
            sum += x;
            count += 1.0;
        })) {
        return ErrorResult(*error);
    }
    return count == 0.0 ? ErrorResult(ErrorCode::Div0) : Value::Number(sum / count);
}
// Two passes, the mean first, so that large values with a small spread keep their digits.
Value StDev(const Args& a) {
    std::vector<double> numbers;
    if (const auto error = a.ForEachNumber([&](double x) { numbers.push_back(x); })) {
        return ErrorResult(*error);
    }
    if (numbers.size() < 2) {
        return ErrorResult(ErrorCode::Div0);
    }
    double mean = 0.0;
    for (const double x : numbers) {
        mean += x;
    }
    mean /= static_cast<double>(numbers.size());
    double squares = 0.0;
    for (const double x : numbers) {
        squares += (x - mean) * (x - mean);
    }
    return Value::Number(std::sqrt(squares / static_cast<double>(numbers.size() - 1)));
}
Value Count(const Args& a) {
    double count = 0.0;
    for (size_t i = 0; i < a.Count(); ++i) {
        if (a.Missing(i)) {
            // An omitted argument is the number 0, as for SUM: COUNT(1,) is 2.
            count += 1.0;
            continue;
        }
        a.Visit(i, [&](const Value& v, bool fromReference) {
            if (v.IsNumber() || (!fromReference && v.IsBoolean()) ||
                (!fromReference && v.IsText() && ReadNumberText(v.AsText()))) {
                count += 1.0;
            }
            return true;
        });
    }
    return Value::Number(count);
}
Value CountA(const Args& a) {
    double count = 0.0;
    for (size_t i = 0; i < a.Count(); ++i) {
        if (a.Missing(i)) {
            count += 1.0;  // an omitted argument is a value: COUNTA(1,) is 2
            continue;
        }
        a.Visit(i, [&](const Value& v, bool) {
            if (!v.IsEmpty()) {
                count += 1.0;
            }
            return true;
        });
    }
    return Value::Number(count);
}

constexpr FunctionDeclaration kStatistics[] = {
    {"MAX", 1, kVariadic, "v", Max},         {"MIN", 1, kVariadic, "v", Min},
    {"AVERAGE", 1, kVariadic, "v", Average}, {"COUNT", 1, kVariadic, "v", Count},
    {"COUNTA", 1, kVariadic, "v", CountA},   {"STDEV", 1, kVariadic, "v", StDev},
};

}  // namespace

std::span<const FunctionDeclaration> StatisticsFunctions() {
    return kStatistics;
}

}  // namespace stimresp::spreadsheet::engine::detail
