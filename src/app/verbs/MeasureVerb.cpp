// stimresp measure: one measurement on the board through the front panel's logic without a
// window, with the transform's gain and phase, the workbook's crest phase, the quality
// flags, the panel's text files and, on request, the analysis update of a layout workbook.
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/Interrupt.h"
#include "app/Printable.h"
#include "app/SharedOptions.h"
#include "app/SignalCycles.h"
#include "app/VerbCommand.h"
#include "app/Verbs.h"
#include "app/measure/ContinuousSave.h"
#include "app/measure/MeasurePlan.h"
#include "app/measure/OptionValues.h"
#include "app/measure/PanelSession.h"
#include "app/report/MeasureReport.h"
#include "app/report/ResultOutput.h"
#include "common/OutputTarget.h"
#include "common/SafeSave.h"
#include "frontpanel/Controls.h"
#include "frontpanel/ParameterRules.h"
#include "frontpanel/TextDataFiles.h"
#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/xlsx/FileKinds.h"
#include "wave/ResponseAnalysis.h"
#include "wave/WaveAnalysis.h"

namespace stimresp::app {
namespace {

using frontpanel::Control;
using frontpanel::ParameterBox;

constexpr std::string_view kDescription =
    "Makes one measurement on the board through the front panel's logic, as the window\n"
    "does: each option is typed into its box and read by the box's rule (notes and the\n"
    "aliasing warning on stderr), the tasks are configured, Start runs the board of the\n"
    "driver that STIMRESP_DAQ_DRIVER names (the simulated board by default), the run's\n"
    "events are handled, and the save buttons write the text files (--verbose: each\n"
    "status text of the panel on stderr as it passes). Prints the results: the stimulus\n"
    "frequency, the gain (also in dB) and the phase by a single-bin DFT at the stimulus\n"
    "frequency over the whole cycles after the settling part, the board's one-sample\n"
    "output latency taken out; the workbook's crest phase of the last buffer; the quality\n"
    "flags; the files written. Frequencies show 6 significant digits, gains 4, dB and\n"
    "degrees 2 decimals; a gain of 0 shows \"no response above the noise\". --json prints\n"
    "one object instead, every digit kept (keys: parameters, frequency_hz, gain, gain_db,\n"
    "phase_crest_degrees, phase_dft_degrees, flags, files, ...; null where none).\n"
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
    "samples per cycle). The noise floor leaves the stimulus bin and its harmonics out.\n"
    "\n"
    "Distortion, over the same samples, of the response and of the stimulus (what the\n"
    "board adds is their difference): harmonics 2 to 10 in dB below the fundamental (those\n"
    "at or above half the rate left out and counted), THD = sqrt(sum of the harmonics'\n"
    "squares) / fundamental, THD+N = everything but DC and the fundamental up to half the\n"
    "rate or --bandwidth HZ, over the fundamental's rms, SNR = the fundamental over\n"
    "everything but DC, the fundamental and the harmonics, and the noise as rms, per root\n"
    "hertz and per transform bin. The analysed span holds whole cycles, so no window is\n"
    "applied (rectangular); the output says so. JSON: the key distortion.\n"
    "\n"
    "--save-continuous FILE (with --continuous) is the panel's continuous save: every\n"
    "buffer of the run is appended to FILE as it is read, a line per sample (the stimulus\n"
    "value, a comma, the response value, CR LF), so FILE holds a block of N lines for each\n"
    "buffer in the order read (the K asked for and any that Stop reads after them, as in the\n"
    "window); FILE is emptied at the first buffer. The run is then not kept in memory, so\n"
    "it may be of any length (--buffers up to 2147483647): the DFT, the distortion and the\n"
    "crest phase take its last M buffers (--average M, else the last buffer). Without it a\n"
    "continuous run keeps every sample, at most 5e7 (--buffers up to 100000).\n"
    "\n"
    "Outputs: \"-\" or /dev/stdout is the standard output (the results follow the data),\n"
    "/dev/fd/N, a FIFO or a device are written in place, never replaced; any other file is\n"
    "saved safely (a new file renamed over the old). Two outputs naming one file are\n"
    "refused.\n"
    "\n"
    "Ctrl-C or SIGTERM stop a continuous run as Stop would: the buffers read so far are\n"
    "kept (the continuous save holds each of them whole), the saves, the analysis and the\n"
    "update run on the last whole buffer, one line says how far the run got, and the exit\n"
    "code is 128 + the signal (130 for Ctrl-C, 143 for SIGTERM). A second signal ends the\n"
    "program at once, each file as it was or whole.\n"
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

// The option texts as given.
struct MeasureArguments {
    std::optional<std::string> device;
    std::optional<std::string> samples;
    std::optional<std::string> rate;
    std::optional<std::string> cycles;
    std::optional<std::string> amplitude;
    std::optional<std::string> offset;
    std::optional<std::string> buffers;
    std::optional<std::string> average;
    std::optional<std::string> settle;
    std::optional<std::string> bandwidth;
    std::optional<std::string> saveFiles[3];
    std::optional<std::string> saveContinuous;
    std::optional<std::string> layout;
    bool continuous = false;
    bool append = false;
    bool hanning = false;
    bool noHanning = false;
    bool resetLog = false;
    bool noLog = false;
    bool json = false;
    bool verbose = false;
};

void DeclareOptions(VerbCommand& command, MeasureArguments& a) {
    CLI::App& cli = command.Cli();
    command.AddNumberOption("--device", a.device, "D", "logical device number (default 0)");
    command.AddNumberOption("--samples", a.samples, "N",
                            "number of samples, 1 to 32766 (default 1000)");
    command.AddNumberOption("--rate", a.rate, "HZ", "sampling frequency in Hz (default 50000)");
    command.AddNumberOption("--cycles", a.cycles, "C", "sine periods in the wave (default 1)");
    command.AddNumberOption("--amplitude", a.amplitude, "A", "stimulus amplitude in V (default 1)");
    command.AddNumberOption("--offset", a.offset, "O", "stimulus offset in V (default 0)");
    CLI::Option* continuousFlag = cli.add_flag("--continuous", a.continuous,
                                               "run continuously (with --buffers or --average)");
    command.AddNumberOption("--buffers", a.buffers, "K", "buffers of a continuous run")
        ->needs(continuousFlag);
    command
        .AddNumberOption("--average", a.average, "M",
                         "complex-average M buffers after the settling part (continuous)")
        ->needs(continuousFlag);
    command.AddNumberOption("--settle", a.settle, "CYCLES",
                            "stimulus periods dropped before the DFT (see above)");
    command.AddNumberOption("--bandwidth", a.bandwidth, "HZ",
                            "THD+N and noise up to HZ (default: half the rate)");
    for (size_t i = 0; i < 3; ++i) {
        const char* what = i == 0   ? "the response (analog input)"
                           : i == 1 ? "the stimulus (analog output)"
                                    : "stimulus,response pairs";
        command.AddTextOption(kTextFiles[i].name, a.saveFiles[i], "F",
                              std::string("save ") + what + " to F");
    }
    command
        .AddTextOption("--save-continuous", a.saveContinuous, "F",
                       "append every buffer of the run to F as it is read (see above)")
        ->needs(continuousFlag);
    cli.add_flag("--append", a.append, "append to the text files instead of replacing them");
    CLI::Option* layoutOption = command.AddTextOption(
        "--update-layout", a.layout, "FILE", "run the analysis update on this layout workbook");
    CLI::Option* hanningFlag =
        cli.add_flag("--hanning", a.hanning, "apply the Hanning window (the default)")
            ->needs(layoutOption);
    cli.add_flag("--no-hanning", a.noHanning, "transform the plain signals")
        ->excludes(hanningFlag)
        ->needs(layoutOption);
    cli.add_flag("--reset-log", a.resetLog, "clear the frequency-response log first")
        ->needs(layoutOption);
    cli.add_flag("--no-log", a.noLog, "leave the frequency-response log as it is")
        ->needs(layoutOption);
    AddJsonFlag(cli, a.json);
    AddVerboseFlag(cli, a.verbose);
}

// The values of the options that are not the panel's boxes.
struct RunValues {
    int16_t device = 0;
    std::optional<int64_t> buffers;
    std::optional<int64_t> average;
    std::optional<double> settle;
    double bandwidthHz = 0;  // 0: up to half the rate
};

// The run's values, or nothing and one line for the user in `problem`.
std::optional<RunValues> ReadRunValues(const MeasureArguments& a, std::string& problem) {
    if (a.append && !a.saveFiles[0] && !a.saveFiles[1] && !a.saveFiles[2]) {
        problem = "--append needs --save-ai, --save-ao or --save-both";
        return std::nullopt;
    }
    if (a.continuous && !a.buffers && !a.average) {
        problem = "--continuous needs --buffers K or --average M";
        return std::nullopt;
    }
    RunValues values;
    if (a.device) {
        const auto device = measure::WholeValue("--device", *a.device, 0, 32767, problem);
        if (!device) {
            return std::nullopt;
        }
        values.device = static_cast<int16_t>(*device);
    }
    // A run streamed to the continuous save keeps nothing of its length.
    const int64_t mostBuffers = a.saveContinuous ? 2147483647 : 100000;
    if (a.buffers &&
        !(values.buffers = measure::WholeValue("--buffers", *a.buffers, 1, mostBuffers, problem))) {
        const std::optional<double> asked = measure::NumberValue(*a.buffers);
        if (!a.saveContinuous && asked && *asked > static_cast<double>(mostBuffers)) {
            problem += "; a longer run needs --save-continuous";
        }
        return std::nullopt;
    }
    if (a.average &&
        !(values.average = measure::WholeValue("--average", *a.average, 1, 1000, problem))) {
        return std::nullopt;
    }
    if (a.settle) {
        values.settle = measure::NumberValue(*a.settle);
        if (!values.settle || *values.settle < 0.0 || *values.settle > 1e6) {
            problem = "--settle must be 0 to 1000000 cycles, not \"" + *a.settle + "\"";
            return std::nullopt;
        }
    }
    if (a.bandwidth) {
        const std::optional<double> bandwidth = measure::BandwidthValue(*a.bandwidth, problem);
        if (!bandwidth) {
            return std::nullopt;
        }
        values.bandwidthHz = *bandwidth;
    }
    return values;
}

// Every file is checked before anything is measured; the outputs are returned in the order
// --save-ai, --save-ao, --save-both, --save-continuous (those given), then --update-layout.
common::OutputSet CheckTargets(const MeasureArguments& a) {
    for (const auto& file : a.saveFiles) {
        if (file && a.append && common::ResolveOutput(*file).kind == common::OutputKind::Replace) {
            common::CheckSaveTarget(*file, {}, common::SaveMode::Append);
        }
    }
    if (a.layout) {
        const spreadsheet::xlsx::FileDescription found = spreadsheet::xlsx::DescribeFile(*a.layout);
        if (found.kind != spreadsheet::xlsx::FileKind::Workbook) {
            const std::string what = found.kind == spreadsheet::xlsx::FileKind::Unreadable
                                         ? found.text
                                         : "it is " + found.text + ", not a layout workbook";
            throw common::FileError(*a.layout, "cannot update: " + what);
        }
        spreadsheet::xlsx::CheckWorkbookTarget(*a.layout);
    }
    // One file named by two outputs would keep only the last one written.
    common::OutputSet outputs;
    for (size_t i = 0; i < 3; ++i) {
        if (a.saveFiles[i]) {
            outputs.Add(kTextFiles[i].name, *a.saveFiles[i]);
        }
    }
    if (a.saveContinuous) {
        outputs.Add("--save-continuous", *a.saveContinuous);
    }
    if (a.layout) {
        outputs.Add("--update-layout", *a.layout, common::OutputUse::Workbook);
    }
    return outputs;
}

// The output of a text option, as CheckTargets resolved it.
const common::OutputTarget* TargetOf(const common::OutputSet& outputs, const std::string& name) {
    for (const common::OutputTarget& target : outputs.Targets()) {
        if (target.name == name) {
            return &target;
        }
    }
    return nullptr;
}

// Types the options into the panel's boxes: the samples before the cycles, so that the
// aliasing test of the cycles sees the final count (the count's own warning is reported
// only when the cycles are left as they are).
void EnterBoxes(measure::PanelSession& session, const MeasureArguments& a) {
    const struct {
        const std::optional<std::string>& text;
        ParameterBox box;
        const char* option;
    } boxes[] = {
        {a.samples, ParameterBox::NumberOfSamples, "--samples"},
        {a.cycles, ParameterBox::Cycles, "--cycles"},
        {a.rate, ParameterBox::SamplingFrequency, "--rate"},
        {a.amplitude, ParameterBox::Amplitude, "--amplitude"},
        {a.offset, ParameterBox::Offset, "--offset"},
    };
    for (const auto& box : boxes) {
        if (box.text) {
            session.Enter(box.box, *box.text, box.option,
                          box.box != ParameterBox::NumberOfSamples || !a.cycles);
        }
    }
    session.SetContinuous(a.continuous);
}

// A text file that is a stream (the standard output, a descriptor, a FIFO, a device): not
// the panel's to save, which would replace it.
bool IsStream(const common::OutputSet& outputs, const std::optional<std::string>& file) {
    const common::OutputTarget* target = file ? TargetOf(outputs, *file) : nullptr;
    return target != nullptr && target->kind != common::OutputKind::Replace;
}

void SetTextFiles(frontpanel::HeadlessPanel& panel, const MeasureArguments& a,
                  const common::OutputSet& outputs) {
    for (size_t i = 0; i < 3; ++i) {
        if (a.saveFiles[i] && !IsStream(outputs, a.saveFiles[i])) {
            panel.SetText(kTextFiles[i].box, *a.saveFiles[i]);
            panel.SetValue(a.append ? kTextFiles[i].append : kTextFiles[i].overwrite, 1);
        }
    }
}

// The save buttons clicked; a stream written in place with the lines the button would
// write; the files saved added to `files`. Throws MeasurementError or common::FileError.
void ClickSaves(measure::PanelSession& session, const MeasureArguments& a,
                const common::OutputSet& outputs, std::ostream& out,
                std::vector<std::string>& files) {
    const frontpanel::MeasurementState& state = session.State();
    frontpanel::LineBuffer lines;
    for (size_t i = 0; i < 3; ++i) {
        if (!a.saveFiles[i]) {
            continue;
        }
        if (IsStream(outputs, a.saveFiles[i])) {
            const std::span<const uint8_t> bytes =
                i == 0   ? lines.ValueLines(state.InputData())
                : i == 1 ? lines.ValueLines(state.OutputData())
                         : lines.PairLines(state.OutputData(), state.InputData());
            common::WriteOutput(*TargetOf(outputs, *a.saveFiles[i]), bytes, out);
        } else {
            session.Click(kTextFiles[i].button);
        }
        files.push_back(*a.saveFiles[i]);
    }
}

// Whether a status text is recorded for the JSON: every one, but in a run streamed to the
// continuous save a text that repeats one of the last two recorded (the two buffers'
// "Reading buffer" texts) is left out, so the list does not grow with the run.
bool RecordStatus(const std::vector<std::string>& recorded, std::string_view text, bool streamed) {
    if (!streamed) {
        return true;
    }
    const size_t n = recorded.size();
    return !((n >= 1 && recorded[n - 1] == text) || (n >= 2 && recorded[n - 2] == text));
}

// The one line of a command a signal stopped: what was kept.
std::string InterruptedText(
    const measure::RunRecord* run, int64_t plannedBuffers,
    const std::optional<std::pair<std::string, uint64_t>>& continuousFile = {}) {
    std::string text = std::string("interrupted by ") + Interrupt::SignalName(Interrupt::Signal());
    if (run == nullptr) {
        return text + " before the run: nothing was measured";
    }
    if (run->buffers == 0) {
        return text + " before a whole buffer was read: nothing was saved";
    }
    if (run->interrupted) {
        return text + " after " + std::to_string(run->buffers) + " of " +
               std::to_string(plannedBuffers) +
               " buffers: the saves and the update ran on the last whole buffer" +
               (continuousFile ? "; " + continuousFile->first + " holds all " +
                                     std::to_string(continuousFile->second)
                               : std::string());
    }
    return text + " after the run: its saves and update were completed";
}

// The panel's analysis update (the window's "Update Excel" with the workbook saved) on
// the last buffer.
std::optional<spreadsheet::UpdateResults> UpdateLayout(measure::PanelSession& session,
                                                       const MeasureArguments& a) {
    frontpanel::HeadlessPanel& panel = session.Panel();
    const frontpanel::MeasurementState& state = session.State();
    panel.SetText(Control::FileBoxExcelLink, *a.layout);
    panel.SetValue(Control::chkHanning, a.noHanning ? 0 : 1);
    panel.SetValue(Control::chkResetFreq, a.resetLog ? 1 : 0);
    panel.SetValue(Control::chkSaveFreq, a.noLog ? 0 : 1);
    panel.SetValue(Control::chkSaveAfterUpdate, 1);
    return spreadsheet::UpdateAnalysisWorkbook(
        state.InputData(), state.OutputData(), state.StimulusParameters, panel,
        state.NumberOfSamples(), state.SamplingFrequency, a.resetLog, !a.noLog,
        spreadsheet::SpreadsheetHost(session.Dialogs()));
}

}  // namespace

int RunMeasureVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    VerbCommand command("measure", kDescription);
    MeasureArguments arguments;
    DeclareOptions(command, arguments);
    if (const auto done = command.Parse(args, out, err)) {
        return *done;
    }
    std::string problem;
    const std::optional<RunValues> values = ReadRunValues(arguments, problem);
    if (!values) {
        command.ReportUsageError(problem, err);
        return 2;
    }
    common::OutputSet outputs;
    try {
        outputs = CheckTargets(arguments);
    } catch (const std::exception& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }
    const bool streamed = arguments.saveContinuous.has_value();

