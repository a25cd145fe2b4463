#pragma once
// ExcelInterface: the spreadsheet analysis of a measurement, driven through the host
// object model (spreadsheet/host) as an automation client drives a spreadsheet program.
//
// The layout workbook's "Sheet1" is the analysis sheet: sample numbers, stimulus and
// response in A, C and D (zero-padded to the transform length L, the smallest power of
// two not below n), the frequency column B, the two transforms E and F as complex-number
// texts, their magnitudes in dB (G, H) and phases in degrees (I, J), the Hanning weight
// and the windowed signals (K to M, windowed only), and the result cells N2 to N20:
//   N2, N4  half the peak-to-peak stimulus and response     N6, N8  gain, gain in dB
//   N10     phase shift in degrees (the crest formula)     N12     stimulus period in s
//   N14     stimulus frequency in Hz   N17 cycles   N18 L   N19 sampling rate   N20 n
// Its chart objects 1 and 2 are the time-domain and the frequency-domain chart.
// "Sheet2" is the frequency-response log: one row per stimulus frequency from row 2 on,
// frequency (A), angular frequency (B), gain (C), gain in dB (D), phase (E), and the gain
// and the phase chart over it.
//
// Each routine makes its calls in a fixed order and leaves every failure of a call to
// its caller (HostError from the host objects), except the two whole operations at the
// end, which report AnalysisError. Everything runs on the window thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/AnalysisError.h"
#include "spreadsheet/AnalysisPanel.h"
#include "spreadsheet/SpreadsheetHost.h"
#include "spreadsheet/engine/Value.h"
#include "spreadsheet/host/Application.h"
#include "spreadsheet/host/ChartAutomation.h"
#include "spreadsheet/host/WorkbookAutomation.h"
#include "spreadsheet/host/Worksheet.h"
#include "wave/StimulusParameters.h"

