#include "spreadsheet/engine/chart/AxisScale.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace stimresp::spreadsheet::engine {

namespace {

// Tolerance for "is a multiple of the unit" when rounding limits out, so that 0.3 / 0.1
// does not step one unit further.
constexpr double kSnapTolerance = 1e-9;

// The smallest of 1, 2 or 5 times a power of ten that is not below `raw`.
double NiceUnitAtLeast(double raw) {
    if (!(raw > 0.0) || !std::isfinite(raw)) {
        return 1.0;
    }
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= raw * (1.0 - kSnapTolerance)) {
            return step * power;
        }
    }
    return 10.0 * power;
}

double FloorToUnit(double x, double unit) {
    return std::floor(x / unit + kSnapTolerance) * unit;
}

double CeilToUnit(double x, double unit) {
    return std::ceil(x / unit - kSnapTolerance) * unit;
}

// The number of major intervals the rule aims for; a range is divided by this and the
// result snapped up to a nice unit.
constexpr double kTargetIntervals = 6.0;

bool UsableUnit(const std::optional<double>& unit) {
    return unit.has_value() && *unit > 0.0 && std::isfinite(*unit);
}

// The smallest and the largest finite value; 0 and 0 when there is none.
std::pair<double, double> FiniteRange(std::span<const double> values) {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    for (const double v : values) {
        if (std::isfinite(v)) {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    }
    if (lowest > highest) {
        return {0.0, 0.0};
    }
    return {lowest, highest};
}

// The limits of a linear axis before the major unit rounds them, and whether each side
// still gets a margin and is rounded out to the unit (a fixed limit, or a limit at 0,
// does not).
struct LinearLimits {
    double low = 0.0;
    double high = 0.0;
    bool padLow = true;
    bool padHigh = true;
};

// All values equal (or a fixed limit on the data): span from zero, or one unit.
void SpreadEqualLimits(LinearLimits& limits) {
    if (limits.low == 0.0 && limits.padHigh) {
        limits.high = 1.0;
        limits.padLow = limits.padHigh = false;
    } else if (limits.low == 0.0 && limits.padLow) {
        limits.low = -1.0;
        limits.padLow = limits.padHigh = false;
    } else if (limits.padLow && limits.low > 0.0) {
        limits.low = 0.0;
        limits.padLow = false;
    } else if (limits.padHigh && limits.high < 0.0) {
        limits.high = 0.0;
        limits.padHigh = false;
    } else if (limits.padHigh) {
        limits.high = limits.low + 1.0;
        limits.padHigh = false;
    } else if (limits.padLow) {
        limits.low = limits.high - 1.0;
        limits.padLow = false;
    }
}

// The data's range with the fixed limits put in place, and the zero side of data of one
// sign at 0 where the rule puts it there.
LinearLimits LinearLimitsFor(double dataMin, double dataMax, const FixedScale& fixed) {
    LinearLimits limits;
    limits.low = fixed.minimum.value_or(dataMin);
    limits.high = fixed.maximum.value_or(dataMax);
    // A fixed limit beyond all the data leaves only the limit itself on that side.
    if (fixed.minimum && !fixed.maximum) {
        limits.high = std::max(limits.high, limits.low);
    }
    if (fixed.maximum && !fixed.minimum) {
        limits.low = std::min(limits.low, limits.high);
    }
    limits.padLow = !fixed.minimum;
    limits.padHigh = !fixed.maximum;
    const double lo = limits.low;
    const double hi = limits.high;
    if (!fixed.minimum && lo >= 0.0 && hi > 0.0 && lo < 5.0 / 6.0 * hi) {
        limits.low = 0.0;
        limits.padLow = false;
    }
    if (!fixed.maximum && hi <= 0.0 && lo < 0.0 && hi > 5.0 / 6.0 * lo) {
        limits.high = 0.0;
        limits.padHigh = false;
    }
    if (limits.low == limits.high) {
        SpreadEqualLimits(limits);
    }
    return limits;
}

// The major unit from the span, the padded sides a margin of a twentieth of the span
// further out and rounded out to the unit (one unit more where the margin lands on one).
AxisScale RoundedOut(const LinearLimits& limits, const FixedScale& fixed) {
    const double lo = limits.low;
    const double hi = limits.high;
    const double span = hi - lo;
    AxisScale scale;
    if (!std::isfinite(span)) {
        // Data near the ends of the double range: no margin, no rounding.
        scale.minimum = lo;
        scale.maximum = hi;
        scale.majorUnit = hi / 5.0 - lo / 5.0;
        scale.minorUnit = fixed.minorUnit.value_or(scale.majorUnit / 5.0);
        return scale;
    }
    scale.majorUnit =
        UsableUnit(fixed.majorUnit) ? *fixed.majorUnit : NiceUnitAtLeast(span / kTargetIntervals);
    const double margin = span / 20.0;
    scale.minimum = limits.padLow ? FloorToUnit(lo - margin, scale.majorUnit) : lo;
    scale.maximum = limits.padHigh ? CeilToUnit(hi + margin, scale.majorUnit) : hi;
    if (limits.padLow && scale.minimum == lo - margin) {
        scale.minimum -= scale.majorUnit;
    }
    if (limits.padHigh && scale.maximum == hi + margin) {
        scale.maximum += scale.majorUnit;
    }
    if (!(scale.maximum > scale.minimum)) {
        if (limits.padHigh || !limits.padLow) {
            scale.maximum = scale.minimum + scale.majorUnit;
        } else {
            scale.minimum = scale.maximum - scale.majorUnit;
        }
    }
    scale.minorUnit = fixed.minorUnit.value_or(scale.majorUnit / 5.0);
    return scale;
}

}  // namespace

