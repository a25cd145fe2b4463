// stimresp update: the spreadsheet analysis of a measurement in the layout workbook, as
// the front panel's "Update Excel" runs it after a run that left these two arrays.
#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/ParameterOptions.h"
#include "app/Printable.h"
#include "app/SampleFile.h"
#include "app/SharedOptions.h"
#include "app/SignalCycles.h"
#include "app/VerbCommand.h"
#include "app/Verbs.h"
#include "app/WorkbookOutput.h"
#include "app/report/Readout.h"
#include "common/Dialogs.h"
#include "frontpanel/MeasurementState.h"
#include "frontpanel/ParameterRules.h"
#include "spreadsheet/ExcelInterface.h"

namespace stimresp::app {
namespace {

constexpr std::string_view kDescription =
    "Runs the analysis update on the layout workbook (Sheet1 the analysis sheet, Sheet2\n"
    "the frequency-response log) with the response (--ai) and the stimulus (--ao) of one\n"
    "measurement, one value a line, as the front panel does after a run: the number of\n"
    "lines is the sample count (at most 16384), the other values are read like the\n"
    "panel's boxes and check boxes, with their defaults. Prints the gain (4 significant\n"
    "digits), the gain in dB and the phase in degrees (2 decimals) and the stimulus\n"
    "frequency (6 significant digits) as the sheet computed them (--verbose: each status\n"
    "text on stderr as it passes); --json prints one object instead, every digit kept. The\n"
    "workbook is saved unless --no-save; a failing step leaves it as it was.\n"
    "The files do not say their cycles: a stimulus that shows another count than --cycles\n"
    "is refused (\"the stimulus shows 20 cycles; pass --cycles 20\"), so is --samples N\n"
    "when the files hold another count, and crest counts of the two signals that differ\n"
    "are warned of on stderr, with the DFT phase beside.";

// The panel of the command line: the check boxes as the options set them, the status
// texts printed as they pass (or kept for the JSON object).
class CommandLinePanel : public spreadsheet::AnalysisPanel {
public:
    CommandLinePanel(std::string layout, bool hanning, bool save, std::ostream* out)
        : m_layout(std::move(layout)), m_hanning(hanning), m_save(save), m_out(out) {}

    void SetStatusCaption(std::string_view caption) override {
        statuses.emplace_back(caption);
        if (m_out != nullptr) {
            *m_out << Printable(caption) << "\n";
        }
    }
    std::string ExcelLinkText() const override { return m_layout; }
    // No window to show the application in.
    spreadsheet::CheckBoxValue MakeExcelVisibleValue() const override { return 0; }
    spreadsheet::CheckBoxValue HanningValue() const override { return m_hanning ? 1 : 0; }
    spreadsheet::CheckBoxValue SaveAfterUpdateValue() const override { return m_save ? 1 : 0; }

    std::vector<std::string> statuses;

private:
    std::string m_layout;
    bool m_hanning;
    bool m_save;
    std::ostream* m_out;
};

// A value of the sheet: its number as `rounded` writes it, or its text or error.
std::string SheetText(const spreadsheet::engine::Value& value, std::string (*rounded)(double)) {
    if (value.IsNumber()) {
        return rounded(value.AsNumber());
    }
    if (value.IsText()) {
        return Printable(value.AsText());
    }
    return spreadsheet::engine::DescribeValue(value);
}

// Numbers as numbers, anything else (an error, the phase's "#ERR", empty) as null.
nlohmann::ordered_json JsonNumber(const spreadsheet::engine::Value& value) {
    return value.IsNumber() ? nlohmann::ordered_json(value.AsNumber())
                            : nlohmann::ordered_json(nullptr);
}

}  // namespace

int RunUpdateVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    VerbCommand command("update", kDescription);
    std::optional<std::string> layout;
    std::optional<std::string> aiPath;
    std::optional<std::string> aoPath;
    std::optional<std::string> cycles;
    std::optional<std::string> rate;
    std::optional<std::string> amplitude;
    std::optional<std::string> offset;
    command.AddTextOption("--layout", layout, "FILE", "the layout workbook to update")->required();
    command.AddTextOption("--ai", aiPath, "FILE", "response file (analog input), one value a line")
        ->required();
    command
        .AddTextOption("--ao", aoPath, "FILE", "stimulus file (analog output), one value a line")
        ->required();
    command.AddNumberOption("--cycles", cycles, "C", "sine periods in the wave (default 1)");
    command.AddNumberOption("--rate", rate, "HZ", "sampling frequency in Hz (default 50000)");
    command.AddNumberOption("--amplitude", amplitude, "A", "stimulus amplitude in V (default 1)");
    command.AddNumberOption("--offset", offset, "O", "stimulus offset in V (default 0)");
    std::optional<std::string> samples;
    command.AddNumberOption("--samples", samples, "N",
                            "the number of samples; the files must hold as many values");
    bool hanning = false;
    bool noHanning = false;
    bool resetLog = false;
    bool noLog = false;
    bool save = false;
    bool noSave = false;
    bool json = false;
    CLI::App& cli = command.Cli();
    CLI::Option* hanningFlag =
        cli.add_flag("--hanning", hanning, "apply the Hanning window (the default)");
    cli.add_flag("--no-hanning", noHanning, "transform the plain signals")->excludes(hanningFlag);
    cli.add_flag("--reset-log", resetLog, "clear the frequency-response log first");
    cli.add_flag("--no-log", noLog, "leave the frequency-response log as it is");
    CLI::Option* saveFlag = cli.add_flag("--save", save, "save the workbook (the default)");
    cli.add_flag("--no-save", noSave, "close the workbook without saving")->excludes(saveFlag);
    AddJsonFlag(cli, json);
    bool verbose = false;
    AddVerboseFlag(cli, verbose);
    if (const auto done = command.Parse(args, out, err)) {
        return *done;
    }

