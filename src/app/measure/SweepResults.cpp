#include "app/measure/SweepResults.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/NumberText.h"

namespace stimresp::app::measure {
namespace {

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

}  // namespace

SweepRow MakeSweepRow(const PlannedPoint& point, const wave::ResponseResult& result,
                      std::optional<double> crestPhaseDegrees) {
    SweepRow row;
    row.frequencyHz = point.actualFrequency;
    row.samples = point.numberOfSamples;
    row.samplingFrequency = point.samplingFrequency;
    row.cycles = point.cycles;
    row.gain = result.gain;
    row.gainDb = result.gainDb;
    row.crestPhaseDegrees = crestPhaseDegrees;
    row.dftPhaseDegrees = result.phaseDegrees;
    row.flags = result.flags;
    return row;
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
                                              std::span<const double> unwrappedDegrees) {
    const size_t n = std::min(frequencyHz.size(), unwrappedDegrees.size());
    std::vector<std::optional<double>> delay(n);
    if (n < 2) {
        return delay;
    }
    constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
    std::vector<double> u(n);
    std::vector<double> phi(n);
    for (size_t i = 0; i < n; ++i) {
        u[i] = std::log(2.0 * std::numbers::pi * frequencyHz[i]);
        phi[i] = unwrappedDegrees[i] * kRadiansPerDegree;
    }
    for (size_t i = 0; i < n; ++i) {
        double slope = 0.0;  // d(phi)/du
        if (i == 0) {
            slope = (phi[1] - phi[0]) / (u[1] - u[0]);
        } else if (i == n - 1) {
            slope = (phi[i] - phi[i - 1]) / (u[i] - u[i - 1]);
        } else {
            const double h1 = u[i] - u[i - 1];
            const double h2 = u[i + 1] - u[i];
            slope = (h1 * h1 * phi[i + 1] - h2 * h2 * phi[i - 1] + (h2 * h2 - h1 * h1) * phi[i]) /
                    (h1 * h2 * (h1 + h2));
        }
        delay[i] = -slope / std::exp(u[i]);
    }
    return delay;
}

SweepSummary Summarise(std::span<const SweepRow> rows) {
    SweepSummary summary;
    std::vector<SweepRow> used;
    for (const SweepRow& row : rows) {
        if (row.flags.SpoilsTransform() || !std::isfinite(row.gainDb)) {
            ++summary.pointsLeftOut;
        } else {
            used.push_back(row);
        }
    }
    summary.pointsUsed = used.size();
    if (used.empty()) {
        return summary;
    }
    const size_t n = used.size();

    size_t peak = 0;
    for (size_t i = 1; i < n; ++i) {
        if (used[i].gainDb > used[peak].gainDb) {
            peak = i;
        }
    }
    summary.peakGainDb = used[peak].gainDb;
    summary.peakFrequencyHz = used[peak].frequencyHz;
    if (peak > 0 && peak + 1 < n) {
        const double x0 = LogFrequency(used[peak - 1]);
        const double x1 = LogFrequency(used[peak]);
        const double x2 = LogFrequency(used[peak + 1]);
        const double y0 = used[peak - 1].gainDb;
        const double y1 = used[peak].gainDb;
        const double y2 = used[peak + 1].gainDb;
        // The vertex of the parabola through the three points.
        const double d1 = (x1 - x0) * (y1 - y2);
        const double d2 = (x1 - x2) * (y1 - y0);
        if (d1 != d2) {
            const double x = x1 - 0.5 * ((x1 - x0) * d1 - (x1 - x2) * d2) / (d1 - d2);
            const double a = ((y2 - y1) / (x2 - x1) - (y1 - y0) / (x1 - x0)) / (x2 - x0);
            const double b = (y1 - y0) / (x1 - x0) - a * (x0 + x1);
            const double c = y0 - a * x0 * x0 - b * x0;
            summary.peakFrequencyHz = std::pow(10.0, x);
            summary.peakGainDb = (a * x + b) * x + c;
        }
    }
    if (n < 2) {
        return summary;
    }

    const double lowSlope = SlopeDbPerDecade(used[0], used[1]);
    const double highSlope = SlopeDbPerDecade(used[n - 2], used[n - 1]);
    size_t reference = peak;
    summary.passBandAt = PassBandAt::Peak;
    if (std::min(lowSlope, highSlope) <= kFlatSlopeDbPerDecade) {
        const bool low = lowSlope <= highSlope;
        reference = low ? 0 : n - 1;
        summary.passBandAt = low ? PassBandAt::LowEnd : PassBandAt::HighEnd;
    }
    summary.passBandGainDb = used[reference].gainDb;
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
        const Corner corner{std::pow(10.0, x), above};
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
    std::vector<double> phases;
    for (const SweepRow& row : rows) {
        phases.push_back(row.dftPhaseDegrees);
    }
    const std::vector<double> unwrapped = UnwrapPhase(phases);
    std::vector<BodePoint> points;
    for (size_t i = 0; i < rows.size(); ++i) {
        points.push_back(
            {rows[i].frequencyHz, rows[i].gainDb, unwrapped[i], rows[i].flags.SpoilsTransform()});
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
    if (!summary.peakGainDb) {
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
    text += "Peak gain: " + Decibels(*summary.peakGainDb) + " at " +
            Hertz(*summary.peakFrequencyHz) + ".\n";
    return text;
}

void WriteSweepCsv(std::ostream& out, std::span<const SweepRow> rows) {
    std::vector<double> frequencies;
    std::vector<double> phases;
    for (const SweepRow& row : rows) {
        frequencies.push_back(row.frequencyHz);
        phases.push_back(row.dftPhaseDegrees);
    }
    const std::vector<double> unwrapped = UnwrapPhase(phases);
    const std::vector<std::optional<double>> delay = GroupDelay(frequencies, unwrapped);
    out << kSweepCsvHeading << '\n';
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
            << wave::FlagText(row.flags, ";") << '\n';
    }
}

}  // namespace stimresp::app::measure
