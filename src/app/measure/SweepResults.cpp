#include "app/measure/SweepResults.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/NumberText.h"

namespace stimresp::app::measure {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

std::string Hertz(double value) {
    return common::SignificantText(value, 6) + " Hz";
}

std::string Decibels(double value) {
    return common::FixedText(value, 2) + " dB";
}

// The row's place on the log axis.
double LogFrequency(const SweepRow& row) {
    return std::log10(static_cast<double>(row.frequencyHz));
}

double SlopeDbPerDecade(const SweepRow& a, const SweepRow& b) {
    return std::abs(b.gainDb - a.gainDb) / std::abs(LogFrequency(b) - LogFrequency(a));
}

// The derivative at u[at] of the polynomial through the points of the stencil, as weights
// of their values (Lagrange's basis differentiated).
std::vector<double> DerivativeWeights(std::span<const double> u, std::span<const size_t> stencil,
                                      size_t at) {
    std::vector<double> weights(stencil.size(), 0.0);
    const double x = u[at];
    for (size_t k = 0; k < stencil.size(); ++k) {
        double sum = 0.0;
        for (size_t m = 0; m < stencil.size(); ++m) {
            if (m == k) {
                continue;
            }
            double product = 1.0 / (u[stencil[k]] - u[stencil[m]]);
            for (size_t q = 0; q < stencil.size(); ++q) {
                if (q != k && q != m) {
                    product *= (x - u[stencil[q]]) / (u[stencil[k]] - u[stencil[q]]);
                }
            }
            sum += product;
        }
        weights[k] = sum;
    }
    return weights;
}

// The nearest points on one side of `at` (step -1 or +1), each at least
// kDelayMinimumSpacing from the one chosen before it (the first from `at`).
std::vector<size_t> Neighbours(std::span<const double> u, size_t at, int step, size_t wanted) {
    std::vector<size_t> chosen;
    double last = u[at];
    for (auto i = static_cast<std::ptrdiff_t>(at) + step;
         i >= 0 && i < static_cast<std::ptrdiff_t>(u.size()) && chosen.size() < wanted; i += step) {
        if (std::abs(u[static_cast<size_t>(i)] - last) >= kDelayMinimumSpacing) {
            chosen.push_back(static_cast<size_t>(i));
            last = u[static_cast<size_t>(i)];
        }
    }
    return chosen;
}

}  // namespace

double SweepRow::GainNoiseDb() const {
    if (!(responseAmplitude > 0.0)) {
        return std::numeric_limits<double>::infinity();
    }
    return 20.0 * std::log10(1.0 + noiseFloor / responseAmplitude);
}

double SweepRow::PhaseNoiseRadians() const {
    if (!(responseAmplitude > 0.0)) {
        return std::numeric_limits<double>::infinity();
    }
    return noiseFloor / responseAmplitude;
}

SweepRow MakeSweepRow(const PlannedPoint& point, const wave::ResponseResult& result,
                      std::optional<double> crestPhaseDegrees) {
    SweepRow row;
    row.frequencyHz = point.actualFrequency;
    row.samples = point.numberOfSamples;
    row.samplingFrequency = point.samplingFrequency;
    row.cycles = point.cycles;
    row.boardRate = point.boardRate;
    row.boardFrequency = point.boardFrequency;
    row.buffers = point.buffers;
    row.analysedCycles = point.analysedCycles;
    row.gain = result.gain;
    row.gainDb = result.gainDb;
    row.crestPhaseDegrees = crestPhaseDegrees;
    row.dftPhaseDegrees = WrappedDegrees(result.phaseDegrees);
    row.responseAmplitude = result.responseAmplitude;
    row.noiseFloor = result.noiseFloor;
    row.flags = result.flags;
    row.heldOutput = point.HeldOutput();
    return row;
}

std::vector<std::string_view> RowFlagNames(const SweepRow& row) {
    std::vector<std::string_view> names = wave::FlagNames(row.flags);
    if (row.heldOutput) {
        names.push_back("held-output");
    }
    if (row.refined) {
        names.push_back("refined");
    }
    return names;
}

