// Financial family: annuities (PMT, IPMT, PPMT, FV, PV, NPER, RATE), net present values
// and internal rates of return (NPV, IRR, XNPV, XIRR).
//
// Money paid out is negative, money received positive. type 0 (the default) means
// payments at the end of each period, any other number at its beginning. With rate 0
// the annuity formulas are the plain sums. RATE, IRR and XIRR iterate from the guess (0.1
// by default) until the step is below 1e-10 of the rate; #NUM! when they do not settle
// in 100 steps, and IRR and XIRR want a positive and a negative value among theirs.
// XNPV and XIRR take the values with their dates (whole days; a date before the first is
// #NUM!, one that is no date, a text or a negative number, #VALUE!), the years counted as
// days / 365.
#include <cmath>
#include <optional>
#include <vector>

#include "spreadsheet/engine/functions/FunctionDeclaration.h"
#include "spreadsheet/engine/functions/MathHelpers.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

double Optional(const Args& a, size_t i, double fallback) {
    return a.Count() > i && !a.Missing(i) ? a.Number(i) : fallback;
}

// The annuity terms: (1 + r)^n and the factor of the payments' sum.
double GrowthOf(double rate, double periods) {
    return std::pow(1.0 + rate, periods);
}

double FutureValue(double rate, double periods, double payment, double present, bool atStart) {
    if (rate == 0.0) {
        return -(present + payment * periods);
    }
    const double growth = GrowthOf(rate, periods);
    return -(present * growth + payment * (1.0 + (atStart ? rate : 0.0)) * (growth - 1.0) / rate);
}

double Payment(double rate, double periods, double present, double future, bool atStart) {
    if (rate == 0.0) {
        return -(present + future) / periods;
    }
    const double growth = GrowthOf(rate, periods);
    return -(rate * (future + present * growth)) /
           ((1.0 + (atStart ? rate : 0.0)) * (growth - 1.0));
}

Value Pmt(const Args& a) {
    const double periods = a.Number(1);
    if (periods == 0.0) {
        return ErrorResult(ErrorCode::Num);
    }
    return Value::Number(Payment(a.Number(0), periods, a.Number(2), Optional(a, 3, 0.0),
                                 Optional(a, 4, 0.0) != 0.0));
}

Value Fv(const Args& a) {
    return Value::Number(FutureValue(a.Number(0), a.Number(1), a.Number(2), Optional(a, 3, 0.0),
                                     Optional(a, 4, 0.0) != 0.0));
}

Value Pv(const Args& a) {
    const double rate = a.Number(0);
    const double periods = a.Number(1);
    const double payment = a.Number(2);
    const double future = Optional(a, 3, 0.0);
    const bool atStart = Optional(a, 4, 0.0) != 0.0;
    if (rate == 0.0) {
        return Value::Number(-(future + payment * periods));
    }
    // With the discount (1 + r)^-n, which stays finite where the growth overflows.
    const double discount = GrowthOf(rate, -periods);
    return Value::Number(
        -(future * discount + payment * (1.0 + (atStart ? rate : 0.0)) * (1.0 - discount) / rate));
}

Value Nper(const Args& a) {
    const double rate = a.Number(0);
    const double payment = a.Number(1);
    const double present = a.Number(2);
    const double future = Optional(a, 3, 0.0);
    const bool atStart = Optional(a, 4, 0.0) != 0.0;
    if (rate == 0.0) {
        if (payment == 0.0) {
            return ErrorResult(ErrorCode::Num);
        }
        return Value::Number(-(present + future) / payment);
    }
    const double due = payment * (1.0 + (atStart ? rate : 0.0));
    const double ratio = (due - future * rate) / (due + present * rate);
    if (!(ratio > 0.0) || rate <= -1.0) {
        return ErrorResult(ErrorCode::Num);
    }
    return Value::Number(std::log(ratio) / std::log1p(rate));
}

// The interest part of payment `period` (1 ... periods).
Value Ipmt(const Args& a) {
    const double rate = a.Number(0);
    const double period = a.Number(1);
    const double periods = a.Number(2);
    const double present = a.Number(3);
    const double future = Optional(a, 4, 0.0);
    const bool atStart = Optional(a, 5, 0.0) != 0.0;
    if (!(period >= 1.0 && period <= periods)) {
        return ErrorResult(ErrorCode::Num);
    }
    const double payment = Payment(rate, periods, present, future, atStart);
    double interest = 0.0;
    if (period == 1.0) {
        interest = atStart ? 0.0 : -present;
    } else if (atStart) {
        interest = FutureValue(rate, period - 2.0, payment, present, true) - payment;
    } else {
        interest = FutureValue(rate, period - 1.0, payment, present, false);
    }
    return Value::Number(interest * rate);
}

