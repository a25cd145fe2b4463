// Statistics family.
//
// MAX, MIN and AVERAGE follow SUM's rules (Args::ForEachNumber): in references only
// numbers count; given directly, booleans and number texts count. MAX("5", 2) is 5 as in
// Excel (LibreOffice gives #VALUE!); the analysis only passes ranges of numbers, where
// the programs agree. MAX and MIN of no numbers are 0; AVERAGE of none is #DIV/0!.
// STDEV, the standard deviation of a sample, counts the same numbers; fewer than two are
// #DIV/0!. So do MEDIAN, MODE, VAR, VARP, STDEVP and their .S and .P names, AVEDEV,
// DEVSQ, GEOMEAN and HARMEAN: of no numbers MEDIAN, AVEDEV, GEOMEAN and HARMEAN are
// #NUM!, DEVSQ and the population forms #DIV/0!. MODE is the value met first among those met
// most often, #N/A when no value repeats.
// COUNT counts numbers (given directly also booleans and number texts) and never fails;
// COUNTA counts every value that is not empty, errors included.
//
// LARGE, SMALL, PERCENTILE, QUARTILE and the paired functions (CORREL, PEARSON, SLOPE,
// INTERCEPT, FORECAST, RSQ, STEYX) take arrays: of a range or an array only the numbers
// count (the first error met is the result); a pair counts when both of its values are
// numbers, and arrays of different sizes are #N/A. RANK's list is a reference, counted as
// SUM counts it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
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
// The numbers of the 'v' arguments by SUM's rules; the error met first.
std::optional<ErrorCode> NumbersOf(const Args& a, std::vector<double>& numbers) {
    return a.ForEachNumber([&](double x) { numbers.push_back(x); });
}

double MeanOf(const std::vector<double>& numbers) {
    double sum = 0.0;
    for (const double x : numbers) {
        sum += x;
    }
    return sum / static_cast<double>(numbers.size());
}

// The sum of squared deviations from the mean, with the mean taken first.
double SquaredDeviations(const std::vector<double>& numbers) {
    const double mean = MeanOf(numbers);
    double squares = 0.0;
    for (const double x : numbers) {
        squares += (x - mean) * (x - mean);
    }
    return squares;
}

// Variance of a sample (sample: divided by n - 1) or of a population (by n); its root for
// the standard deviations.
template <bool kSample, bool kRoot>
Value Variance(const Args& a) {
    std::vector<double> numbers;
    if (const auto error = NumbersOf(a, numbers)) {
        return ErrorResult(*error);
    }
    const size_t least = kSample ? 2 : 1;
    if (numbers.size() < least) {
        return ErrorResult(ErrorCode::Div0);
    }
    const double variance =
        SquaredDeviations(numbers) / static_cast<double>(numbers.size() - (kSample ? 1 : 0));
    return Value::Number(kRoot ? std::sqrt(variance) : variance);
}

Value Median(const Args& a) {
    std::vector<double> numbers;
    if (const auto error = NumbersOf(a, numbers)) {
        return ErrorResult(*error);
    }
    if (numbers.empty()) {
        return ErrorResult(ErrorCode::Num);
    }
    const size_t half = numbers.size() / 2;
    std::nth_element(numbers.begin(), numbers.begin() + half, numbers.end());
    const double upper = numbers[half];
    if (numbers.size() % 2 != 0) {
        return Value::Number(upper);
    }
    const double lower = *std::max_element(numbers.begin(), numbers.begin() + half);
    return Value::Number(lower + (upper - lower) / 2.0);
}

Value Mode(const Args& a) {
    std::vector<double> numbers;
    if (const auto error = NumbersOf(a, numbers)) {
        return ErrorResult(*error);
    }
    std::unordered_map<double, size_t> counts;
    for (const double x : numbers) {
        ++counts[x == 0.0 ? 0.0 : x];  // -0 and 0 are one value
    }
    size_t best = 1;
    std::optional<double> mode;
    for (const double x : numbers) {
        const size_t count = counts[x == 0.0 ? 0.0 : x];
        if (count > best) {
            best = count;
            mode = x;
        }
    }
    return mode ? Value::Number(*mode) : ErrorResult(ErrorCode::NA);
}