std::string RowFlagText(const SweepRow& row, std::string_view separator) {
    std::string text;
    for (const std::string_view name : RowFlagNames(row)) {
        if (!text.empty()) {
            text += separator;
        }
        text += name;
    }
    return text;
}

void InsertByFrequency(std::vector<SweepRow>& rows, SweepRow row) {
    const auto at =
        std::upper_bound(rows.begin(), rows.end(), row.frequencyHz,
                         [](float f, const SweepRow& other) { return f < other.frequencyHz; });
    rows.insert(at, std::move(row));
}

double WrappedDegrees(double degrees) {
    double wrapped = std::fmod(degrees, 360.0);
    if (wrapped <= -180.0) {
        wrapped += 360.0;
    } else if (wrapped > 180.0) {
        wrapped -= 360.0;
    }
    return wrapped;
}

std::optional<double> CrestPhaseLagNegative(const SweepRow& row) {
    if (!row.crestPhaseDegrees || !std::isfinite(*row.crestPhaseDegrees) ||
        std::abs(*row.crestPhaseDegrees) > 180.0) {
        return std::nullopt;
    }
    return WrappedDegrees(-*row.crestPhaseDegrees);
}

std::optional<double> CrestPhaseError(const SweepRow& row) {
    if (!row.crestPhaseDegrees) {
        return std::nullopt;
    }
    double error = std::fmod(*row.crestPhaseDegrees + row.dftPhaseDegrees, 360.0);
    if (error > 180.0) {
        error -= 360.0;
    } else if (error <= -180.0) {
        error += 360.0;
    }
    return error;
}

std::vector<double> UnwrapPhase(std::span<const double> degrees) {
    std::vector<double> unwrapped(degrees.begin(), degrees.end());
    for (size_t i = 1; i < unwrapped.size(); ++i) {
        const double turns = std::round((unwrapped[i - 1] - degrees[i]) / 360.0);
        unwrapped[i] = degrees[i] + 360.0 * turns;
    }
    return unwrapped;
}

std::vector<std::optional<double>> GroupDelay(std::span<const double> frequencyHz,
                                              std::span<const double> unwrappedDegrees,
                                              std::span<const double> phaseNoiseRadians) {
    const size_t n = std::min(frequencyHz.size(), unwrappedDegrees.size());
    std::vector<std::optional<double>> delay(n);
    std::vector<double> u(n);
    std::vector<double> phi(n);
    for (size_t i = 0; i < n; ++i) {
        u[i] = std::log(2.0 * std::numbers::pi * frequencyHz[i]);
        phi[i] = unwrappedDegrees[i] * kRadiansPerDegree;
    }
    const auto noise = [&](size_t i) {
        return i < phaseNoiseRadians.size() ? phaseNoiseRadians[i] : 0.0;
    };
    for (size_t i = 0; i < n; ++i) {
        const std::vector<size_t> below = Neighbours(u, i, -1, 3);
        const std::vector<size_t> above = Neighbours(u, i, +1, 3);
        if (below.size() + above.size() < 3) {
            continue;
        }
        // The parabola's stencil: one on either side, or two on the one side there is.
        std::vector<size_t> parabola = {i};
        std::vector<size_t> cubic = {i};
        if (!below.empty() && !above.empty()) {
            if (below.size() < 2 && above.size() < 2) {
                continue;
            }
            parabola.push_back(below[0]);
            parabola.push_back(above[0]);
            cubic = parabola;
            // The fourth point from the side whose second neighbour is nearer.
            const bool belowNearer =
                below.size() >= 2 && (above.size() < 2 || u[i] - u[below[1]] < u[above[1]] - u[i]);
            cubic.push_back(belowNearer ? below[1] : above[1]);
        } else {
            const std::vector<size_t>& side = below.empty() ? above : below;
            if (side.size() < 3) {
                continue;
            }
            parabola.insert(parabola.end(), side.begin(), side.begin() + 2);
            cubic.insert(cubic.end(), side.begin(), side.begin() + 3);
        }
        const auto slopeOf = [&](const std::vector<size_t>& stencil, double* sigma) {
            const std::vector<double> w = DerivativeWeights(u, stencil, i);
            double slope = 0.0;
            double variance = 0.0;
            for (size_t k = 0; k < stencil.size(); ++k) {
                slope += w[k] * phi[stencil[k]];
                variance += w[k] * w[k] * noise(stencil[k]) * noise(stencil[k]);
            }
            if (sigma != nullptr) {
                *sigma = std::sqrt(variance);
            }
            return slope;
        };
        double sigma = 0.0;
        const double slope = slopeOf(cubic, &sigma);
        const double lower = slopeOf(parabola, nullptr);
        const double omega = std::exp(u[i]);
        const double tau = -slope / omega;
        if (!std::isfinite(tau) || tau == 0.0 ||
            std::abs(slope - lower) > kDelayAgreement * std::abs(slope) ||
            2.0 * sigma > 0.5 * kDelayAgreement * std::abs(slope)) {
            continue;
        }
        delay[i] = tau;
    }
    return delay;
}

