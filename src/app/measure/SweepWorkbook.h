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
// The workbook's own analysis takes its gain from the crests' peak-to-peak and its phase from
// the crests' positions. At the many samples per cycle of the sweep's plan the 16-bit input
// shows flat tops, which by the crest rule hold no crest, so that phase can be missing or
// far off. The log never takes such a point: where the workbook's gain (N6) is more than
// kLoggedGainAgreementDb from the sweep's DFT gain, or its phase (N10) more than
// kLoggedPhaseAgreementDegrees from the DFT's lag (or beyond -180 to 180 by more), or
// either is not a number, the point is
// logged with the sweep's DFT gain and lag instead (through the same LogFrequencyResponse,
// from a scratch sheet, so that the sort and the chart axes are the log's own).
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

// What the log held when the workbook was opened (before any reset): its points, their
// frequencies, and the device a sweep recorded beside it (Sheet2 F2 under the heading
// "Device" in F1), if any.
struct ExistingLog {
    size_t points = 0;
    double lowestHz = 0;
    double highestHz = 0;
    std::optional<int32_t> device;
};

inline constexpr double kLoggedGainAgreementDb = 0.05;
inline constexpr double kLoggedPhaseAgreementDegrees = 0.5;

// The sweep's own readouts of a point, in the log's terms.
struct SweepValues {
    double gain = 0;             // the DFT's, response over stimulus
    double phaseLagDegrees = 0;  // the DFT's phase negated: a lag counts positive, as in N10
};

// What the workbook computed for a logged point, and what the log took.
struct LoggedPoint {
    // The phase cell N10: the crest phase, a lag counted positive; empty for "#ERR".
    std::optional<double> crestPhaseDegrees;
    std::optional<double> gain;      // N6: half the peak-to-peak response over the stimulus's
    bool sweepValuesLogged = false;  // the log holds the SweepValues, not N6 and N10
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
    // stimulus, n at most 16384) and logs it at parameters.ActualFrequency, with the
    // workbook's values or the sweep's (see above). Throws spreadsheet::AnalysisError; the
    // workbook is then released unsaved.
    LoggedPoint Log(std::span<const float> inputData, std::span<const float> outputData,
                    const wave::StimulusParameters& parameters, int16_t n, double samplingFrequency,
                    const SweepValues& sweep);

    const ExistingLog& Existing() const { return m_existing; }
    // Records the device of the sweep beside the log (F1, F2 of Sheet2).
    void MarkDevice(int32_t device);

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
    ExistingLog m_existing;
    std::filesystem::path m_scratch;  // the default layout's temporary file, if any
    bool m_hanning;
    spreadsheet::SpreadsheetHost m_host;
    spreadsheet::host::Application m_app;
    std::optional<spreadsheet::host::Workbook> m_workbook;
    std::optional<spreadsheet::host::Worksheet> m_analysis;
    std::optional<spreadsheet::host::Worksheet> m_response;
    // A workbook of the application's own, never saved, whose "Sheet1" holds the sweep's
    // values in N6 and N10 for the points logged with them; added on first use.
    std::optional<spreadsheet::host::Workbook> m_scratchBook;
    std::optional<spreadsheet::host::Chart> m_timeChart;
    std::optional<spreadsheet::host::Chart> m_frequencyChart;
};

}  // namespace stimresp::app::measure