    std::vector<float> response;
    std::vector<float> stimulus;
    try {
        // The layout is read, changed and saved back whole: a file, never a stream.
        RefuseStreamAsWorkbook(*layout);
        SamplePair pair = ReadSamplePair(*aiPath, *aoPath, frontpanel::kMaxNumberOfSamples);
        response = std::move(pair.response);
        stimulus = std::move(pair.stimulus);
    } catch (const std::exception& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }

    if (const auto problem = SampleCountProblem(samples, response.size())) {
        command.ReportUsageError(*problem, err);
        return 2;
    }
    // The panel's state for this sample count, then its boxes as the options give them.
    frontpanel::MeasurementState state = frontpanel::ReadInitialState({});
    state.SetNumberOfSamples(static_cast<int16_t>(response.size()));
    state.RecomputeActualFrequency();
    const struct {
        const std::optional<std::string>& text;
        const char* option;
        frontpanel::BoxDecision (*decide)(std::string_view, const frontpanel::MeasurementState&);
    } boxes[] = {
        {rate, "rate",
         [](std::string_view t, const frontpanel::MeasurementState& s) {
             return frontpanel::DecideSamplingFrequencyBox(t, s, '.');
         }},
        {cycles, "cycles", &frontpanel::DecideCyclesBox},
        {amplitude, "amplitude", &frontpanel::DecideAmplitudeBox},
        {offset, "offset", &frontpanel::DecideOffsetBox},
    };
    for (const auto& box : boxes) {
        if (box.text && !ApplyParameterOption("update", box.decide(*box.text, state), box.option,
                                              *box.text, true, state, err)) {
            return 2;
        }
    }

    const int16_t n = state.NumberOfSamples();
    // The files do not say their cycles: the stimulus is asked, before the log is touched.
    if (const auto problem = CyclesProblem(stimulus, state.StimulusParameters.Cycles)) {
        command.ReportUsageError(*problem, err);
        return 2;
    }
    if (const auto warning =
            CrestCountWarning(wave::AnalysePhase(response, stimulus, state.StimulusParameters, n),
                              stimulus, response, state.StimulusParameters.Cycles)) {
        err << "warning: " << *warning << "\n";
    }
    CommandLinePanel panel(*layout, !noHanning, !noSave, verbose ? &err : nullptr);
    common::ScriptedDialogs dialogs;
    std::optional<spreadsheet::UpdateResults> results;
    try {
        results = spreadsheet::UpdateAnalysisWorkbook(
            response, stimulus, state.StimulusParameters, panel, n, state.SamplingFrequency,
            resetLog, !noLog, spreadsheet::SpreadsheetHost(dialogs));
    } catch (const std::exception& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }
    if (!results) {
        // The one refusal before any work: more samples than the analysis takes.
        command.ReportFailure(*aiPath + ": " + spreadsheet::TooManySamplesMessage(n), err);
        return 2;
    }

    if (json) {
        nlohmann::ordered_json result;
        result["frequency_hz"] = JsonNumber(results->frequency);
        result["gain"] = JsonNumber(results->gain);
        result["gain_db"] = JsonNumber(results->gainDb);
        result["phase_degrees"] = JsonNumber(results->phaseDegrees);
        result["status_texts"] = panel.statuses;
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (const auto& row : results->logRows) {
            rows.push_back({{"frequency_hz", JsonNumber(row[0])},
                            {"angular_frequency", JsonNumber(row[1])},
                            {"gain", JsonNumber(row[2])},
                            {"gain_db", JsonNumber(row[3])},
                            {"phase_degrees", JsonNumber(row[4])}});
        }
        result["log_rows"] = rows;
        out << result.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
            << "\n";
    } else {
        out << "gain:             " << SheetText(results->gain, GainText) << "\n"
            << "gain (dB):        " << SheetText(results->gainDb, DecibelText) << "\n"
            << "phase (degrees):  " << SheetText(results->phaseDegrees, DegreesText) << "\n"
            << "frequency (Hz):   " << SheetText(results->frequency, FrequencyText) << "\n";
    }
    return 0;
}

}  // namespace stimresp::app