Value AveDev(const Args& a) {
    std::vector<double> numbers;
    if (const auto error = NumbersOf(a, numbers)) {
        return ErrorResult(*error);
    }
    if (numbers.empty()) {
        return ErrorResult(ErrorCode::Num);
    }
    const double mean = MeanOf(numbers);
    double sum = 0.0;
    for (const double x : numbers) {
        sum += std::fabs(x - mean);
    }
    return Value::Number(sum / static_cast<double>(numbers.size()));
}

Value DevSq(const Args& a) {
    std::vector<double> numbers;
    if (const auto error = NumbersOf(a, numbers)) {
        return ErrorResult(*error);
    }
    if (numbers.empty()) {
        return ErrorResult(ErrorCode::Div0);
    }
    return Value::Number(SquaredDeviations(numbers));
}

// The geometric mean through the mean of the logarithms, which neither overflows nor
// underflows where the product would.
Value GeoMean(const Args& a) {
    std::vector<double> numbers;
    if (const auto error = NumbersOf(a, numbers)) {
        return ErrorResult(*error);
    }
    if (numbers.empty()) {
        return ErrorResult(ErrorCode::Num);
    }
    double logs = 0.0;
    for (const double x : numbers) {
        if (x <= 0.0) {
            return ErrorResult(ErrorCode::Num);
        }
        logs += std::log(x);
    }
    return Value::Number(std::exp(logs / static_cast<double>(numbers.size())));
}

Value HarMean(const Args& a) {
    std::vector<double> numbers;
    if (const auto error = NumbersOf(a, numbers)) {
        return ErrorResult(*error);
    }
    if (numbers.empty()) {
        return ErrorResult(ErrorCode::Num);
    }
    double reciprocals = 0.0;
    for (const double x : numbers) {
        if (x <= 0.0) {
            return ErrorResult(ErrorCode::Num);
        }
        reciprocals += 1.0 / x;
    }
    return Value::Number(static_cast<double>(numbers.size()) / reciprocals);
}

// The numbers of an 'm' argument: text, booleans and empty elements are skipped.
std::optional<ErrorCode> ArrayNumbers(const ArrayValue& array, std::vector<double>& numbers) {
    for (const Value& v : array.values) {
        if (v.IsError()) {
            return v.AsError();
        }
        if (v.IsNumber()) {
            numbers.push_back(v.AsNumber());
        }
    }
    return std::nullopt;
}

// The k-th largest (LARGE) or smallest (SMALL); the fraction of k is dropped.
template <bool kLargest>
Value KthOf(const Args& a) {
    std::vector<double> numbers;
    if (const auto error = ArrayNumbers(a.Array(0), numbers)) {
        return ErrorResult(*error);
    }
    const double k = std::floor(a.Number(1));
    if (!(k >= 1.0 && k <= static_cast<double>(numbers.size()))) {
        return ErrorResult(ErrorCode::Num);
    }
    const auto nth = numbers.begin() + static_cast<ptrdiff_t>(k - 1.0);
    if (kLargest) {
        std::nth_element(numbers.begin(), nth, numbers.end(), std::greater<>());
    } else {
        std::nth_element(numbers.begin(), nth, numbers.end());
    }
    return Value::Number(*nth);
}

// The k-th percentile, 0 <= k <= 1, interpolated between the sorted numbers at k * (n - 1).
Value PercentileOf(std::vector<double>& numbers, double k) {
    if (numbers.empty() || !(k >= 0.0 && k <= 1.0)) {
        return ErrorResult(ErrorCode::Num);
    }
    std::sort(numbers.begin(), numbers.end());
    const double position = k * static_cast<double>(numbers.size() - 1);
    const auto below = static_cast<size_t>(std::floor(position));
    const double fraction = position - std::floor(position);
    if (below + 1 >= numbers.size() || fraction == 0.0) {
        return Value::Number(numbers[below]);
    }
    return Value::Number(numbers[below] + fraction * (numbers[below + 1] - numbers[below]));
}