Value Ppmt(const Args& a) {
    const Value interest = Ipmt(a);
    if (!interest.IsNumber()) {
        return interest;
    }
    const double payment = Payment(a.Number(0), a.Number(2), a.Number(3), Optional(a, 4, 0.0),
                                   Optional(a, 5, 0.0) != 0.0);
    return Value::Number(payment - interest.AsNumber());
}

// Newton's method on f from guess; nothing when it does not settle.
template <class F>
std::optional<double> SolveFrom(double guess, F&& valueAndSlope) {
    double x = guess;
    for (int step = 0; step < 100; ++step) {
        double slope = 0.0;
        const double value = valueAndSlope(x, slope);
        if (!std::isfinite(value) || !std::isfinite(slope) || slope == 0.0) {
            return std::nullopt;
        }
        const double next = x - value / slope;
        if (!std::isfinite(next)) {
            return std::nullopt;
        }
        if (std::fabs(next - x) <= 1e-10 * std::max(1.0, std::fabs(next))) {
            return next;
        }
        x = next;
    }
    return std::nullopt;
}

Value Rate(const Args& a) {
    const double periods = a.Number(0);
    const double payment = a.Number(1);
    const double present = a.Number(2);
    const double future = Optional(a, 3, 0.0);
    const double type = Optional(a, 4, 0.0) != 0.0 ? 1.0 : 0.0;
    const double guess = Optional(a, 5, 0.1);
    if (periods <= 0.0) {
        return ErrorResult(ErrorCode::Num);
    }
    // f(r) = pv (1+r)^n + pmt (1 + r type) ((1+r)^n - 1) / r + fv, its slope by parts;
    // near r = 0 the limit pv + pmt n + fv and its slope.
    const auto f = [&](double r, double& slope) {
        if (std::fabs(r) < 1e-12) {
            slope =
                present * periods + payment * (periods * (periods - 1.0) / 2.0 + type * periods);
            return present + payment * periods + future;
        }
        // (1+r)^n - 1 through expm1 and log1p keeps its digits for a small rate.
        const double grown = std::expm1(periods * std::log1p(r));
        const double growth = grown + 1.0;
        const double dGrowth = periods * growth / (1.0 + r);
        const double annuity = grown / r;
        const double dAnnuity = (dGrowth * r - grown) / (r * r);
        slope = present * dGrowth + payment * (type * annuity + (1.0 + r * type) * dAnnuity);
        return present * growth + payment * (1.0 + r * type) * annuity + future;
    };
    const auto rate = SolveFrom(guess, f);
    return rate && *rate > -1.0 ? Value::Number(*rate) : ErrorResult(ErrorCode::Num);
}

// NPV(rate, values...): the values discounted by period in the order given, a range's
// cells row by row. In references and arrays only numbers count; a single value given
// directly counts as SUM counts it (a boolean, a number text).
Value Npv(const Args& a) {
    const double rate = a.Number(0);
    if (rate == -1.0) {
        return ErrorResult(ErrorCode::Div0);
    }
    double sum = 0.0;
    double discount = 1.0;
    const auto take = [&](double x) {
        discount *= 1.0 + rate;
        sum += x / discount;
    };
    for (size_t i = 1; i < a.Count(); ++i) {
        if (a.Missing(i)) {
            take(0.0);
            continue;
        }
        if (a.IsReference(i)) {
            const AreaReference& reference = a.Reference(i);
            for (const CellAddress cell : StoredCellsOf(reference, true)) {
                const Value& v = a.Context().Cell(*reference.sheet, cell.row, cell.column);
                if (v.IsError()) {
                    return v;
                }
                if (v.IsNumber()) {
                    take(v.AsNumber());
                }
            }
            continue;
        }
        const ArrayValue& array = a.Array(i);
        if (array.values.size() == 1 && !array.values.front().IsEmpty()) {
            double x = 0.0;
            if (const auto error = ToNumber(array.values.front(), x)) {
                return ErrorResult(*error);
            }
            take(x);
            continue;
        }
        for (const Value& v : array.values) {
            if (v.IsError()) {
                return v;
            }
            if (v.IsNumber()) {
                take(v.AsNumber());
            }
        }
    }
    return Value::Number(sum);
}

// The values of XNPV and XIRR: numbers only, anything else is #VALUE!, an error itself.
std::optional<ErrorCode> StrictNumbers(const ArrayValue& array, std::vector<double>& numbers) {
    for (const Value& v : array.values) {
        if (v.IsError()) {
            return v.AsError();
        }
        if (!v.IsNumber()) {
            return ErrorCode::Value;
        }
        numbers.push_back(v.AsNumber());
    }
    return std::nullopt;
}

