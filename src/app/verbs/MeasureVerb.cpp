// stimresp measure: one measurement on the board through the front panel's logic without a
// window, with the transform's gain and phase, the workbook's crest phase, the quality
// flags, the panel's text files and, on request, the analysis update of a layout workbook.
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/Printable.h"
#include "app/VerbCommand.h"
#include "app/Verbs.h"
#include "app/measure/OptionValues.h"
#include "app/measure/PanelAnalysisLink.h"
#include "app/measure/PanelSession.h"
#include "common/SafeSave.h"
#include "frontpanel/Controls.h"
#include "frontpanel/ParameterRules.h"
#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/xlsx/FileKinds.h"
#include "spreadsheet/xlsx/XlsxError.h"
#include "wave/ResponseAnalysis.h"
#include "wave/WaveAnalysis.h"

namespace stimresp::app {
namespace {

using frontpanel::Control;
using frontpanel::ParameterBox;
using nlohmann::ordered_json;

constexpr std::string_view kDescription =
    "Makes one measurement on the board through the front panel's logic, as the window\n"
    "does: each option is typed into its box and read by the box's rule (notes and the\n"
    "aliasing warning on stderr), the tasks are configured, Start runs the board of the\n"
    "driver that STIMRESP_DAQ_DRIVER names (the simulated board by default), the run's\n"
    "events are handled, and the save buttons write the text files. Prints each status\n"
    "text as it passes, then the results: the stimulus frequency, the gain (also in dB)\n"
    "and the phase by a single-bin DFT at the stimulus frequency over the whole cycles\n"
    "after the settling part, the board's one-sample output latency taken out; the\n"
    "workbook's crest phase of the last buffer; the quality flags; the files written.\n"
    "--json prints one object instead (keys: parameters, frequency_hz, gain, gain_db,\n"
    "phase_crest_degrees, phase_dft_degrees, flags, files, ...).\n"
    "\n"
    "Signs: the crest phase counts a response behind the stimulus as positive, as the\n"
    "workbook does (+45 degrees on the RC at its corner); the DFT phase is the argument of\n"
    "response over stimulus, -180 to 180, so a lag is negative (-45 there).\n"
    "\n"
    "The run is one-shot (the panel's two buffers) unless --continuous: then it is stopped\n"
    "after --buffers K buffers, or, with --average M, after ceil(S / C) + M buffers (S the\n"
    "settling cycles, C the cycles in a buffer); with both, K must leave M buffers after S.\n"
    "--settle S drops the first S stimulus periods of the run before the DFT: by default 64\n"
    "or, in a shorter run, all but its last M buffers (M = --average, else 1); when a\n"
    "buffer holds no whole number of cycles the wave restarts in every buffer, each buffer\n"
    "is analysed on its own and the default is 0. The DFT takes the whole cycles after S.\n"
    "\n"
    "Flags: clipped (a sample at the input's range limit, or a stimulus beyond the output's\n"
    "+-10 V), low-signal (the response not above ten times the noise floor measured off the\n"
    "stimulus bin), not-settled (the first and second half of the analysed span differ by\n"
    "more than 0.1 dB or 1 degree), aliasing (the stimulus at or above half the rate),\n"
    "few-samples-per-cycle (fewer than 8: the crest phase then resolves only 360 degrees /\n"
    "samples per cycle).\n"
    "\n"
    "--update-layout FILE then runs the panel's analysis update on the measurement (the\n"
    "window's \"Update Excel\" with the workbook saved): FILE must be a layout workbook\n"
    "(see make-layout); at most 16384 samples.";

// The panel's text-file boxes and their option buttons.
struct TextFileOption {
    const char* name;
    Control box;
    Control overwrite;
    Control append;
    Control button;
};

constexpr TextFileOption kTextFiles[] = {
    {"--save-ai", Control::FileBoxIn, Control::optOverwriteIn, Control::optAppendIn,
     Control::cmdSaveIn},
    {"--save-ao", Control::FileBoxOut, Control::optOverwriteOut, Control::optAppendOut,
     Control::cmdSaveOut},
    {"--save-both", Control::FileBoxBoth, Control::optOverwriteBoth, Control::OptAppendBoth,
     Control::cmdSaveBoth},
};

bool IsWholeCycles(double cycles) {
    const double whole = std::round(cycles);
    return whole >= 1.0 && std::abs(cycles - whole) <= wave::kWholeCycleTolerance * whole;
}

ordered_json OptionalNumber(const std::optional<double>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json SheetNumber(const spreadsheet::engine::Value& value) {
    return value.IsNumber() ? ordered_json(value.AsNumber()) : ordered_json(nullptr);
}

std::string Text(const std::optional<double>& value, const char* none) {
    if (!value) {
        return none;
    }
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, *value).ptr;
    return std::string(buffer, end);
}

}  // namespace

int RunMeasureVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    VerbCommand command("measure", kDescription);
    std::optional<std::string> device;
    std::optional<std::string> samples;
    std::optional<std::string> rate;
    std::optional<std::string> cycles;
    std::optional<std::string> amplitude;
    std::optional<std::string> offset;
    std::optional<std::string> buffersText;
    std::optional<std::string> averageText;
    std::optional<std::string> settleText;
    std::optional<std::string> saveFiles[3];
    std::optional<std::string> layout;
    bool continuous = false;
    bool append = false;
    bool hanning = false;
    bool noHanning = false;
    bool resetLog = false;
    bool noLog = false;
    bool json = false;
    CLI::App& cli = command.Cli();
    command.AddNumberOption("--device", device, "D", "logical device number (default 0)");
    command.AddNumberOption("--samples", samples, "N",
                            "number of samples, 1 to 32766 (default 1000)");
    command.AddNumberOption("--rate", rate, "HZ", "sampling frequency in Hz (default 50000)");
    command.AddNumberOption("--cycles", cycles, "C", "sine periods in the wave (default 1)");
    command.AddNumberOption("--amplitude", amplitude, "A", "stimulus amplitude in V (default 1)");
    command.AddNumberOption("--offset", offset, "O", "stimulus offset in V (default 0)");
    CLI::Option* continuousFlag =
        cli.add_flag("--continuous", continuous, "run continuously (with --buffers or --average)");
    command.AddNumberOption("--buffers", buffersText, "K", "buffers of a continuous run")
        ->needs(continuousFlag);
    command
        .AddNumberOption("--average", averageText, "M",
                         "complex-average M buffers after the settling part (continuous)")
        ->needs(continuousFlag);
    command.AddNumberOption("--settle", settleText, "CYCLES",
                            "stimulus periods dropped before the DFT (see above)");
    for (size_t i = 0; i < 3; ++i) {
        const char* what = i == 0   ? "the response (analog input)"
                           : i == 1 ? "the stimulus (analog output)"
                                    : "stimulus,response pairs";
        command.AddTextOption(kTextFiles[i].name, saveFiles[i], "F",
                              std::string("save ") + what + " to F");
    }
    cli.add_flag("--append", append, "append to the text files instead of replacing them");
    CLI::Option* layoutOption = command.AddTextOption(
        "--update-layout", layout, "FILE", "run the analysis update on this layout workbook");
    CLI::Option* hanningFlag =
        cli.add_flag("--hanning", hanning, "apply the Hanning window (the default)")
            ->needs(layoutOption);
    cli.add_flag("--no-hanning", noHanning, "transform the plain signals")
        ->excludes(hanningFlag)
        ->needs(layoutOption);
    cli.add_flag("--reset-log", resetLog, "clear the frequency-response log first")
        ->needs(layoutOption);
    cli.add_flag("--no-log", noLog, "leave the frequency-response log as it is")
        ->needs(layoutOption);
    cli.add_flag("--json", json, "print one JSON object instead of text");
    if (const auto done = command.Parse(args, out, err)) {
        return *done;
    }
    if (append && !saveFiles[0] && !saveFiles[1] && !saveFiles[2]) {
        command.ReportUsageError("--append needs --save-ai, --save-ao or --save-both", err);
        return 2;
    }
    if (continuous && !buffersText && !averageText) {
        command.ReportUsageError("--continuous needs --buffers K or --average M", err);
        return 2;
    }

