#include "app/report/SweepReport.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "app/report/ResultOutput.h"
#include "common/NumberText.h"

namespace stimresp::app {
namespace {

using nlohmann::ordered_json;

std::string Number(double value, int significant) {
    return common::SignificantText(value, significant);
}

std::string Padded(std::string text, size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string Fixed(double value, int decimals, size_t width) {
    return Padded(common::FixedText(value, decimals), width);
}

ordered_json SummaryJson(const measure::SweepSummary& summary) {
    ordered_json object;
    object["points_used"] = summary.pointsUsed;
    object["points_left_out"] = summary.pointsLeftOut;
    object["pass_band_gain_db"] = NumberOrNull(summary.passBandGainDb);
    const char* at = "low_end";
    if (summary.passBandAt == measure::PassBandAt::HighEnd) {
        at = "high_end";
    } else if (summary.passBandAt == measure::PassBandAt::Peak) {
        at = "peak";
    }
    object["pass_band_at"] = summary.passBandGainDb ? ordered_json(at) : ordered_json(nullptr);
    object["corner_level_db"] =
        summary.passBandGainDb ? ordered_json(summary.cornerLevelDb) : ordered_json(nullptr);
    object["corners"] = ordered_json::array();
    for (const measure::Corner& corner : summary.corners) {
        object["corners"].push_back(
            {{"frequency_hz", corner.frequencyHz}, {"falling", corner.falling}});
    }
    object["lower_corner_hz"] = NumberOrNull(summary.lowerCornerHz);
    object["upper_corner_hz"] = NumberOrNull(summary.upperCornerHz);
    object["bandwidth_hz"] = NumberOrNull(summary.bandwidthHz);
    object["peak_gain_db"] = NumberOrNull(summary.peakGainDb);
    object["peak_frequency_hz"] = NumberOrNull(summary.peakFrequencyHz);
    object["held_output_points"] = summary.heldOutputPoints;
    object["refined_points"] = summary.refinedPoints;
    object["dft_logged_points"] = summary.sweepValuesLogged;
    return object;
}

ordered_json PointsJson(std::span<const measure::SweepRow> rows) {
    std::vector<double> phases;
    for (const measure::SweepRow& row : rows) {
        phases.push_back(row.dftPhaseDegrees);
    }
    const std::vector<double> unwrapped = measure::UnwrapPhase(phases);
    const std::vector<std::optional<double>> delay = measure::GroupDelayOf(rows);
    ordered_json points = ordered_json::array();
    for (size_t i = 0; i < rows.size(); ++i) {
        const measure::SweepRow& row = rows[i];
        ordered_json point;
        point["frequency_hz"] = row.frequencyHz;
        point["samples"] = row.samples;
        point["rate_hz"] = row.samplingFrequency;
        point["cycles"] = row.cycles;
        point["board_rate_hz"] = row.boardRate;
        point["board_frequency_hz"] = row.boardFrequency;
        point["buffers"] = row.buffers;
        point["analysed_cycles"] = row.analysedCycles;
        point["gain"] = row.gain;
        point["gain_db"] = row.gainDb;
        point["phase_crest_degrees"] = NumberOrNull(row.crestPhaseDegrees);
        point["phase_dft_degrees"] = row.dftPhaseDegrees;
        point["phase_crest_lag_negative_degrees"] =
            NumberOrNull(measure::CrestPhaseLagNegative(row));
        point["crest_error_degrees"] = NumberOrNull(measure::CrestPhaseError(row));
        point["unwrapped_phase_degrees"] = unwrapped[i];
        point["group_delay_s"] = NumberOrNull(delay[i]);
        point["flags"] = ordered_json::array();
        for (const std::string_view name : measure::RowFlagNames(row)) {
            point["flags"].push_back(name);
        }
        point["logged"] = row.sweepValuesLogged ? "dft" : "crest";
        if (row.distortion) {
            const wave::SignalDistortion& d = *row.distortion;
            const auto finite = [](double value) {
                return std::isfinite(value) ? ordered_json(value) : ordered_json(nullptr);
            };
            point["thd_percent"] = d.thdPercent;
            point["thd_db"] = finite(d.thdDb);
            point["thd_plus_noise_percent"] = d.thdPlusNoisePercent;
            point["thd_plus_noise_db"] = finite(d.thdPlusNoiseDb);
            point["snr_db"] = finite(d.snrDb);
        }
        points.push_back(point);
    }
    return points;
}

}  // namespace

std::string SweepFailureText(const measure::SweepOutcome& outcome, size_t plannedPoints,
                             const SweepTargets& targets) {
    const measure::SweepFailure& failure = *outcome.failure;
    std::string what;
    if (failure.pointIndex < plannedPoints) {
        what = "point " + std::to_string(failure.pointIndex + 1) + " of " +
               std::to_string(plannedPoints) + " (" + Number(failure.frequencyHz, 7) +
               " Hz) failed: " + failure.reason;
    } else {
        what = "after the last point: " + failure.reason;
    }
    what += "; the sweep stopped";
    if (targets.csv && !outcome.csvWritten) {
        what += "; no point was written to " + *targets.csv;
    } else if (targets.csv && failure.pointIndex < plannedPoints) {
        what +=
            "; " + std::to_string(outcome.rows.size()) + " points before it are in " + *targets.csv;
    } else if (targets.csv) {
        what += "; all " + std::to_string(outcome.rows.size()) + " points are in " + *targets.csv;
    }
    if (targets.layout && outcome.workbookSaved) {
        what += "; " + *targets.layout + " was saved with every point";
    } else if (targets.layout) {
        what += outcome.workbookCreated ? "; " + *targets.layout + " was not created"
                                        : "; " + *targets.layout + " was left as it was";
    }
    return what;
}

std::string SweepPlotTitle(const SweepParameters& parameters, size_t plannedPoints,
                           const measure::SweepOutcome& outcome) {
    size_t refined = 0;
    for (const measure::SweepRow& row : outcome.rows) {
        refined += row.refined ? 1 : 0;
    }
    const std::string device = "Device " + std::to_string(parameters.device) + ": ";
    const std::string refinedText =
        refined == 0 ? std::string() : ", " + std::to_string(refined) + " refined";
    if (!outcome.interrupted || outcome.rows.empty()) {
        return device + Number(parameters.grid.fromHz, 7) + " Hz to " +
               Number(parameters.grid.toHz, 7) + " Hz, " + std::to_string(plannedPoints) +
               " points" + refinedText;
    }
    const auto [lowest, highest] =
        std::minmax_element(outcome.rows.begin(), outcome.rows.end(),
                            [](const measure::SweepRow& a, const measure::SweepRow& b) {
                                return a.frequencyHz < b.frequencyHz;
                            });
    return device + "interrupted after " + std::to_string(outcome.gridPointsMeasured) + " of " +
           std::to_string(plannedPoints) + " points, measured " + Number(lowest->frequencyHz, 6) +
           " Hz to " + Number(highest->frequencyHz, 6) + " Hz" + refinedText;
}

void PrintSweepText(std::ostream& out, std::span<const measure::SweepRow> rows,
                    const measure::SweepSummary& summary, const std::vector<std::string>& files) {
    const bool distortion = std::any_of(
        rows.begin(), rows.end(), [](const measure::SweepRow& row) { return row.distortion; });
    out << "frequency (Hz)  gain (dB)  DFT phase  crest phase"
        << (distortion ? "  THD (dB)  SNR (dB)" : "") << "  flags\n";
    for (const measure::SweepRow& row : rows) {
        out << Padded(Number(row.frequencyHz, 6), 14) << Fixed(row.gainDb, 2, 11)
            << Fixed(row.dftPhaseDegrees, 2, 11)
            << (measure::CrestPhaseLagNegative(row)
                    ? Fixed(*measure::CrestPhaseLagNegative(row), 2, 13)
                    : Padded("failed", 13));
        if (distortion) {
            out << (row.distortion ? Fixed(row.distortion->thdDb, 2, 10) : Padded("", 10))
                << (row.distortion ? Fixed(row.distortion->snrDb, 2, 10) : Padded("", 10));
        }
        out << "  " << measure::RowFlagText(row, ", ") << "\n";
    }
    out << "\n" << measure::SummaryText(summary);
    PrintFilesLine(out, "files: ", files);
}

ordered_json SweepJson(const SweepParameters& parameters, std::span<const measure::SweepRow> rows,
                       const measure::SweepSummary& summary,
                       const std::vector<std::string>& files) {
    ordered_json values;
    values["device"] = parameters.device;
    values["from_hz"] = parameters.grid.fromHz;
    values["to_hz"] = parameters.grid.toHz;
    values[parameters.grid.spacing == measure::GridSpacing::Points ? "points" : "per_decade"] =
        parameters.grid.count;
    values["amplitude"] = parameters.amplitude;
    values["settle_cycles"] = parameters.options.settleCycles;
    values["average"] = parameters.options.averageBuffers;
    values["distortion"] = parameters.distortion;
    values["bandwidth_hz"] =
        parameters.bandwidthHz > 0 ? ordered_json(parameters.bandwidthHz) : ordered_json(nullptr);
    ordered_json object;
    object["parameters"] = values;
    object["points"] = PointsJson(rows);
    object["summary"] = SummaryJson(summary);
    object["files"] = files;
    return object;
}

}  // namespace stimresp::app