Value Percentile(const Args& a) {
    std::vector<double> numbers;
    if (const auto error = ArrayNumbers(a.Array(0), numbers)) {
        return ErrorResult(*error);
    }
    return PercentileOf(numbers, a.Number(1));
}

Value Quartile(const Args& a) {
    std::vector<double> numbers;
    if (const auto error = ArrayNumbers(a.Array(0), numbers)) {
        return ErrorResult(*error);
    }
    const double quart = std::trunc(a.Number(1));
    if (!(quart >= 0.0 && quart <= 4.0)) {
        return ErrorResult(ErrorCode::Num);
    }
    return PercentileOf(numbers, quart / 4.0);
}

// RANK(number, list, [order]): 1 + how many numbers of the list are above it (order 0 or
// omitted) or below it; #N/A when the list does not hold it.
Value Rank(const Args& a) {
    const double x = a.Number(0);
    const bool ascending = a.Count() > 2 && !a.Missing(2) && a.Number(2) != 0.0;
    std::vector<double> numbers;
    if (const auto error = NumbersOf(a.Part(1, 1), numbers)) {
        return ErrorResult(*error);
    }
    double rank = 1.0;
    bool found = false;
    for (const double y : numbers) {
        found = found || y == x;
        if (ascending ? y < x : y > x) {
            rank += 1.0;
        }
    }
    return found ? Value::Number(rank) : ErrorResult(ErrorCode::NA);
}

// The pairs of two 'm' arguments where both values are numbers, and their sums.
struct Pairs {
    std::vector<double> x;
    std::vector<double> y;
    double meanX = 0.0;
    double meanY = 0.0;
    double sxx = 0.0;  // sum of (x - mean x)^2
    double syy = 0.0;
    double sxy = 0.0;
};

// An error among the values comes first, then arrays of different sizes (#N/A); arrays of
// one size pair their values in order, whatever their shapes.
std::optional<ErrorCode> PairsOf(const ArrayValue& xs, const ArrayValue& ys, Pairs& pairs) {
    for (const ArrayValue* array : {&xs, &ys}) {
        for (const Value& v : array->values) {
            if (v.IsError()) {
                return v.AsError();
            }
        }
    }
    if (xs.values.size() != ys.values.size()) {
        return ErrorCode::NA;
    }
    for (size_t i = 0; i < xs.values.size(); ++i) {
        const Value& x = xs.values[i];
        const Value& y = ys.values[i];
        if (x.IsNumber() && y.IsNumber()) {
            pairs.x.push_back(x.AsNumber());
            pairs.y.push_back(y.AsNumber());
        }
    }
    if (pairs.x.empty()) {
        return std::nullopt;
    }
    pairs.meanX = MeanOf(pairs.x);
    pairs.meanY = MeanOf(pairs.y);
    for (size_t i = 0; i < pairs.x.size(); ++i) {
        const double dx = pairs.x[i] - pairs.meanX;
        const double dy = pairs.y[i] - pairs.meanY;
        pairs.sxx += dx * dx;
        pairs.syy += dy * dy;
        pairs.sxy += dx * dy;
    }
    return std::nullopt;
}

// CORREL and PEARSON: (array1, array2); SLOPE, INTERCEPT, RSQ, STEYX: (known y, known x).
enum class PairStatistic { Correlation, Slope, Intercept, RSquared, StandardError };