    std::string problem;
    int16_t deviceNumber = 0;
    if (device) {
        const auto value = measure::WholeValue("--device", *device, 0, 32767, problem);
        if (!value) {
            command.ReportUsageError(problem, err);
            return 2;
        }
        deviceNumber = static_cast<int16_t>(*value);
    }
    std::optional<int64_t> buffers;
    if (buffersText &&
        !(buffers = measure::WholeValue("--buffers", *buffersText, 1, 100000, problem))) {
        command.ReportUsageError(problem, err);
        return 2;
    }
    std::optional<int64_t> average;
    if (averageText &&
        !(average = measure::WholeValue("--average", *averageText, 1, 1000, problem))) {
        command.ReportUsageError(problem, err);
        return 2;
    }
    std::optional<double> settle;
    if (settleText) {
        settle = measure::NumberValue(*settleText);
        if (!settle || *settle < 0.0 || *settle > 1e6) {
            command.ReportUsageError(
                "--settle must be 0 to 1000000 cycles, not \"" + *settleText + "\"", err);
            return 2;
        }
    }

    // Every file is checked before anything is measured.
    try {
        for (size_t i = 0; i < 3; ++i) {
            if (saveFiles[i]) {
                common::CheckSaveTarget(
                    *saveFiles[i], {},
                    append ? common::SaveMode::Append : common::SaveMode::Replace);
            }
        }
        if (layout) {
            const spreadsheet::xlsx::FileDescription found =
                spreadsheet::xlsx::DescribeFile(*layout);
            if (found.kind != spreadsheet::xlsx::FileKind::Workbook) {
                const std::string what = found.kind == spreadsheet::xlsx::FileKind::Unreadable
                                             ? found.text
                                             : "it is " + found.text + ", not a layout workbook";
                throw common::FileError(*layout, "cannot update: " + what);
            }
            spreadsheet::xlsx::CheckWorkbookTarget(*layout);
        }
    } catch (const std::exception& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }

    std::vector<std::string> statuses;
    measure::SessionReports reports;
    reports.status = [&](std::string_view text) {
        statuses.emplace_back(text);
        if (!json) {
            out << Printable(text) << "\n" << std::flush;
        }
    };
    reports.note = [&](std::string_view line) { err << Printable(line) << "\n"; };
    measure::SessionOptions sessionOptions;
    sessionOptions.device = deviceNumber;
    measure::PanelSession session(sessionOptions, reports);
    try {
        session.Open();
        if (samples) {
            session.Enter(ParameterBox::NumberOfSamples, *samples, "--samples", !cycles);
        }
        if (cycles) {
            session.Enter(ParameterBox::Cycles, *cycles, "--cycles");
        }
        if (rate) {
            session.Enter(ParameterBox::SamplingFrequency, *rate, "--rate");
        }
        if (amplitude) {
            session.Enter(ParameterBox::Amplitude, *amplitude, "--amplitude");
        }
        if (offset) {
            session.Enter(ParameterBox::Offset, *offset, "--offset");
        }
        session.SetContinuous(continuous);
    } catch (const measure::MeasurementError& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }
    frontpanel::HeadlessPanel& panel = session.Panel();
    const frontpanel::MeasurementState& state = session.State();
    const int16_t n = state.NumberOfSamples();
    const double c = state.StimulusParameters.Cycles;
    if (layout && n > spreadsheet::kMaxAnalysisSamples) {
        command.ReportFailure(spreadsheet::TooManySamplesMessage(n), err);
        return 2;
    }

