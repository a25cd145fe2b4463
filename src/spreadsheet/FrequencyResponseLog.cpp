// The frequency-response log on "Sheet2": one row per stimulus frequency, sorted, charted.
#include <string>

#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/host/HostConstants.h"

namespace stimresp::spreadsheet {

namespace {

constexpr int kColumnA = 1;
constexpr int kColumnB = 2;
constexpr int kColumnC = 3;
constexpr int kColumnD = 4;
constexpr int kColumnE = 5;

// The angular frequency as the log writes it: 13 significant digits of 2 pi.
constexpr double kAngularFactor = 6.283185307178;

// Row numbers are 16-bit: a table that runs past the last such row cannot be scanned.
constexpr int32_t kLastLogRow = 32767;

constexpr int kCrossesCustom = engine::kAxisCrossesCustom;

// The table ends at the first cell of column A that reads as empty text: an empty cell
// (or an empty text). Numbers, other texts, booleans and errors continue it.
bool EndsTable(const engine::Value& value) {
    return value.IsEmpty() || (value.IsText() && value.AsText().empty());
}

// The first row from row 2 down whose column A ends the table.
int32_t FirstEmptyRow(host::Worksheet& sheet, const float* frequency, int32_t* match) {
    int32_t r = 2;
    for (;;) {
        const engine::Value value = sheet.Cells(r, kColumnA).Value();
        if (EndsTable(value)) {
            return r;
        }
        if (frequency != nullptr && value.IsNumber() &&
            value.AsNumber() == static_cast<double>(*frequency)) {
            *match = r;
        }
        if (r == kLastLogRow) {
            throw host::HostError("the frequency-response log on \"" + sheet.Name() +
                                  "\" has no empty row in column A up to row " +
                                  std::to_string(kLastLogRow));
        }
        ++r;
    }
}

std::string Rows(std::string_view column, int32_t lastRow) {
    return "$" + std::string(column) + "$2:$" + std::string(column) + "$" + std::to_string(lastRow);
}

// The settings of the table's category (frequency) axes, CrossesAt read on the way.
void SetFrequencyAxis(host::Axis axis) {
    axis.SetMinimumScaleIsAuto(true);
    axis.SetMaximumScaleIsAuto(true);
    axis.SetMinorUnitIsAuto(false);
    axis.SetMajorUnitIsAuto(false);
    axis.SetCrosses(kCrossesCustom);
    axis.SetCrossesAt(axis.MinimumScale());
    axis.SetReversePlotOrder(false);
    axis.SetMajorUnit(10);
    axis.SetMinorUnit(10);
    axis.SetScaleType(engine::kScaleLogarithmic);
}

}  // namespace

void LogFrequencyResponse(host::Application& app, host::Workbook& /*workbook*/,
                          host::Worksheet& analysisSheet, host::Worksheet& responseSheet,
                          const wave::StimulusParameters& StimulusParameters) {
    // 1, 2.
    host::Chart gainChart = responseSheet.ChartObjects(1).Chart();
    host::Chart phaseChart = responseSheet.ChartObjects(2).Chart();
    responseSheet.Activate();

    // 3, 4. The last row of the same frequency, else the first empty row.
    const float frequency = StimulusParameters.ActualFrequency;
    int32_t match = 0;
    const int32_t firstEmpty = FirstEmptyRow(responseSheet, &frequency, &match);
    const int32_t count = firstEmpty - 2;
    const int32_t target = match != 0 ? match : firstEmpty;

    // 5. The point, A to E.
    responseSheet.Cells(target, kColumnA).SetValue(static_cast<double>(frequency));
    responseSheet.Cells(target, kColumnB).SetValue(static_cast<double>(frequency) * kAngularFactor);
    responseSheet.Cells(target, kColumnC).SetValue(analysisSheet.Range("N6"));
    responseSheet.Cells(target, kColumnD).SetValue("=20*log10($C" + std::to_string(target) + ")");
    responseSheet.Cells(target, kColumnE).SetValue(analysisSheet.Range("N10"));

    // 6. Sorted and charted once the table held two points; the range ends at the empty
    // row found above, which sorts last when the point replaced a row.
    if (count > 1) {
        const int32_t n = count + 2;
        responseSheet.Range("$A$2:$E$" + std::to_string(n)).Select();
        app.Selection().Sort(responseSheet.Range(Rows("A", n)), host::kSortAscending,
                             host::kSortHeaderNo, host::kSortOrderNormal, false,
                             host::kSortTopToBottom);
        responseSheet.Range("A1").Select();
        host::Series gain = gainChart.SeriesCollection(1);
        gain.SetXValues(responseSheet.Range(Rows("A", n)));
        gain.SetValues(responseSheet.Range(Rows("D", n)));
        host::Series phase = phaseChart.SeriesCollection(1);
        phase.SetXValues(responseSheet.Range(Rows("A", n)));
        phase.SetValues(responseSheet.Range(Rows("E", n)));
    }

    // 7. The four axes.
    SetFrequencyAxis(gainChart.Axes(engine::kAxisCategory, engine::kAxisGroupPrimary));

    host::Axis gainAxis = gainChart.Axes(engine::kAxisValue, engine::kAxisGroupPrimary);
    gainAxis.SetMinimumScaleIsAuto(true);
    gainAxis.SetMaximumScaleIsAuto(true);
    gainAxis.SetMinorUnitIsAuto(true);
    gainAxis.SetMajorUnitIsAuto(true);
    gainAxis.SetCrosses(kCrossesCustom);
    gainAxis.SetReversePlotOrder(false);
    gainAxis.SetScaleType(engine::kScaleLinear);

    SetFrequencyAxis(phaseChart.Axes(engine::kAxisCategory, engine::kAxisGroupPrimary));

    host::Axis phaseAxis = phaseChart.Axes(engine::kAxisValue, engine::kAxisGroupPrimary);
    phaseAxis.SetMinimumScaleIsAuto(true);
    phaseAxis.SetMaximumScaleIsAuto(true);
    phaseAxis.SetMinorUnitIsAuto(true);
    phaseAxis.SetMajorUnitIsAuto(false);
    phaseAxis.SetCrosses(kCrossesCustom);
    phaseAxis.SetReversePlotOrder(false);
    phaseAxis.SetMajorUnit(45);
    phaseAxis.SetScaleType(engine::kScaleLinear);

    // 8. The phase stays within a turn: automatic limits beyond +-180 become +-180.
    if (phaseAxis.MinimumScale() < -180) {
        phaseAxis.SetMinimumScaleIsAuto(false);
        phaseAxis.SetMinimumScale(-180);
    }
    if (phaseAxis.MaximumScale() > 180) {
        phaseAxis.SetMaximumScaleIsAuto(false);
        phaseAxis.SetMaximumScale(180);
    }

    // 9. The category axes at the bottom of the plots, with the limits now in force.
    gainAxis.SetCrossesAt(gainAxis.MinimumScale());
    phaseAxis.SetCrossesAt(phaseAxis.MinimumScale());
}

void ClearFrequencyResponseLog(host::Worksheet& responseSheet) {
    responseSheet.Activate();
    const int32_t r = FirstEmptyRow(responseSheet, nullptr, nullptr);
    responseSheet.Range("$A$2:$E$" + std::to_string(r)).Clear();
}

}  // namespace stimresp::spreadsheet
