#pragma once
// The layout workbook of a sweep: opened once in one spreadsheet application, each point
// analysed on its analysis sheet and logged into its frequency-response log with the
// analysis routines (ExcelInterface.h), in the order and with the settings of the front
// panel's update, and saved once at the end, safely.
//
// The update of a single measurement (UpdateAnalysisWorkbook) opens, saves and closes the
// workbook every time; a sweep runs the same steps between one open and one save instead:
// writing the analysis sheet, calculating, the two transforms, recalculating, the chart
// axes, and LogFrequencyResponse. A step that fails ends the sweep's workbook: the
// application quits without saving, so the file on disk is as it was.
//
// A layout that does not exist yet is started from the default layout (make-layout's): it
// is written to a temporary file, opened from there and saved under the layout's name at
// the end; nothing is created under that name before the save.
//
// Threading: one thread (the analysis's rule).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "common/Dialogs.h"
#include "spreadsheet/SpreadsheetHost.h"
#include "spreadsheet/host/Application.h"
#include "spreadsheet/host/ChartAutomation.h"
#include "spreadsheet/host/WorkbookAutomation.h"
#include "spreadsheet/host/Worksheet.h"
#include "wave/StimulusParameters.h"

namespace stimresp::app::measure {

// What the workbook computed for a logged point.
struct LoggedPoint {
    // The phase cell N10: the crest phase, a lag counted positive; empty for "#ERR".
    std::optional<double> crestPhaseDegrees;
    std::optional<double> gain;  // N6: half the peak-to-peak response over the stimulus's
};

class SweepWorkbook {
public:
    // Opens the layout (or starts one from the default layout, see above) and, with
    // resetLog, clears its log. hanning: the transforms of the windowed signals, as the
    // panel's chkHanning. Throws spreadsheet::AnalysisError naming the step and the file.
    SweepWorkbook(const std::filesystem::path& layout, common::Dialogs& dialogs, bool hanning,
                  bool resetLog);
    // Quits without saving when Save has not run (or failed).
    ~SweepWorkbook();
    SweepWorkbook(const SweepWorkbook&) = delete;
    SweepWorkbook& operator=(const SweepWorkbook&) = delete;

    // Analyses one measurement on the analysis sheet (n samples of the last buffer and the
    // stimulus, n at most 16384) and logs it at parameters.ActualFrequency. Throws
    // spreadsheet::AnalysisError; the workbook is then released unsaved.
    LoggedPoint Log(std::span<const float> inputData, std::span<const float> outputData,
                    const wave::StimulusParameters& parameters, int16_t n,
                    double samplingFrequency);

    // Saves the workbook to the layout's name (safely) and quits. Throws
    // spreadsheet::AnalysisError; the file is then as it was.
    void Save();

    const std::filesystem::path& Path() const { return m_layout; }
    bool Created() const { return !m_scratch.empty(); }  // the layout did not exist

private:
    template <typename F>
    decltype(auto) Step(const char* step, F&& call);
    void Release() noexcept;

    std::filesystem::path m_layout;
    std::filesystem::path m_scratch;  // the default layout's temporary file, if any
    bool m_hanning;
    spreadsheet::SpreadsheetHost m_host;
    spreadsheet::host::Application m_app;
    std::optional<spreadsheet::host::Workbook> m_workbook;
    std::optional<spreadsheet::host::Worksheet> m_analysis;
    std::optional<spreadsheet::host::Worksheet> m_response;
    std::optional<spreadsheet::host::Chart> m_timeChart;
    std::optional<spreadsheet::host::Chart> m_frequencyChart;
};

}  // namespace stimresp::app::measure