std::vector<std::optional<double>> GroupDelayOf(std::span<const SweepRow> rows) {
    std::vector<double> frequencies;
    std::vector<double> phases;
    std::vector<double> noise;
    for (const SweepRow& row : rows) {
        frequencies.push_back(row.frequencyHz);
        phases.push_back(row.dftPhaseDegrees);
        noise.push_back(row.PhaseNoiseRadians());
    }
    return GroupDelay(frequencies, UnwrapPhase(phases), noise);
}

SweepSummary Summarise(std::span<const SweepRow> rows) {
    SweepSummary summary;
    std::vector<SweepRow> used;
    for (const SweepRow& row : rows) {
        summary.heldOutputPoints += row.heldOutput ? 1 : 0;
        summary.refinedPoints += row.refined ? 1 : 0;
        summary.sweepValuesLogged += row.sweepValuesLogged ? 1 : 0;
        if (row.flags.SpoilsTransform() || !std::isfinite(row.gainDb)) {
            ++summary.pointsLeftOut;
        } else {
            used.push_back(row);
        }
    }
    summary.pointsUsed = used.size();
    const size_t n = used.size();
    if (n == 0) {
        return summary;
    }

    size_t highest = 0;
    for (size_t i = 1; i < n; ++i) {
        if (used[i].gainDb > used[highest].gainDb) {
            highest = i;
        }
    }
    if (highest > 0 && highest + 1 < n) {
        const SweepRow& below = used[highest - 1];
        const SweepRow& at = used[highest];
        const SweepRow& above = used[highest + 1];
        // The gain must fall below it by more than the noise somewhere on either side.
        const double threshold =
            at.gainDb - kPeakNoiseFactor * std::max({kGainResolutionDb, at.GainNoiseDb()});
        const auto lower = [&](const SweepRow& row) { return row.gainDb < threshold; };
        const bool standsOut = std::any_of(used.begin(), used.begin() + highest, lower) &&
                               std::any_of(used.begin() + highest + 1, used.end(), lower);
        if (standsOut) {
            // The parabola y = a x^2 + b x + c through the three, x = ln f.
            const double x0 = std::log(static_cast<double>(below.frequencyHz));
            const double x1 = std::log(static_cast<double>(at.frequencyHz));
            const double x2 = std::log(static_cast<double>(above.frequencyHz));
            const double a =
                ((above.gainDb - at.gainDb) / (x2 - x1) - (at.gainDb - below.gainDb) / (x1 - x0)) /
                (x2 - x0);
            const double b = (at.gainDb - below.gainDb) / (x1 - x0) - a * (x0 + x1);
            const double c = below.gainDb - a * x0 * x0 - b * x0;
            const double x = std::clamp(-b / (2.0 * a), x0, x2);
            PeakReading peak;
            peak.frequencyHz = std::exp(x);
            peak.gainDb = (a * x + b) * x + c;
            peak.pointHz = at.frequencyHz;
            peak.pointGainDb = at.gainDb;
            peak.belowHz = below.frequencyHz;
            peak.aboveHz = above.frequencyHz;
            peak.curvature = -a;
            summary.peak = peak;
            summary.peakGainDb = peak.gainDb;
            summary.peakFrequencyHz = peak.frequencyHz;
        }
    }
    if (n < 2) {
        return summary;
    }

    const double lowSlope = SlopeDbPerDecade(used[0], used[1]);
    const double highSlope = SlopeDbPerDecade(used[n - 2], used[n - 1]);
    size_t reference = highest;
    summary.passBandAt = PassBandAt::Peak;
    if (std::min(lowSlope, highSlope) <= kFlatSlopeDbPerDecade) {
        const bool low = lowSlope <= highSlope;
        reference = low ? 0 : n - 1;
        summary.passBandAt = low ? PassBandAt::LowEnd : PassBandAt::HighEnd;
    }
    summary.passBandGainDb = summary.passBandAt == PassBandAt::Peak && summary.peak
                                 ? summary.peak->gainDb
                                 : used[reference].gainDb;
    summary.cornerLevelDb = *summary.passBandGainDb - kCornerDropDb;

    const double level = summary.cornerLevelDb;
    for (size_t i = 0; i + 1 < n; ++i) {
        const bool above = used[i].gainDb >= level;
        const bool nextAbove = used[i + 1].gainDb >= level;
        if (above == nextAbove) {
            continue;
        }
        const double t = (level - used[i].gainDb) / (used[i + 1].gainDb - used[i].gainDb);
        const double x =
            LogFrequency(used[i]) + t * (LogFrequency(used[i + 1]) - LogFrequency(used[i]));
        const Corner corner{std::pow(10.0, x), above, used[i].frequencyHz, used[i + 1].frequencyHz};
        summary.corners.push_back(corner);
        // A crossing between points i and i + 1 lies below the reference when i + 1 is at
        // or below it, above it when i is at or above it.
        if (i + 1 <= reference) {
            summary.lowerCornerHz = corner.frequencyHz;
        } else if (i >= reference && !summary.upperCornerHz) {
            summary.upperCornerHz = corner.frequencyHz;
        }
    }
    if (summary.lowerCornerHz && summary.upperCornerHz) {
        summary.bandwidthHz = *summary.upperCornerHz - *summary.lowerCornerHz;
    } else if (summary.upperCornerHz && summary.passBandAt == PassBandAt::LowEnd) {
        summary.bandwidthHz = *summary.upperCornerHz;
    }
    return summary;
}