bool HasBothSigns(const std::vector<double>& values) {
    bool positive = false;
    bool negative = false;
    for (const double x : values) {
        positive = positive || x > 0.0;
        negative = negative || x < 0.0;
    }
    return positive && negative;
}

// The cash flows of IRR come column by column, as the spreadsheet programs read them.
Value Irr(const Args& a) {
    const ArrayValue& flows = a.Array(0);
    std::vector<double> values;
    for (int32_t column = 0; column < flows.columns; ++column) {
        for (int32_t row = 0; row < flows.rows; ++row) {
            const Value& v = flows.At(row, column);
            if (v.IsError()) {
                return v;
            }
            if (v.IsNumber()) {
                values.push_back(v.AsNumber());
            }
        }
    }
    if (!HasBothSigns(values)) {
        return ErrorResult(ErrorCode::Num);
    }
    const auto f = [&](double r, double& slope) {
        double sum = 0.0;
        slope = 0.0;
        for (size_t i = 0; i < values.size(); ++i) {
            const auto t = static_cast<double>(i);
            sum += values[i] / std::pow(1.0 + r, t);
            slope -= t * values[i] / std::pow(1.0 + r, t + 1.0);
        }
        return sum;
    };
    const auto rate = SolveFrom(Optional(a, 1, 0.1), f);
    return rate && *rate > -1.0 ? Value::Number(*rate) : ErrorResult(ErrorCode::Num);
}

// Values and their dates for XNPV and XIRR: as many of each, whole days, none before the
// first; the years from the first date.
std::optional<ErrorCode> DatedValues(const ArrayValue& valueArray, const ArrayValue& dateArray,
                                     std::vector<double>& values, std::vector<double>& years) {
    std::vector<double> dates;
    if (const auto error = StrictNumbers(valueArray, values)) {
        return error;
    }
    if (const auto error = StrictNumbers(dateArray, dates)) {
        return error;
    }
    if (values.size() != dates.size() || values.empty()) {
        return ErrorCode::Num;
    }
    for (const double date : dates) {
        if (date < 0.0) {
            return ErrorCode::Value;  // no valid date
        }
        const double days = std::trunc(date) - std::trunc(dates.front());
        if (days < 0.0) {
            return ErrorCode::Num;
        }
        years.push_back(days / 365.0);
    }
    return std::nullopt;
}

double DatedPresentValue(double rate, const std::vector<double>& values,
                         const std::vector<double>& years, double& slope) {
    double sum = 0.0;
    slope = 0.0;
    for (size_t i = 0; i < values.size(); ++i) {
        sum += values[i] / std::pow(1.0 + rate, years[i]);
        slope -= years[i] * values[i] / std::pow(1.0 + rate, years[i] + 1.0);
    }
    return sum;
}

Value Xnpv(const Args& a) {
    const double rate = a.Number(0);
    std::vector<double> values;
    std::vector<double> years;
    if (const auto error = DatedValues(a.Array(1), a.Array(2), values, years)) {
        return ErrorResult(*error);
    }
    if (rate <= -1.0) {
        return ErrorResult(ErrorCode::Num);
    }
    double slope = 0.0;
    return Value::Number(DatedPresentValue(rate, values, years, slope));
}

Value Xirr(const Args& a) {
    std::vector<double> values;
    std::vector<double> years;
    if (const auto error = DatedValues(a.Array(0), a.Array(1), values, years)) {
        return ErrorResult(*error);
    }
    if (!HasBothSigns(values)) {
        return ErrorResult(ErrorCode::Num);
    }
    const auto rate = SolveFrom(Optional(a, 2, 0.1), [&](double r, double& slope) {
        return DatedPresentValue(r, values, years, slope);
    });
    return rate && *rate > -1.0 ? Value::Number(*rate) : ErrorResult(ErrorCode::Num);
}

constexpr FunctionDeclaration kFinancial[] = {
    {"PMT", 3, 5, "n", Pmt},     {"IPMT", 4, 6, "n", Ipmt},
    {"PPMT", 4, 6, "n", Ppmt},   {"FV", 3, 5, "n", Fv},
    {"PV", 3, 5, "n", Pv},       {"NPER", 3, 5, "n", Nper},
    {"RATE", 3, 6, "n", Rate},   {"NPV", 2, kVariadic, "nr", Npv},
    {"IRR", 1, 2, "mn", Irr},    {"XNPV", 3, 3, "nm", Xnpv},
    {"XIRR", 2, 3, "mmn", Xirr},
};

}  // namespace

std::span<const FunctionDeclaration> FinancialFunctions() {
    return kFinancial;
}

}  // namespace stimresp::spreadsheet::engine::detail