    // The run's length and the settling part.
    const bool whole = IsWholeCycles(c);
    const int64_t averaged = average.value_or(1);
    const double defaultSettle = whole ? wave::kDefaultSettleCycles : 0.0;
    int64_t runBuffers = frontpanel::kBufferCount;
    if (continuous) {
        const double s = settle.value_or(defaultSettle);
        runBuffers = buffers
                         ? *buffers
                         : (whole ? static_cast<int64_t>(std::ceil(s / c - 1e-9)) : 0) + averaged;
        runBuffers = std::max<int64_t>(runBuffers, 1);
    }
    const double settleCycles =
        settle
            ? *settle
            : (whole
                   ? std::min(defaultSettle,
                              static_cast<double>(std::max<int64_t>(runBuffers - averaged, 0)) * c)
                   : 0.0);
    if (whole && average &&
        static_cast<double>(runBuffers) * c - settleCycles <
            static_cast<double>(*average) * c - 1e-6) {
        command.ReportUsageError("--buffers " + std::to_string(runBuffers) + " leaves fewer than " +
                                     std::to_string(*average) +
                                     " buffers after the settling part of " +
                                     Text(settleCycles, "") + " cycles",
                                 err);
        return 2;
    }
    if (static_cast<double>(runBuffers) * n > 5e7) {
        command.ReportUsageError("the run of " + std::to_string(runBuffers) + " buffers of " +
                                     std::to_string(n) + " samples is too long to keep",
                                 err);
        return 2;
    }
    wave::ResponseSetup setup;
    setup.samplingFrequency = state.SamplingFrequency;
    setup.samplesPerBuffer = n;
    setup.cycles = c;
    setup.settleCycles = settleCycles;
    // Whether the transform can analyse this run at all, tried on silence before the board
    // runs: a settling part that leaves no cycle is the user's to fix; a setting the
    // transform cannot take (no whole cycles, a stimulus of 0 V) only leaves it out.
    std::optional<std::string> noTransform;
    try {
        const std::vector<float> silence(static_cast<size_t>(runBuffers) * n, 0.0F);
        wave::AnalyseResponse(setup, state.OutputData(), silence);
    } catch (const std::invalid_argument& e) {
        if (settle && std::string_view(e.what()).starts_with("After the settling part")) {
            command.ReportUsageError(std::string("--settle: ") + e.what(), err);
            return 2;
        }
        noTransform = e.what();
        err << "note: no DFT analysis: " << Printable(e.what()) << "\n";
    }

    for (size_t i = 0; i < 3; ++i) {
        if (saveFiles[i]) {
            panel.SetText(kTextFiles[i].box, *saveFiles[i]);
            panel.SetValue(append ? kTextFiles[i].append : kTextFiles[i].overwrite, 1);
        }
    }

