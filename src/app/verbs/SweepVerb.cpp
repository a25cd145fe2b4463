// stimresp sweep: a stepped frequency sweep on the board through the front panel's logic,
// with the transform's gain and phase at each point, the workbook's crest phase and its
// frequency-response log, the CSV, the Bode plot and the summary.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Interrupt.h"
#include "app/Printable.h"
#include "app/SharedOptions.h"
#include "app/VerbCommand.h"
#include "app/Verbs.h"
#include "app/WorkbookOutput.h"
#include "app/measure/BoardClock.h"
#include "app/measure/BodePlot.h"
#include "app/measure/OptionValues.h"
#include "app/measure/SweepPlan.h"
#include "app/measure/SweepProgress.h"
#include "app/measure/SweepResults.h"
#include "app/measure/SweepRun.h"
#include "app/report/ResultOutput.h"
#include "app/report/SweepReport.h"
#include "common/NumberText.h"
#include "common/OutputTarget.h"
#include "daq/BuiltInDrivers.h"
#include "daq/DriverRegistry.h"
#include "frontpanel/FrontPanel.h"
#include "spreadsheet/xlsx/FileKinds.h"

namespace stimresp::app {
namespace {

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
    "red, refined ones orange) as PNG, SVG or PDF by the file's extension. \"-\" is the\n"
    "standard output (the readout then goes to stderr); /dev/stdout, /dev/fd/N, a FIFO or a\n"
    "device are written in place, never replaced, and take the CSV once, at the end (also\n"
    "after a failure or an interrupt); a stream named without an extension gets PNG.\n"
    "One file named by two outputs is refused before anything runs. Progress goes to\n"
    "stderr (a bar on a terminal, else one line per point); stdout gets the points and the\n"
    "summary: the -3 dB corners, the bandwidth, the peak and the pass-band gain, over the\n"
    "points without flags that spoil the DFT. --json prints one object instead:\n"
    "parameters, points, summary, files (full precision; the text rounds gains in dB and\n"
    "phases to 2 decimals, frequencies to 6 significant digits).\n"
    "\n"
    "Readouts that hold on any grid: after the grid the sweep measures extra points\n"
    "(marked refined in the CSV and the JSON, logged like the others) around the peak and\n"
    "each -3 dB corner until the peak's frequency is known to 0.1 % and its gain to\n"
    "0.02 dB, and each corner to 0.1 %. A peak is reported only where the highest gain lies\n"
    "inside the sweep and the gain falls below it by more than the noise on both sides. The\n"
    "group delay is the slope of the unwrapped DFT phase (radians) against the angular\n"
    "frequency over neighbouring points, left empty where it cannot be given to 5 %: where\n"
    "the points are too close in phase for their noise, or the phase curves too much between\n"
    "them.\n"
    "\n"
    "--distortion adds the response's THD, THD+N and SNR of every point (see stimresp\n"
    "measure --help for their definitions; THD+N and the noise up to --bandwidth HZ,\n"
    "default half the rate) to the CSV (columns thd_percent, thd_db,\n"
    "thd_plus_noise_percent, thd_plus_noise_db, snr_db after flags), the JSON, the text\n"
    "table and a third chart of the plot, THD in dB against frequency.\n"
    "\n"
    "The workbook's log: its crest analysis takes the gain from the crests and the phase from\n"
    "their places; at the many samples per cycle of this plan the input shows flat tops,\n"
    "which by the crest rule hold no crest, so its phase can be missing or far off. Where\n"
    "its gain is more than 0.05 dB or its phase more than 0.5 degrees from the DFT's, the\n"
    "point is logged with the sweep's own DFT gain and phase (in the log's sign, a lag\n"
    "positive); the summary says how many.\n"
    "\n"
    "Signs: the crest phase (CSV crest_phase_deg_lag_positive, JSON phase_crest_degrees)\n"
    "is the workbook's and counts a lag as positive (+45 on the RC at its corner); the DFT\n"
    "phase (dft_phase_deg_lag_negative, phase_dft_degrees) is the argument of response over\n"
    "stimulus, so a lag is negative (-45 there). crest_error_deg (crest_error_degrees) is\n"
    "the crest phase less the negated DFT phase, within -180 to 180: how far the workbook's\n"
    "crest analysis is from the DFT. The unwrapped phase and the group delay are the DFT's.\n"
    "The readouts (the text table; CSV crest_phase_deg_lag_negative, the last column; JSON\n"
    "phase_crest_lag_negative_degrees) give both phases with a lag negative, within -180\n"
    "(exclusive) to 180, and the crest phase as failed (empty, null) where the crest\n"
    "analysis gave none (#ERR) or one beyond -180 to 180 (crests of different cycles\n"
    "paired); the workbook's value stays as it is in crest_phase_deg_lag_positive.\n"
    "\n"
    "Bad input (--from not below --to, a frequency the board cannot play, fewer than 2\n"
    "points, an output that cannot be written) is refused before anything is measured, and\n"
    "so is a sweep that takes more than 10 minutes on the board's clock, unless --yes. A\n"
    "failure during the sweep stops it: the CSV keeps the points before it, the workbook\n"
    "is left as it was, and the message names the point. Ctrl-C or SIGTERM stop the run\n"
    "being measured as Stop would (that point is dropped): the CSV, the Bode plot, the\n"
    "summary and the workbook's log are written over the points so far, \"interrupted\n"
    "after K of N points\" is said, and the exit code is 128 + the signal (130 for Ctrl-C,\n"
    "143 for SIGTERM), also when the signal comes while the files are being saved after\n"
    "the last point; a second signal ends the program at once (each file then is as it\n"
    "was or whole).\n"
    "\n"
    "A --layout whose log holds points already: a note says how many and over which range,\n"
    "and the sweep's points join them (--reset-log starts the log anew). The sweep records\n"
    "its device beside the log (Sheet2 F1:F2); a log recorded for another device is refused\n"
    "unless --reset-log.\n"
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

// The option texts as given.
struct SweepArguments {
    std::optional<std::string> device;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<std::string> points;
    std::optional<std::string> perDecade;
    std::optional<std::string> amplitude;
    std::optional<std::string> settle;
    std::optional<std::string> average;
    std::optional<std::string> bandwidth;
    SweepTargets targets;
    bool distortion = false;
    bool resetLog = false;
    bool json = false;
    bool yes = false;
};

void DeclareOptions(VerbCommand& command, SweepArguments& a) {
    CLI::App& cli = command.Cli();
    command.AddNumberOption("--device", a.device, "D", "logical device number")->required();
    command.AddNumberOption("--from", a.from, "F1", "lowest frequency in Hz")->required();
    command.AddNumberOption("--to", a.to, "F2", "highest frequency in Hz")->required();
    CLI::Option* pointsOption =
        command.AddNumberOption("--points", a.points, "K", "K frequencies in all, K >= 2");
    command.AddNumberOption("--per-decade", a.perDecade, "K", "at least K frequencies a decade")
        ->excludes(pointsOption);
    command.AddNumberOption("--amplitude", a.amplitude, "A", "stimulus amplitude in V (default 1)");
    command.AddNumberOption("--settle", a.settle, "CYCLES",
                            "stimulus periods dropped at the start of each run (default 64)");
    command.AddNumberOption("--average", a.average, "M",
                            "buffers averaged after the settling part (default 1)");
    CLI::Option* layoutOption = command.AddTextOption("--layout", a.targets.layout, "FILE",
                                                      "log every point in this layout workbook");
    cli.add_flag("--reset-log", a.resetLog, "clear the workbook's frequency-response log first")
        ->needs(layoutOption);
    command.AddTextOption("--csv", a.targets.csv, "FILE", "write the points as CSV");
    command.AddTextOption("--png", a.targets.png, "FILE",
                          "draw the Bode plot as PNG, SVG or PDF (by the extension)");
    CLI::Option* distortionFlag = cli.add_flag(
        "--distortion", a.distortion, "THD, THD+N and SNR of every point (CSV, JSON, plot)");
    command
        .AddNumberOption("--bandwidth", a.bandwidth, "HZ",
                         "THD+N and noise up to HZ (default: half the rate)")
        ->needs(distortionFlag);
    AddJsonFlag(cli, a.json);
    cli.add_flag("--yes", a.yes, "run a sweep that takes more than 10 minutes");
}

// The sweep the options ask for, not yet planned; nothing and a usage problem for a value
// that is no whole number where one is needed.
std::optional<SweepParameters> ReadParameters(const SweepArguments& a, std::string& problem) {
    if (!a.points && !a.perDecade) {
        problem = "--points K or --per-decade K is required";
        return std::nullopt;
    }
    SweepParameters parameters;
    const auto device = measure::WholeValue("--device", *a.device, 0, 32767, problem);
    if (!device) {
        return std::nullopt;
    }
    parameters.device = *device;
    parameters.grid.fromHz = measure::NumberValue(*a.from).value_or(NAN);
    parameters.grid.toHz = measure::NumberValue(*a.to).value_or(NAN);
    parameters.grid.spacing =
        a.points ? measure::GridSpacing::Points : measure::GridSpacing::PerDecade;
    const auto count = measure::WholeCount(a.points ? "--points" : "--per-decade",
                                           *(a.points ? a.points : a.perDecade), problem);
    if (!count) {
        return std::nullopt;
    }
    parameters.grid.count = *count;
    if (a.settle) {
        parameters.options.settleCycles = measure::NumberValue(*a.settle).value_or(NAN);
    }
    if (a.average) {
        const auto average = measure::WholeCount("--average", *a.average, problem);
        if (!average) {
            return std::nullopt;
        }
        parameters.options.averageBuffers = *average;
    }
    parameters.distortion = a.distortion;
    if (a.bandwidth) {
        const std::optional<double> bandwidth = measure::BandwidthValue(*a.bandwidth, problem);
        if (!bandwidth) {
            return std::nullopt;
        }
        parameters.bandwidthHz = *bandwidth;
    }
    return parameters;
}

// The longest sweep that runs without --yes, seconds on the board's clock.
constexpr double kLongSweepSeconds = 600.0;

// The driver the sweep opens: STIMRESP_DAQ_DRIVER's, or the default (empty).
std::string DriverName() {
    const char* name = std::getenv(daq::kDriverEnvironmentVariable);
    return name != nullptr ? std::string(name) : std::string();
}

// The outputs, each resolved and checked before anything is measured.
struct SweepOutputs {
    std::optional<common::OutputTarget> csv;
    std::optional<common::OutputTarget> png;
    measure::PlotFormat pngFormat = measure::PlotFormat::Png;
    // Whether an output is the standard output: the readout then goes to stderr.
    bool standardOutputTaken = false;
    // A FIFO or a device held open from the check to the end (common::HoldOpen).
    std::vector<common::FileDescriptor> held;
};

SweepOutputs CheckTargets(const SweepTargets& targets) {
    SweepOutputs outputs;
    if (targets.layout) {
        RefuseStreamAsWorkbook(*targets.layout);
        spreadsheet::xlsx::CheckWorkbookTarget(*targets.layout);
    }
    // One file named by two outputs would keep only the last one written.
    common::OutputSet set;
    if (targets.csv) {
        outputs.csv = set.Add("--csv", *targets.csv);
    }
    if (targets.png) {
        outputs.png = set.Add("--png", *targets.png);
        const std::optional<measure::PlotFormat> format = measure::PlotFormatOf(*targets.png);
        // A stream named without an extension ("-", /dev/fd/3) takes the option's format.
        const bool bare = std::filesystem::path(*targets.png).extension().empty();
        if (!format && !(bare && !outputs.png->Rewritable())) {
            throw std::invalid_argument("--png " + measure::PlotFormatProblem(*targets.png));
        }
        outputs.pngFormat = format.value_or(measure::PlotFormat::Png);
    }
    if (targets.layout) {
        set.Add("--layout", *targets.layout, common::OutputUse::Workbook);
    }
    for (const common::OutputTarget& target : set.Targets()) {
        outputs.standardOutputTaken |= target.kind == common::OutputKind::Stdout;
    }
    for (std::optional<common::OutputTarget>* target : {&outputs.csv, &outputs.png}) {
        if (*target) {
            outputs.held.push_back(common::HoldOpen(**target));
        }
    }
    return outputs;
}

// Progress on err: a bar redrawn in place on a terminal, else one line per point.
class ProgressReport {
public:
    ProgressReport(const std::vector<measure::PlannedPoint>& plan, std::ostream& err)
        : m_err(err),
          m_terminal(&err == &std::cerr && ::isatty(STDERR_FILENO) == 1),
          m_timeLeft(PlannedSeconds(plan)),
          m_started(std::chrono::steady_clock::now()),
          m_points(plan.size()) {}

