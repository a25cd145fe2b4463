// stimresp sweep: a stepped frequency sweep on the board through the front panel's logic,
// with the transform's gain and phase at each point, the workbook's crest phase and its
// frequency-response log, the CSV, the Bode plot and the summary.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/Printable.h"
#include "app/VerbCommand.h"
#include "app/Verbs.h"
#include "app/measure/BodePlot.h"
#include "app/measure/OptionValues.h"
#include "app/measure/SweepPlan.h"
#include "app/measure/SweepProgress.h"
#include "app/measure/SweepResults.h"
#include "app/measure/SweepRun.h"
#include "common/NumberText.h"
#include "common/SafeSave.h"
#include "spreadsheet/xlsx/FileKinds.h"

namespace stimresp::app {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kDescription =
    "Measures the frequency response point by point on a log grid from --from to --to\n"
    "(--points K in all, or --per-decade K at least in every decade). Each point goes\n"
    "through the front panel's logic as a user would set it: the samples, cycles and rate\n"
    "are typed into the panel's boxes and read by their rules, the board runs (the driver\n"
    "that STIMRESP_DAQ_DRIVER names), and the run is analysed by a single-bin DFT at the\n"
    "stimulus frequency over whole cycles after --settle cycles (default 64), averaging\n"
    "--average buffers (default 1) as complex numbers, the board's one-sample output\n"
    "latency taken out. With --layout the layout workbook analyses every point as the\n"
    "panel's update does and logs it in its frequency-response log (Sheet2, sorted, its\n"
    "charts over the points; --reset-log clears the log first), and is saved once, safely,\n"
    "after the last point; a FILE that does not exist is started from the default layout.\n"
    "--csv writes one line per point (saved again after every point), --png the Bode plot\n"
    "(gain in dB and unwrapped DFT phase over a log frequency axis, flagged points in\n"
    "red). Progress goes to stderr (a bar on a terminal, else one line per point); stdout\n"
    "gets the points and the summary: the -3 dB corners (interpolated), the bandwidth, the\n"
    "peak and the pass-band gain, over the points without flags that spoil the DFT.\n"
    "--json prints one object instead: parameters, points, summary, files.\n"
    "\n"
    "Signs: the crest phase (CSV crest_phase_deg_lag_positive, JSON phase_crest_degrees)\n"
    "is the workbook's and counts a lag as positive (+45 on the RC at its corner); the DFT\n"
    "phase (dft_phase_deg_lag_negative, phase_dft_degrees) is the argument of response over\n"
    "stimulus, so a lag is negative (-45 there). crest_error_deg (crest_error_degrees) is\n"
    "the crest phase less the negated DFT phase, within -180 to 180: how far the workbook's\n"
    "crest analysis is from the DFT. The unwrapped phase and the group delay are the DFT's.\n"
    "\n"
    "Bad input (--from not below --to, a frequency the board cannot play, fewer than 2\n"
    "points, an output that cannot be written) is refused before anything is measured. A\n"
    "failure during the sweep stops it: the CSV keeps the points before it, the workbook\n"
    "is left as it was, and the message names the point.\n"
    "\n"
    "How each point is set:\n";

// The paragraph wrapped to lines of at most `width` characters.
std::string Wrapped(const std::string& paragraph, size_t width = 88) {
    std::string text;
    size_t lineLength = 0;
    size_t at = 0;
    while (at < paragraph.size()) {
        size_t end = paragraph.find(' ', at);
        if (end == std::string::npos) {
            end = paragraph.size();
        }
        const std::string word = paragraph.substr(at, end - at);
        if (lineLength != 0 && lineLength + 1 + word.size() > width) {
            text += '\n';
            lineLength = 0;
        } else if (lineLength != 0) {
            text += ' ';
            ++lineLength;
        }
        text += word;
        lineLength += word.size();
        at = end + 1;
    }
    return text;
}

std::string Number(double value, int significant = 17) {
    return significant >= 17 ? common::ShortestText(value)
                             : common::SignificantText(value, significant);
}

std::string Fixed(double value, int decimals, size_t width) {
    std::string text = common::FixedText(value, decimals);
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string Padded(std::string text, size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

ordered_json OptionalNumber(const std::optional<double>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// The whole number an option's text holds, as an int32 (saturated), or a usage problem.
std::optional<int32_t> CountValue(const char* option, const std::string& text,
                                  std::string& problem) {
    const std::optional<double> value = measure::NumberValue(text);
    if (!value || *value != std::floor(*value)) {
        problem = std::string(option) + " must be a whole number, not \"" + text + "\"";
        return std::nullopt;
    }
    return static_cast<int32_t>(std::clamp(*value, -2147483648.0, 2147483647.0));
}

ordered_json SummaryJson(const measure::SweepSummary& summary) {
    ordered_json object;
    object["points_used"] = summary.pointsUsed;
    object["points_left_out"] = summary.pointsLeftOut;
    object["pass_band_gain_db"] = OptionalNumber(summary.passBandGainDb);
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
    object["lower_corner_hz"] = OptionalNumber(summary.lowerCornerHz);
    object["upper_corner_hz"] = OptionalNumber(summary.upperCornerHz);
    object["bandwidth_hz"] = OptionalNumber(summary.bandwidthHz);
    object["peak_gain_db"] = OptionalNumber(summary.peakGainDb);
    object["peak_frequency_hz"] = OptionalNumber(summary.peakFrequencyHz);
    return object;
}

ordered_json PointsJson(const std::vector<measure::SweepRow>& rows,
                        const std::vector<measure::PlannedPoint>& plan) {
    std::vector<double> frequencies;
    std::vector<double> phases;
    for (const measure::SweepRow& row : rows) {
        frequencies.push_back(row.frequencyHz);
        phases.push_back(row.dftPhaseDegrees);
    }
    const std::vector<double> unwrapped = measure::UnwrapPhase(phases);
    const std::vector<std::optional<double>> delay = measure::GroupDelay(frequencies, unwrapped);
    ordered_json points = ordered_json::array();
    for (size_t i = 0; i < rows.size(); ++i) {
        const measure::SweepRow& row = rows[i];
        ordered_json point;
        point["frequency_hz"] = row.frequencyHz;
        point["samples"] = row.samples;
        point["rate_hz"] = row.samplingFrequency;
        point["cycles"] = row.cycles;
        point["buffers"] = plan[i].buffers;
        point["analysed_cycles"] = plan[i].analysedCycles;
        point["gain"] = row.gain;
        point["gain_db"] = row.gainDb;
        point["phase_crest_degrees"] = OptionalNumber(row.crestPhaseDegrees);
        point["phase_dft_degrees"] = row.dftPhaseDegrees;
        point["crest_error_degrees"] = OptionalNumber(measure::CrestPhaseError(row));
        point["unwrapped_phase_degrees"] = unwrapped[i];
        point["group_delay_s"] = OptionalNumber(delay[i]);
        point["flags"] = ordered_json::array();
        for (const std::string_view flag : wave::FlagNames(row.flags)) {
            point["flags"].push_back(flag);
        }
        points.push_back(point);
    }
    return points;
}

void PrintTable(std::ostream& out, const std::vector<measure::SweepRow>& rows) {
    out << "frequency (Hz)  gain (dB)  DFT phase  crest phase  flags\n";
    for (const measure::SweepRow& row : rows) {
        out << Padded(Number(row.frequencyHz, 7), 14) << Fixed(row.gainDb, 3, 11)
            << Fixed(row.dftPhaseDegrees, 2, 11)
            << (row.crestPhaseDegrees ? Fixed(*row.crestPhaseDegrees, 2, 13) : Padded("#ERR", 13))
            << "  " << wave::FlagText(row.flags, ", ") << "\n";
    }
}

}  // namespace

int RunSweepVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const std::string description = std::string(kDescription) + Wrapped(measure::SweepPlanRule());
    VerbCommand command("sweep", description);
    std::optional<std::string> device;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<std::string> points;
    std::optional<std::string> perDecade;
    std::optional<std::string> amplitude;
    std::optional<std::string> settleText;
    std::optional<std::string> averageText;
    std::optional<std::string> layout;
    std::optional<std::string> csv;
    std::optional<std::string> png;
    bool resetLog = false;
    bool json = false;
    CLI::App& cli = command.Cli();
    command.AddNumberOption("--device", device, "D", "logical device number")->required();
    command.AddNumberOption("--from", from, "F1", "lowest frequency in Hz")->required();
    command.AddNumberOption("--to", to, "F2", "highest frequency in Hz")->required();
    CLI::Option* pointsOption =
        command.AddNumberOption("--points", points, "K", "K frequencies in all, K >= 2");
    command.AddNumberOption("--per-decade", perDecade, "K", "at least K frequencies a decade")
        ->excludes(pointsOption);
    command.AddNumberOption("--amplitude", amplitude, "A", "stimulus amplitude in V (default 1)");
    command.AddNumberOption("--settle", settleText, "CYCLES",
                            "stimulus periods dropped at the start of each run (default 64)");
    command.AddNumberOption("--average", averageText, "M",
                            "buffers averaged after the settling part (default 1)");
    CLI::Option* layoutOption = command.AddTextOption("--layout", layout, "FILE",
                                                      "log every point in this layout workbook");
    cli.add_flag("--reset-log", resetLog, "clear the workbook's frequency-response log first")
        ->needs(layoutOption);
    command.AddTextOption("--csv", csv, "FILE", "write the points as CSV");
    command.AddTextOption("--png", png, "FILE", "draw the Bode plot as PNG");
    cli.add_flag("--json", json, "print one JSON object instead of text");
    if (const auto done = command.Parse(args, out, err)) {
        return *done;
    }
    if (!points && !perDecade) {
        command.ReportUsageError("--points K or --per-decade K is required", err);
        return 2;
    }

    std::string problem;
    const auto deviceNumber = measure::WholeValue("--device", *device, 0, 32767, problem);
    if (!deviceNumber) {
        command.ReportUsageError(problem, err);
        return 2;
    }
    measure::GridRequest request;
    request.fromHz = measure::NumberValue(*from).value_or(NAN);
    request.toHz = measure::NumberValue(*to).value_or(NAN);
    request.spacing = points ? measure::GridSpacing::Points : measure::GridSpacing::PerDecade;
    const auto count =
        CountValue(points ? "--points" : "--per-decade", points ? *points : *perDecade, problem);
    if (!count) {
        command.ReportUsageError(problem, err);
        return 2;
    }
    request.count = *count;
    measure::PlanOptions options;
    if (settleText) {
        options.settleCycles = measure::NumberValue(*settleText).value_or(NAN);
    }
    if (averageText) {
        const auto average = CountValue("--average", *averageText, problem);
        if (!average) {
            command.ReportUsageError(problem, err);
            return 2;
        }
        options.averageBuffers = *average;
    }
    std::vector<measure::PlannedPoint> plan;
    try {
        plan = measure::PlanSweep(request, options);
    } catch (const measure::PlanError& e) {
        command.ReportUsageError(e.what(), err);
        return 2;
    }

    // Every output is checked before anything is measured.
    try {
        for (const auto& target : {csv, png}) {
            if (target) {
                common::CheckSaveTarget(*target);
            }
        }
        if (layout) {
            spreadsheet::xlsx::CheckWorkbookTarget(*layout);
        }
    } catch (const std::exception& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }

    const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
    std::vector<double> planned;
    for (const measure::PlannedPoint& p : plan) {
        planned.push_back(p.acquisitionSeconds);
    }
    const measure::TimeLeft timeLeft(planned);
    const auto started = std::chrono::steady_clock::now();
    std::optional<double> left;
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };

    measure::SweepSetup setup;
    setup.plan = plan;
    setup.amplitudeText = amplitude;
    if (layout) {
        setup.layout = *layout;
    }
    setup.resetLog = resetLog;
    if (csv) {
        setup.csv = *csv;
    }
    setup.session.device = static_cast<int16_t>(*deviceNumber);
    measure::SweepObserver observer;
    observer.note = [&](std::string_view line) {
        if (terminal) {
            err << "\r\x1b[K";
        }
        err << Printable(line) << "\n";
    };
    observer.starting = [&](size_t index, size_t total, const measure::PlannedPoint& point) {
        if (terminal) {
            err << "\r\x1b[K" << measure::ProgressBar(index, total, point.actualFrequency, left)
                << std::flush;
        }
    };
    observer.measured = [&](size_t index, size_t total, const measure::SweepRow& row) {
        left = timeLeft.After(index + 1, elapsed());
        if (!terminal) {
            err << measure::ProgressLine(index, total, row, left) << "\n";
        }
    };

    measure::SweepRun sweep(std::move(setup), std::move(observer));
    try {
        sweep.Prepare();
    } catch (const std::exception& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }
    const measure::SweepOutcome outcome = sweep.Run();
    if (terminal) {
        err << "\r\x1b[K";
        if (!outcome.failure) {
            err << measure::ProgressBar(plan.size(), plan.size(), 0.0, std::nullopt) << " in "
                << measure::DurationText(elapsed()) << "\n";
        }
    }

    std::vector<std::string> files;
    if (outcome.csvWritten) {
        files.push_back(*csv);
    }
    if (outcome.failure) {
        const measure::SweepFailure& failure = *outcome.failure;
        std::string what;
        if (failure.pointIndex < plan.size()) {
            what = "point " + std::to_string(failure.pointIndex + 1) + " of " +
                   std::to_string(plan.size()) + " (" + Number(failure.frequencyHz, 7) +
                   " Hz) failed: " + failure.reason;
        } else {
            what = "after the last point: " + failure.reason;
        }
        what += "; the sweep stopped";
        if (csv && !outcome.csvWritten) {
            what += "; no point was written to " + *csv;
        } else if (csv && failure.pointIndex < plan.size()) {
            what += "; " + std::to_string(outcome.rows.size()) + " points before it are in " + *csv;
        } else if (csv) {
            what += "; all " + std::to_string(outcome.rows.size()) + " points are in " + *csv;
        }
        if (layout) {
            what += outcome.workbookCreated ? "; " + *layout + " was not created"
                                            : "; " + *layout + " was left as it was";
        }
        command.ReportFailure(what, err);
        return 2;
    }
    if (layout) {
        files.push_back(*layout);
    }
    if (png) {
        try {
            measure::BodePlotOptions plotOptions;
            plotOptions.title = "Device " + std::to_string(*deviceNumber) + ": " +
                                Number(request.fromHz, 7) + " Hz to " + Number(request.toHz, 7) +
                                " Hz, " + std::to_string(plan.size()) + " points";
            measure::RenderBodePlot(measure::BodePointsOf(outcome.rows), *png, plotOptions);
            files.push_back(*png);
        } catch (const std::exception& e) {
            command.ReportFailure(e.what(), err);
            return 2;
        }
    }

    const measure::SweepSummary summary = measure::Summarise(outcome.rows);
    if (json) {
        ordered_json parameters;
        parameters["device"] = *deviceNumber;
        parameters["from_hz"] = request.fromHz;
        parameters["to_hz"] = request.toHz;
        parameters[points ? "points" : "per_decade"] = request.count;
        parameters["amplitude"] = sweep.Session().State().StimulusParameters.Amplitude;
        parameters["settle_cycles"] = options.settleCycles;
        parameters["average"] = options.averageBuffers;
        ordered_json object;
        object["parameters"] = parameters;
        object["points"] = PointsJson(outcome.rows, plan);
        object["summary"] = SummaryJson(summary);
        object["files"] = files;
        out << object.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << "\n";
        return 0;
    }
    PrintTable(out, outcome.rows);
    out << "\n" << measure::SummaryText(summary);
    out << "files: " << PrintableList(files) << "\n";
    return 0;
}

}  // namespace stimresp::app