    std::vector<std::string> files;
    measure::RunRecord run;
    try {
        const double seconds = static_cast<double>(runBuffers) * n / state.SamplingFrequency;
        run = session.Run(static_cast<int32_t>(runBuffers),
                          std::chrono::milliseconds(10'000) +
                              std::chrono::milliseconds(static_cast<int64_t>(2000.0 * seconds)));
        for (size_t i = 0; i < 3; ++i) {
            if (saveFiles[i]) {
                session.Click(kTextFiles[i].button);
                files.push_back(*saveFiles[i]);
            }
        }
    } catch (const measure::MeasurementError& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }

    std::optional<wave::ResponseResult> result;
    if (!noTransform) {
        try {
            result = wave::AnalyseResponse(setup, run.stimulus, run.response);
        } catch (const std::invalid_argument& e) {
            noTransform = e.what();
            err << "note: no DFT analysis: " << Printable(e.what()) << "\n";
        }
    }
    const std::optional<double> crest =
        wave::AnalysePhase(run.LastBuffer(), run.stimulus, state.StimulusParameters, n)
            .phaseDegrees;

    std::optional<spreadsheet::UpdateResults> update;
    if (layout) {
        panel.SetText(Control::FileBoxExcelLink, *layout);
        panel.SetValue(Control::chkHanning, noHanning ? 0 : 1);
        panel.SetValue(Control::chkResetFreq, resetLog ? 1 : 0);
        panel.SetValue(Control::chkSaveFreq, noLog ? 0 : 1);
        panel.SetValue(Control::chkSaveAfterUpdate, 1);
        panel.SetValue(Control::chkMakeExcelVisible, 0);
        measure::PanelAnalysisLink link(panel);
        try {
            update = spreadsheet::UpdateAnalysisWorkbook(
                state.InputData(), state.OutputData(), state.StimulusParameters, link, n,
                state.SamplingFrequency, panel.Value(Control::chkResetFreq) != 0,
                panel.Value(Control::chkSaveFreq) != 0,
                spreadsheet::SpreadsheetHost(session.Dialogs()));
        } catch (const std::exception& e) {
            command.ReportFailure(e.what(), err);
            return 2;
        }
        if (!update) {
            command.ReportFailure(spreadsheet::TooManySamplesMessage(n), err);
            return 2;
        }
        files.push_back(*layout);
    }
    session.MuteStatus();

    const double frequency = state.StimulusParameters.ActualFrequency;
    if (json) {
        ordered_json parameters;
        parameters["device"] = deviceNumber;
        parameters["samples"] = n;
        parameters["rate_hz"] = state.SamplingFrequency;
        parameters["cycles"] = state.StimulusParameters.Cycles;
        parameters["amplitude"] = state.StimulusParameters.Amplitude;
        parameters["offset"] = state.StimulusParameters.Offset;
        parameters["continuous"] = continuous;
        parameters["buffers"] = run.buffers;
        parameters["settle_cycles"] = settleCycles;
        parameters["average"] = averaged;
        ordered_json object;
        object["parameters"] = parameters;
        object["frequency_hz"] = frequency;
        object["gain"] = result ? ordered_json(result->gain) : ordered_json(nullptr);
        object["gain_db"] = result ? ordered_json(result->gainDb) : ordered_json(nullptr);
        object["phase_crest_degrees"] = OptionalNumber(crest);
        object["phase_dft_degrees"] =
            result ? ordered_json(result->phaseDegrees) : ordered_json(nullptr);
        object["flags"] = ordered_json::array();
        if (result) {
            for (const std::string_view flag : wave::FlagNames(result->flags)) {
                object["flags"].push_back(flag);
            }
        }
        object["files"] = files;
        object["analysed_cycles"] =
            result ? ordered_json(result->analysedCycles) : ordered_json(nullptr);
        object["noise_floor_volts"] =
            result ? ordered_json(result->noiseFloor) : ordered_json(nullptr);
        object["no_dft_reason"] = noTransform ? ordered_json(*noTransform) : ordered_json(nullptr);
        if (update) {
            object["workbook"] = {{"frequency_hz", SheetNumber(update->frequency)},
                                  {"gain", SheetNumber(update->gain)},
                                  {"gain_db", SheetNumber(update->gainDb)},
                                  {"phase_degrees", SheetNumber(update->phaseDegrees)}};
        }
        object["status_texts"] = statuses;
        out << object.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << "\n";
        return 0;
    }
    const auto number = [](double value) { return Text(value, ""); };
    out << "frequency (Hz):      " << number(frequency) << "\n";
    if (result) {
        out << "gain:                " << number(result->gain) << "\n"
            << "gain (dB):           " << number(result->gainDb) << "\n";
    } else {
        out << "gain:                none (no DFT analysis)\n";
    }
    out << "crest phase (deg):   " << Text(crest, "none (no crest)")
        << (crest ? "  (workbook, a lag is positive)" : "") << "\n";
    if (result) {
        out << "DFT phase (deg):     " << number(result->phaseDegrees) << "  (a lag is negative)\n"
            << "flags:               "
            << (result->flags.Any() ? wave::FlagText(result->flags, ", ") : "none") << "\n"
            << "analysed:            " << number(result->analysedCycles) << " cycles of "
            << run.buffers << " buffers after " << number(settleCycles) << " settling\n";
    }
    out << "files:               " << PrintableList(files) << "\n";
    return 0;
}

}  // namespace stimresp::app