    MeasureReadout readout;
    measure::SessionReports reports;
    reports.status = [&](std::string_view text) {
        if (RecordStatus(readout.statusTexts, text, streamed)) {
            readout.statusTexts.emplace_back(text);
        }
        if (arguments.verbose) {
            err << Printable(text) << "\n" << std::flush;
        }
    };
    reports.note = [&](std::string_view line) { err << Printable(line) << "\n"; };
    measure::SessionOptions sessionOptions;
    sessionOptions.device = values->device;
    sessionOptions.stopRequested = [] { return Interrupt::Requested(); };
    // The continuous save streams every buffer, and the run keeps only what the transform
    // takes.
    std::optional<measure::ContinuousSave> continuousSave;
    if (streamed) {
        continuousSave.emplace(*TargetOf(outputs, *arguments.saveContinuous), out);
        sessionOptions.keptBuffers = static_cast<int32_t>(values->average.value_or(1));
    }
    measure::PanelSession* sessionOf = nullptr;
    if (continuousSave) {
        sessionOptions.bufferStream = [&](std::span<const float> buffer) {
            continuousSave->Append(sessionOf->State().OutputData(), buffer);
        };
    }
    measure::PanelSession session(sessionOptions, reports);
    sessionOf = &session;
    // Ctrl-C and SIGTERM from here on stop the run and keep what it read (destroyed before
    // the session it wakes).
    Interrupt interrupt;
    interrupt.OnRequest([&session] { session.Panel().Post([] {}); });
    try {
        session.Open();
        EnterBoxes(session, arguments);
    } catch (const measure::MeasurementError& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }
    if (Interrupt::Requested()) {
        command.ReportFailure(InterruptedText(nullptr, 0), err);
        return Interrupt::ExitCode();
    }
    const frontpanel::MeasurementState& state = session.State();
    const int16_t n = state.NumberOfSamples();
    if (arguments.layout && n > spreadsheet::kMaxAnalysisSamples) {
        command.ReportFailure(spreadsheet::TooManySamplesMessage(n), err);
        return 2;
    }