namespace stimresp::spreadsheet {

// The largest sample count an update analyses: L is a 16-bit count, so at most 16384.
inline constexpr int16_t kMaxAnalysisSamples = 16384;

// The status texts of an update, in the order they pass.
inline constexpr std::string_view kStatusOpeningExcel = "Opening Excel. . .";
inline constexpr std::string_view kStatusUpdatingData = "Updating Data. . .";
inline constexpr std::string_view kStatusPerformingFft = "Performing FFT. . .";
inline constexpr std::string_view kStatusRecalculating = "Recalculating. . .";
inline constexpr std::string_view kStatusUpdatingWindow = "Updating window. . .";
inline constexpr std::string_view kStatusStopped = "Stopped.";

// Chart kinds of ConfigureChartAxes.
inline constexpr int16_t kTimeDomainChart = 0;
inline constexpr int16_t kFrequencyDomainChart = 1;

// The smallest power of two not below n, as log(n)/log(2) rounded half-even and stepped
// up when the rounding went down; 32768 for n from 16385 on. Requires n >= 1.
int32_t TransformLength(int16_t n);

// "The analysis handles at most 16384 samples; this measurement has N."
std::string TooManySamplesMessage(int32_t n);

// Writes the data block and every formula of the analysis sheet for n samples and
// transform length L (a power of two, n <= L <= 16384): sample numbers, stimulus
// (OutputData) and response (InputData) cell by cell, the row-2 formulas filled down to
// row L+1, the clear of A to T from row L+2 to row 37768, the N cells (N10 from
// PhaseShiftFormula), the zero padding, and the Hanning columns (windowed) or their
// clear. Both arrays must hold at least n samples. Calculation should be manual.
void WriteAnalysisSheet(host::Worksheet& sheet, std::span<const float> InputData,
                        std::span<const float> OutputData,
                        const wave::StimulusParameters& StimulusParameters, int16_t L, int16_t n,
                        double samplingFrequency, bool windowed);

// Installs "Analysis ToolPak", then "Analysis ToolPak - VBA", each only if it is not.
void LoadAnalysisAddIns(host::Application& app);
// Uninstalls both, in the same order, each only if it is installed.
void UnloadAnalysisAddIns(host::Application& app);

// Sees to the add-ins, clears E2:F(L+1), waits until E2 and F(L+1) read empty (calling
// processPendingEvents between polls, without limit), runs the Fourier macro on the
// stimulus (L or C windowed or not) into E and on the response (M or D) into F, and
// selects A1 (the sheet must be the active one). The caller recalculates before and
// after.
void RunFourierTransforms(host::Application& app, host::Worksheet& sheet, int16_t L, bool windowed,
                          const std::function<void()>& processPendingEvents = {});

// Points a chart of the analysis sheet at rows 2 to n+1 and sets its axes: kind 0 the
// time-domain chart (A against C and D; sample axis 0 to n, units n\20 and n\4), kind 1
// the frequency-domain chart (B against G and H; logarithmic automatic frequency axis
// crossed at its minimum, dB axis in steps of 20). Any other kind changes nothing.
void ConfigureChartAxes(host::Chart& chart, host::Worksheet& sheet, int16_t n, int16_t kind);

// Adds the current point (ActualFrequency, N6, N10 of the analysis sheet) to the log on
// the frequency-response sheet, or replaces the row of the same frequency (the last one
// if there are several); with two or more points already logged, sorts the table by
// frequency and points the gain and phase charts' first series at it; then sets the
// four axes (logarithmic frequency axes, the phase axis kept within -180 to 180). The
// workbook is not used; it is taken as the other routines are called.
void LogFrequencyResponse(host::Application& app, host::Workbook& workbook,
                          host::Worksheet& analysisSheet, host::Worksheet& responseSheet,
                          const wave::StimulusParameters& StimulusParameters);

// Clears the log's rows A2:E(first empty row), contents and formats; the charts keep
// their series.
void ClearFrequencyResponseLog(host::Worksheet& responseSheet);

// Whether the raw-data export wrote its file.
enum class RawDataOutcome { Saved, NotReplaced };

// Writes rows 2 to N+1 of a new workbook's "Sheet1" with the sample number, OutputData
// and InputData, and saves it (safely) as fileName, exactly as given. An existing file is
// replaced only when the user answers Yes to "FILE already exists. Replace it?"; No
// ends the export with nothing written (NotReplaced). A failure is an AnalysisError
// naming the step and the file; no partial file is left and an existing file is as it
// was. Both arrays must hold at least N samples.
RawDataOutcome SaveRawDataWorkbook(std::span<const float> InputData,
                                   std::span<const float> OutputData, const std::string& fileName,
                                   int16_t N, const SpreadsheetHost& host);

// What an update left in the workbook, read before it was saved and closed.
struct UpdateResults {
    engine::Value gain;          // N6
    engine::Value gainDb;        // N8
    engine::Value phaseDegrees;  // N10: a number, or the text "#ERR"
    engine::Value frequency;     // N14
    // The log on "Sheet2": A to E of each row from row 2 to the first empty one.
    std::vector<std::vector<engine::Value>> logRows;
};

// The whole update of the layout workbook named in the panel's FileBoxExcelLink: opens
// it in a new application (shown when chkMakeExcelVisible is set), writes and
// calculates the analysis sheet, transforms both signals (windowed per chkHanning, read
// twice), rescales the two charts, clears the log when reset and logs the point when
// save, saves the workbook when chkSaveAfterUpdate is set, closes it and quits, with
// the status texts above from "Opening Excel. . ." to "Stopped.".
//
// n above 16384 is refused before anything else: the message box of
// TooManySamplesMessage (OK, the application's title), no status text, no workbook
// work; the result is then empty. A failing step ends the update there with an
// AnalysisError; the application is quit without saving, so the file is as it was, and
// the status line keeps the text of the step that failed.
std::optional<UpdateResults> UpdateAnalysisWorkbook(
    std::span<const float> InputData, std::span<const float> OutputData,
    const wave::StimulusParameters& StimulusParameters, AnalysisPanel& panel, int16_t n,
    double samplingFrequency, bool reset, bool save, const SpreadsheetHost& host);

}  // namespace stimresp::spreadsheet
