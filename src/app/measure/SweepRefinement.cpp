#include "app/measure/SweepRefinement.h"

#include <algorithm>
#include <cmath>

namespace stimresp::app::measure {
namespace {

// |ln(a / b)|: the relative distance of two frequencies.
double Apart(double a, double b) {
    return std::abs(std::log(a / b));
}

// Whether a point at f would lie within kSmallestStep of one measured already, or outside
// the sweep.
bool Measured(std::span<const SweepRow> rows, double f) {
    if (f < rows.front().frequencyHz || f > rows.back().frequencyHz) {
        return true;
    }
    return std::any_of(rows.begin(), rows.end(), [&](const SweepRow& row) {
        return Apart(row.frequencyHz, f) < kSmallestStep;
    });
}

std::optional<double> RefinePeak(std::span<const SweepRow> rows, const PeakReading& peak) {
    const double half = kRefinedFrequencyPrecision / 2.0;
    if (Apart(peak.pointHz, peak.frequencyHz) > half) {
        if (!Measured(rows, peak.frequencyHz)) {
            return peak.frequencyHz;
        }
    }
    const double spacing =
        std::clamp(std::sqrt(kPeakDropDb / std::max(peak.curvature, 1e-12)), 0.002, 0.05);
    const double below = Apart(peak.pointHz, peak.belowHz);
    const double above = Apart(peak.aboveHz, peak.pointHz);
    // The farther side first.
    for (const bool up : {above >= below, above < below}) {
        const double distance = up ? above : below;
        if (distance > kPeakSpacingLimit * spacing) {
            const double f = peak.pointHz * std::exp(up ? spacing : -spacing);
            if (!Measured(rows, f)) {
                return f;
            }
        }
    }
    return std::nullopt;
}

std::optional<double> RefineCorner(std::span<const SweepRow> rows, const Corner& corner) {
    const double half = kRefinedFrequencyPrecision / 2.0;
    if (std::min(Apart(corner.frequencyHz, corner.belowHz),
                 Apart(corner.aboveHz, corner.frequencyHz)) <= half) {
        return std::nullopt;
    }
    if (Measured(rows, corner.frequencyHz)) {
        return std::nullopt;
    }
    return corner.frequencyHz;
}

}  // namespace

std::optional<double> NextRefinement(std::span<const SweepRow> rows) {
    if (rows.size() < 2) {
        return std::nullopt;
    }
    const auto refined = static_cast<size_t>(
        std::count_if(rows.begin(), rows.end(), [](const SweepRow& row) { return row.refined; }));
    if (refined >= kMostRefinedPoints) {
        return std::nullopt;
    }
    const SweepSummary summary = Summarise(rows);
    if (summary.peak) {
        if (const std::optional<double> f = RefinePeak(rows, *summary.peak)) {
            return f;
        }
    }
    for (const Corner& corner : summary.corners) {
        if (const std::optional<double> f = RefineCorner(rows, corner)) {
            return f;
        }
    }
    return std::nullopt;
}

}  // namespace stimresp::app::measure