AxisScale AutomaticLinearScale(std::span<const double> values, const FixedScale& fixed) {
    const auto [dataMin, dataMax] = FiniteRange(values);
    return RoundedOut(LinearLimitsFor(dataMin, dataMax, fixed), fixed);
}

AxisScale AutomaticLogScale(std::span<const double> values, double logBase,
                            const FixedScale& fixed) {
    double dataMin = std::numeric_limits<double>::infinity();
    double dataMax = 0.0;
    bool nonPositive = false;
    for (const double v : values) {
        if (std::isfinite(v) && v > 0.0) {
            dataMin = std::min(dataMin, v);
            dataMax = std::max(dataMax, v);
        } else if (std::isfinite(v)) {
            nonPositive = true;
        }
    }
    const double lnBase = std::log(logBase);
    // Exponents of the enclosing powers, with a tolerance so that 1000 is the power 3
    // and not a hair above it.
    auto exponentBelow = [&](double v) {
        return std::floor(std::log(v) / lnBase + kSnapTolerance);
    };
    auto exponentAbove = [&](double v) { return std::ceil(std::log(v) / lnBase - kSnapTolerance); };

    double loExp = 0.0;
    double hiExp = 1.0;
    if (dataMax > 0.0) {
        loExp = nonPositive ? 0.0 : exponentBelow(dataMin);
        hiExp = exponentAbove(dataMax);
    }
    AxisScale scale;
    scale.majorUnit = UsableUnit(fixed.majorUnit) ? *fixed.majorUnit : logBase;
    scale.minorUnit = fixed.minorUnit.value_or(logBase);
    if (fixed.minimum && fixed.maximum) {
        scale.minimum = *fixed.minimum;
        scale.maximum = *fixed.maximum;
        return scale;
    }
    if (fixed.minimum) {
        scale.minimum = *fixed.minimum;
        const double fromMin = exponentBelow(*fixed.minimum) + 1.0;
        scale.maximum = std::pow(logBase, std::max(hiExp, fromMin));
        return scale;
    }
    if (fixed.maximum) {
        scale.maximum = *fixed.maximum;
        const double fromMax = exponentAbove(*fixed.maximum) - 1.0;
        scale.minimum = std::pow(logBase, std::min(loExp, fromMax));
        return scale;
    }
    if (hiExp <= loExp) {
        hiExp = loExp + 1.0;
    }
    scale.minimum = std::pow(logBase, loExp);
    scale.maximum = std::pow(logBase, hiExp);
    return scale;
}

}  // namespace stimresp::spreadsheet::engine
