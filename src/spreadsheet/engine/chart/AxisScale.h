#pragma once
// The automatic scale of a chart axis: the limits and units a chart uses for an axis whose
// settings are automatic, computed from the values plotted against it.
//
// Linear axes follow the rule of the common spreadsheet programs:
// - The major unit is the range (max - min of the data, or of the limits that are fixed)
//   divided by about five, snapped up to 1, 2 or 5 times a power of ten; the minor unit
//   is a fifth of the major unit.
// - For data of one sign the limit on the zero side is 0 when the smaller magnitude is
//   below five sixths of the larger (min < 5/6 max for positive data; the mirrored rule
//   max > 5/6 min for negative data). Otherwise the limits are the first multiple of the
//   major unit below (min - range/20) and above (max + range/20).
// - Data that straddle zero get both limits rounded outward that way.
// - All values equal: a positive value v gives 0..the first unit above v, a negative one
//   the mirror image; all zeros (or no data) give 0..1.
// Logarithmic axes: the powers of the base that enclose the positive values; a zero or
// negative value among them (not plotted) puts the minimum at 1, as LibreOffice draws it,
// whatever the positive values; at least one decade (values that all equal one power p
// give p..p*base); no positive value gives 1..base. The major and minor units are the base.
// A fixed limit or unit is used as given, and the automatic parts are computed around it:
// a fixed major unit rounds the automatic limits; a linear fixed limit with no data
// beyond it puts the automatic one 1 away from it; a logarithmic one puts it at the next
// power of the base beyond it.

#include <optional>
#include <span>

namespace stimresp::spreadsheet::engine {

struct AxisScale {
    double minimum = 0.0;
    double maximum = 1.0;
    double majorUnit = 0.2;
    double minorUnit = 0.04;
};

// The settings of an axis that are not automatic. A fixed major unit of 0 counts as
// automatic for the limits (there is nothing to round to).
struct FixedScale {
    std::optional<double> minimum = std::nullopt;
    std::optional<double> maximum = std::nullopt;
    std::optional<double> majorUnit = std::nullopt;
    std::optional<double> minorUnit = std::nullopt;
};

// Non-finite values are ignored.
AxisScale AutomaticLinearScale(std::span<const double> values, const FixedScale& fixed = {});
AxisScale AutomaticLogScale(std::span<const double> values, double logBase,
                            const FixedScale& fixed = {});

}  // namespace stimresp::spreadsheet::engine