    measure::SweepObserver Observer() {
        measure::SweepObserver observer;
        observer.note = [this](std::string_view line) {
            if (m_terminal) {
                m_err << "\r\x1b[K";
            }
            m_err << Printable(line) << "\n";
        };
        observer.starting = [this](size_t index, size_t total, const measure::PlannedPoint& point) {
            if (m_terminal) {
                m_err << "\r\x1b[K"
                      << measure::ProgressBar(index, total, point.actualFrequency, m_left)
                      << std::flush;
            }
        };
        observer.measured = [this](size_t index, size_t total, const measure::SweepRow& row) {
            m_left = m_timeLeft.After(index + 1, Elapsed());
            if (!m_terminal) {
                m_err << measure::ProgressLine(index, total, row, m_left) << "\n";
            }
        };
        observer.refining = [this](size_t, const measure::PlannedPoint& point) {
            if (m_terminal) {
                m_err << "\r\x1b[K" << measure::RefiningBar(m_points, point.actualFrequency)
                      << std::flush;
            }
        };
        observer.refined = [this](size_t number, const measure::SweepRow& row) {
            if (!m_terminal) {
                m_err << measure::RefinedLine(number, row) << "\n";
            }
        };
        observer.saving = [this] {
            if (!m_terminal) {
                m_err << "saving the workbook\n";
            }
        };
        return observer;
    }