    measure::MeasureRequest request;
    request.samples = n;
    request.cycles = state.StimulusParameters.Cycles;
    request.samplingFrequency = state.SamplingFrequency;
    request.continuous = arguments.continuous;
    request.buffers = values->buffers;
    request.average = values->average;
    request.settle = values->settle;
    request.streamed = streamed;
    const std::optional<measure::MeasurePlan> plan =
        measure::PlanMeasurement(request, state.OutputData(), problem);
    if (!plan) {
        command.ReportUsageError(problem, err);
        return 2;
    }
    readout.plan = &*plan;
    readout.settleCycles = plan->settleCycles;
    readout.noTransform = plan->noTransform;
    if (readout.noTransform) {
        err << "note: no DFT analysis: " << Printable(*readout.noTransform) << "\n";
    }

    SetTextFiles(session.Panel(), arguments, outputs);
    measure::RunRecord run;
    try {
        run = session.Run(static_cast<int32_t>(plan->runBuffers), plan->runLimit);
        if (run.buffers == 0) {
            command.ReportFailure(InterruptedText(&run, plan->runBuffers), err);
            return Interrupt::ExitCode();
        }
        ClickSaves(session, arguments, outputs, out, readout.files);
    } catch (const std::exception& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }
    if (continuousSave) {
        readout.files.push_back(*arguments.saveContinuous);
    }
    readout.analysedBuffers = static_cast<int32_t>(run.buffers - run.droppedBuffers);
    readout.settleCycles = plan->AnalysisSetup(0, run.buffers).settleCycles;
    if (!readout.noTransform) {
        try {
            const wave::ResponseSetup setup = plan->AnalysisSetup(run.droppedBuffers, run.buffers);
            readout.transform = wave::AnalyseResponse(setup, run.stimulus, run.response);
            readout.distortion =
                wave::AnalyseDistortion(setup, run.stimulus, run.response, values->bandwidthHz);
        } catch (const wave::AnalysisRefused& e) {
            readout.noTransform = e.what();
            err << "note: no DFT analysis: " << Printable(e.what()) << "\n";
        }
    }
    const wave::PhaseAnalysis crests =
        wave::AnalysePhase(run.LastBuffer(), run.stimulus, state.StimulusParameters, n);
    readout.crestPhaseDegrees = crests.phaseDegrees;
    // The same warning as analyse and update give for the same files; at half the samples
    // and above the counts differ by aliasing, which the box has warned of.
    const double cycles = state.StimulusParameters.Cycles;
    if (const auto warning = cycles < n / 2.0
                                 ? CrestCountWarning(crests, run.stimulus, run.LastBuffer(), cycles)
                                 : std::nullopt) {
        err << "warning: " << *warning << "\n";
    }

    if (arguments.layout) {
        try {
            readout.update = UpdateLayout(session, arguments);
        } catch (const std::exception& e) {
            command.ReportFailure(e.what(), err);
            return 2;
        }
        if (!readout.update) {
            command.ReportFailure(spreadsheet::TooManySamplesMessage(n), err);
            return 2;
        }
        readout.files.push_back(*arguments.layout);
    }
    session.MuteStatus();

    readout.device = values->device;
    readout.samples = n;
    readout.samplingFrequency = state.SamplingFrequency;
    readout.stimulus = state.StimulusParameters;
    readout.continuous = arguments.continuous;
    readout.buffersRead = run.buffers;
    if (arguments.json) {
        PrintJsonLine(out, MeasureJson(readout));
    } else {
        PrintMeasureText(out, readout);
    }
    if (Interrupt::Requested()) {
        out << std::flush;
        command.ReportFailure(
            InterruptedText(&run, plan->runBuffers,
                            run.interrupted && continuousSave
                                ? std::make_optional(std::make_pair(
                                      *arguments.saveContinuous, continuousSave->BlocksWritten()))
                                : std::nullopt),
            err);
        return Interrupt::ExitCode();
    }
    return 0;
}

}  // namespace stimresp::app