template <PairStatistic kStatistic>
Value PairFunction(const Args& a) {
    Pairs p;
    // The x values are the first argument of CORREL and PEARSON, the second of the rest.
    const bool xFirst = kStatistic == PairStatistic::Correlation;
    if (const auto error =
            xFirst ? PairsOf(a.Array(0), a.Array(1), p) : PairsOf(a.Array(1), a.Array(0), p)) {
        return ErrorResult(*error);
    }
    const size_t n = p.x.size();
    switch (kStatistic) {
        case PairStatistic::Correlation:
        case PairStatistic::RSquared: {
            if (n < 2 || p.sxx == 0.0 || p.syy == 0.0) {
                return ErrorResult(ErrorCode::Div0);
            }
            const double r = p.sxy / std::sqrt(p.sxx * p.syy);
            return Value::Number(kStatistic == PairStatistic::RSquared ? r * r : r);
        }
        case PairStatistic::Slope:
        case PairStatistic::Intercept: {
            if (n < 1 || p.sxx == 0.0) {
                return ErrorResult(ErrorCode::Div0);
            }
            const double slope = p.sxy / p.sxx;
            return Value::Number(kStatistic == PairStatistic::Slope ? slope
                                                                    : p.meanY - slope * p.meanX);
        }
        case PairStatistic::StandardError: {
            if (n < 3 || p.sxx == 0.0) {
                return ErrorResult(ErrorCode::Div0);
            }
            const double residual = std::max(0.0, p.syy - p.sxy * p.sxy / p.sxx);
            return Value::Number(std::sqrt(residual / static_cast<double>(n - 2)));
        }
    }
    return ErrorResult(ErrorCode::Value);
}

// FORECAST(x, known y, known x): the value at x of the line fitted through the pairs.
Value Forecast(const Args& a) {
    Pairs p;
    if (const auto error = PairsOf(a.Array(2), a.Array(1), p)) {
        return ErrorResult(*error);
    }
    if (p.x.empty() || p.sxx == 0.0) {
        return ErrorResult(ErrorCode::Div0);
    }
    const double slope = p.sxy / p.sxx;
    return Value::Number(p.meanY + slope * (a.Number(0) - p.meanX));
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
    {"MAX", 1, kVariadic, "v", Max},
    {"MIN", 1, kVariadic, "v", Min},
    {"AVERAGE", 1, kVariadic, "v", Average},
    {"COUNT", 1, kVariadic, "v", Count},
    {"COUNTA", 1, kVariadic, "v", CountA},
    {"STDEV", 1, kVariadic, "v", StDev},
    {"STDEVP", 1, kVariadic, "v", Variance<false, true>},
    {"STDEV.S", 1, kVariadic, "v", Variance<true, true>},
    {"STDEV.P", 1, kVariadic, "v", Variance<false, true>},
    {"VAR", 1, kVariadic, "v", Variance<true, false>},
    {"VARP", 1, kVariadic, "v", Variance<false, false>},
    {"VAR.S", 1, kVariadic, "v", Variance<true, false>},
    {"VAR.P", 1, kVariadic, "v", Variance<false, false>},
    {"MEDIAN", 1, kVariadic, "v", Median},
    {"MODE", 1, kVariadic, "v", Mode},
    {"MODE.SNGL", 1, kVariadic, "v", Mode},
    {"AVEDEV", 1, kVariadic, "v", AveDev},
    {"DEVSQ", 1, kVariadic, "v", DevSq},
    {"GEOMEAN", 1, kVariadic, "v", GeoMean},
    {"HARMEAN", 1, kVariadic, "v", HarMean},
    {"LARGE", 2, 2, "mn", KthOf<true>},
    {"SMALL", 2, 2, "mn", KthOf<false>},
    {"PERCENTILE", 2, 2, "mn", Percentile},
    {"PERCENTILE.INC", 2, 2, "mn", Percentile},
    {"QUARTILE", 2, 2, "mn", Quartile},
    {"QUARTILE.INC", 2, 2, "mn", Quartile},
    {"RANK", 2, 3, "nvn", Rank},
    {"RANK.EQ", 2, 3, "nvn", Rank},
    {"CORREL", 2, 2, "m", PairFunction<PairStatistic::Correlation>},
    {"PEARSON", 2, 2, "m", PairFunction<PairStatistic::Correlation>},
    {"SLOPE", 2, 2, "m", PairFunction<PairStatistic::Slope>},
    {"INTERCEPT", 2, 2, "m", PairFunction<PairStatistic::Intercept>},
    {"RSQ", 2, 2, "m", PairFunction<PairStatistic::RSquared>},
    {"STEYX", 2, 2, "m", PairFunction<PairStatistic::StandardError>},
    {"FORECAST", 3, 3, "nm", Forecast},
};

}  // namespace

std::span<const FunctionDeclaration> StatisticsFunctions() {
    return kStatistics;
}

}  // namespace stimresp::spreadsheet::engine::detail