    // The bar's last state: cleared, and full with the time taken after a whole sweep.
    void Finish(size_t points, bool stopped) {
        if (!m_terminal) {
            return;
        }
        m_err << "\r\x1b[K";
        if (!stopped) {
            m_err << measure::ProgressBar(points, points, 0.0, std::nullopt) << " in "
                  << measure::DurationText(Elapsed()) << "\n";
        }
    }

private:
    static std::vector<double> PlannedSeconds(const std::vector<measure::PlannedPoint>& plan) {
        std::vector<double> seconds;
        for (const measure::PlannedPoint& point : plan) {
            seconds.push_back(point.acquisitionSeconds);
        }
        return seconds;
    }
    double Elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    }

    std::ostream& m_err;
    bool m_terminal;
    measure::TimeLeft m_timeLeft;
    std::chrono::steady_clock::time_point m_started;
    size_t m_points;
    std::optional<double> m_left;
};

void RenderPlot(const SweepParameters& parameters, size_t points,
                const measure::SweepOutcome& outcome, const SweepOutputs& outputs,
                std::ostream& out) {
    measure::BodePlotOptions plotOptions;
    plotOptions.title = SweepPlotTitle(parameters, points, outcome);
    common::WriteOutput(
        *outputs.png,
        measure::BodePlotBytes(measure::BodePointsOf(outcome.rows), outputs.pngFormat, plotOptions),
        out);
}

}  // namespace

int RunSweepVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const std::string driver = DriverName();
    const std::optional<measure::SampleClock> clock = measure::SampleClockOfDriver(driver);
    VerbCommand command(
        "sweep", std::string(kDescription) + Wrapped(measure::SweepPlanRule(
                                                 clock.value_or(measure::SimulatedBoardClock()))));
    SweepArguments arguments;
    DeclareOptions(command, arguments);
    if (const auto done = command.Parse(args, out, err)) {
        return *done;
    }
    std::string problem;
    std::optional<SweepParameters> parameters = ReadParameters(arguments, problem);
    if (!parameters) {
        command.ReportUsageError(problem, err);
        return 2;
    }
    if (!clock) {
        if (const std::string unknown = daq::BuiltInDriverRegistry().UnknownDriverText(driver);
            !unknown.empty()) {
            command.ReportFailure(std::string(frontpanel::kNoDriverOpened) + " " + unknown, err);
            return 2;
        }
        command.ReportFailure("the sample clock of the driver \"" + driver + "\" (" +
                                  daq::kDriverEnvironmentVariable +
                                  ") is not known to the sweep's plan",
                              err);
        return 2;
    }
    parameters->options.clock = *clock;
    std::vector<measure::PlannedPoint> plan;
    try {
        plan = measure::PlanSweep(parameters->grid, parameters->options);
    } catch (const measure::PlanError& e) {
        command.ReportUsageError(e.what(), err);
        return 2;
    }
    const SweepTargets& targets = arguments.targets;
    SweepOutputs outputs;
    try {
        outputs = CheckTargets(targets);
    } catch (const std::exception& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }
    double seconds = 0.0;
    for (const measure::PlannedPoint& point : plan) {
        seconds += point.acquisitionSeconds;
    }
    if (seconds > kLongSweepSeconds && !arguments.yes && measure::RunsInRealTime(driver)) {
        command.ReportFailure("this sweep takes about " + measure::DurationText(seconds) +
                                  " on the board's clock (its " + std::to_string(plan.size()) +
                                  " points' runs alone); pass --yes to run it",
                              err);
        return 2;
    }

    measure::SweepSetup setup;
    setup.plan = plan;
    setup.planOptions = parameters->options;
    setup.refine = true;
    setup.distortion = parameters->distortion;
    setup.distortionBandwidthHz = parameters->bandwidthHz;
    setup.interrupted = [] { return Interrupt::Requested(); };
    setup.session.stopRequested = [] { return Interrupt::Requested(); };
    setup.amplitudeText = arguments.amplitude;
    if (targets.layout) {
        setup.layout = *targets.layout;
    }
    setup.resetLog = arguments.resetLog;
    setup.csv = outputs.csv;
    setup.standardOutput = &out;
    setup.session.device = static_cast<int16_t>(parameters->device);
    ProgressReport progress(plan, err);
    measure::SweepRun sweep(std::move(setup), progress.Observer());
    try {
        sweep.Prepare();
    } catch (const std::exception& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }
    // Ctrl-C and SIGTERM from here on stop the run as Stop would and keep the points so far
    // (destroyed before the session it wakes).
    Interrupt interrupt;
    interrupt.OnRequest([&sweep] { sweep.Session().Panel().Post([] {}); });
    if (const measure::ExistingLog* existing = sweep.Existing();
        existing != nullptr && existing->points != 0 && !arguments.resetLog) {
        const std::string held = std::to_string(existing->points) + " points from " +
                                 common::SignificantText(existing->lowestHz, 6) + " Hz to " +
                                 common::SignificantText(existing->highestHz, 6) + " Hz";
        if (existing->device && *existing->device != parameters->device) {
            command.ReportFailure(*targets.layout + ": its log holds " + held + " of device " +
                                      std::to_string(*existing->device) +
                                      ", and this sweep is of device " +
                                      std::to_string(parameters->device) +
                                      ": pass --reset-log to start it anew, or another --layout",
                                  err);
            return 2;
        }
        err << Printable("note: " + *targets.layout + "'s log already holds " + held +
                         (existing->device ? " of device " + std::to_string(*existing->device)
                                           : std::string(" of no recorded device")) +
                         "; this sweep's points join them (--reset-log starts it anew)")
            << "\n";
    }
    const measure::SweepOutcome outcome = sweep.Run();
    progress.Finish(plan.size(), outcome.failure.has_value() || outcome.interrupted);
    // A failure after the last point (a save) still prints what was measured.
    const bool measuredAll = outcome.failure && outcome.failure->pointIndex >= plan.size();
    if (outcome.failure && !measuredAll) {
        command.ReportFailure(SweepFailureText(outcome, plan.size(), targets), err);
        return 2;
    }

    std::vector<std::string> files;
    if (outcome.csvWritten) {
        files.push_back(*targets.csv);
    }
    if (targets.layout && outcome.workbookSaved) {
        files.push_back(*targets.layout);
    }
    std::optional<std::string> plotFailure;
    if (targets.png && !outcome.rows.empty()) {
        try {
            RenderPlot(*parameters, plan.size(), outcome, outputs, out);
            files.push_back(*targets.png);
        } catch (const std::exception& e) {
            plotFailure = e.what();
        }
    }
    // The readout goes where no file does.
    std::ostream& readout = outputs.standardOutputTaken ? err : out;
    const measure::SweepSummary summary = measure::Summarise(outcome.rows);
    if (arguments.json) {
        parameters->amplitude = sweep.Session().State().StimulusParameters.Amplitude;
        nlohmann::ordered_json object = SweepJson(*parameters, outcome.rows, summary, files);
        object["interrupted"] = outcome.interrupted || Interrupt::Requested();
        PrintJsonLine(readout, object);
    } else {
        PrintSweepText(readout, outcome.rows, summary, files);
    }
    // What failed after the measurement is said after its readout, which holds the points.
    if (measuredAll || plotFailure) {
        out << std::flush;
        if (measuredAll) {
            command.ReportFailure(SweepFailureText(outcome, plan.size(), targets), err);
        }
        if (plotFailure) {
            command.ReportFailure(*plotFailure, err);
        }
        return 2;
    }
    // A signal while the files were saved after the last point lets the saves finish and
    // still ends the sweep as an interrupted one.
    if (outcome.interrupted || Interrupt::Requested()) {
        out << std::flush;
        command.ReportFailure("interrupted after " + std::to_string(outcome.gridPointsMeasured) +
                                  " of " + std::to_string(plan.size()) + " points (" +
                                  Interrupt::SignalName(Interrupt::Signal()) + ")",
                              err);
        return Interrupt::ExitCode();
    }
    return 0;
}

}  // namespace stimresp::app