std::vector<BodePoint> BodePointsOf(std::span<const SweepRow> rows) {
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return rows[a].frequencyHz < rows[b].frequencyHz; });
    std::vector<double> phases;
    for (const size_t i : order) {
        phases.push_back(rows[i].dftPhaseDegrees);
    }
    const std::vector<double> unwrapped = UnwrapPhase(phases);
    std::vector<BodePoint> points;
    for (size_t k = 0; k < order.size(); ++k) {
        const SweepRow& row = rows[order[k]];
        BodePoint point{row.frequencyHz, row.gainDb,  unwrapped[k], row.flags.SpoilsTransform(),
                        row.refined,     std::nullopt};
        if (row.distortion && std::isfinite(row.distortion->thdDb)) {
            point.thdDb = row.distortion->thdDb;
        }
        points.push_back(point);
    }
    return points;
}

std::string SummaryText(const SweepSummary& summary) {
    std::string text;
    if (summary.pointsLeftOut != 0) {
        text += std::to_string(summary.pointsLeftOut) +
                " flagged points left out of the summary, " + std::to_string(summary.pointsUsed) +
                " used.\n";
    }
    if (summary.heldOutputPoints != 0) {
        text += std::to_string(summary.heldOutputPoints) +
                " points flagged held-output (fewer than 16 samples per cycle): they show the "
                "board's sampled response, not the circuit's.\n";
    }
    if (summary.pointsUsed == 0) {
        return text + "No point to summarise.\n";
    }
    if (summary.passBandGainDb) {
        const char* where = "the peak (neither end of the sweep is flat)";
        if (summary.passBandAt == PassBandAt::LowEnd) {
            where = "at the lowest frequency";
        } else if (summary.passBandAt == PassBandAt::HighEnd) {
            where = "at the highest frequency";
        }
        text += "Pass-band gain: " + Decibels(*summary.passBandGainDb) + ", " + where + ".\n";
        if (summary.corners.empty()) {
            text += "-3 dB corner: none, the gain stays above " + Decibels(summary.cornerLevelDb) +
                    ".\n";
        }
        for (const Corner& corner : summary.corners) {
            text += "-3 dB corner: " + Hertz(corner.frequencyHz) +
                    (corner.falling ? ", falling.\n" : ", rising.\n");
        }
        if (summary.bandwidthHz) {
            text += "Bandwidth: " + Hertz(*summary.bandwidthHz) + ".\n";
        } else {
            text += "Bandwidth: the band runs past the end of the sweep.\n";
        }
    }
    if (summary.peak) {
        text += "Peak gain: " + Decibels(summary.peak->gainDb) + " at " +
                Hertz(summary.peak->frequencyHz) + ".\n";
    } else {
        text +=
            "Peak gain: none, no gain inside the sweep stands above its neighbours by more "
            "than the noise.\n";
    }
    if (summary.refinedPoints != 0) {
        text += std::to_string(summary.refinedPoints) +
                " refined points measured to read the peak and the corners.\n";
    }
    if (summary.sweepValuesLogged != 0) {
        text += std::to_string(summary.sweepValuesLogged) +
                " points logged in the workbook with the sweep's DFT gain and phase, where its "
                "crest analysis could not give them.\n";
    }
    return text;
}

void WriteSweepCsv(std::ostream& out, std::span<const SweepRow> rows) {
    std::vector<double> phases;
    for (const SweepRow& row : rows) {
        phases.push_back(row.dftPhaseDegrees);
    }
    const std::vector<double> unwrapped = UnwrapPhase(phases);
    const std::vector<std::optional<double>> delay = GroupDelayOf(rows);
    const bool distortion =
        std::any_of(rows.begin(), rows.end(), [](const SweepRow& row) { return row.distortion; });
    const auto number = [](double value) {
        return std::isfinite(value) ? common::ShortestText(value) : std::string();
    };
    out << kSweepCsvHeading;
    if (distortion) {
        out << ',' << kSweepDistortionCsvHeading;
    }
    out << ',' << kSweepCrestCsvHeading << '\n';
    for (size_t i = 0; i < rows.size(); ++i) {
        const SweepRow& row = rows[i];
        out << common::ShortestText(row.frequencyHz) << ',' << row.samples << ','
            << common::ShortestText(row.samplingFrequency) << ','
            << common::ShortestText(row.cycles) << ',' << common::ShortestText(row.gain) << ','
            << common::ShortestText(row.gainDb) << ','
            << (row.crestPhaseDegrees ? common::ShortestText(*row.crestPhaseDegrees)
                                      : std::string())
            << ',' << common::ShortestText(row.dftPhaseDegrees) << ','
            << (CrestPhaseError(row) ? common::ShortestText(*CrestPhaseError(row)) : std::string())
            << ',' << common::ShortestText(unwrapped[i]) << ','
            << (delay[i] ? common::ShortestText(*delay[i]) : std::string()) << ','
            << RowFlagText(row, ";");
        if (distortion) {
            const std::optional<wave::SignalDistortion>& d = row.distortion;
            out << ',' << (d ? number(d->thdPercent) : "") << ',' << (d ? number(d->thdDb) : "")
                << ',' << (d ? number(d->thdPlusNoisePercent) : "") << ','
                << (d ? number(d->thdPlusNoiseDb) : "") << ',' << (d ? number(d->snrDb) : "");
        }
        const std::optional<double> crest = CrestPhaseLagNegative(row);
        out << ',' << (crest ? common::ShortestText(*crest) : std::string()) << '\n';
    }
}

}  // namespace stimresp::app::measure
