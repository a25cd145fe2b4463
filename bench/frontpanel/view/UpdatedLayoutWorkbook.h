#pragma once
// The layout workbook as the analysis update leaves it, for the workbook view's
// benchmark and tests: Sheet1 written, calculated and charted by the analysis routines
// themselves for n samples, with smooth made-up spectra as the transforms
// (AnalysisWorkbook.h); Sheet2 holds one
// frequency-response row per frequency (gain and phase of a first-order RC low-pass with
// its corner at 1 kHz, the simulated board's device 0), with both charts over the rows
// and their axes set as the log sets them. The analysis sheet is the active one, as the
// update leaves it.

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/host/Application.h"
#include "spreadsheet/host/XlsxWorkbookFiles.h"
#include "spreadsheet/xlsx/AnalysisWorkbook.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"

namespace stimresp::bench {

namespace updated_layout {

namespace host = spreadsheet::host;
namespace engine = spreadsheet::engine;

inline void PointSeries(host::Chart chart, size_t series, const engine::SheetArea& x,
                        const engine::SheetArea& y) {
    chart.Engine().series.at(series).xValues = x;
    chart.Engine().series.at(series).values = y;
}

inline void ConfigureLogAxes(host::Chart gain, host::Chart phase) {
    for (const bool isPhase : {false, true}) {
        host::Chart chart = isPhase ? phase : gain;
        host::Axis frequency = chart.Axes(engine::kAxisCategory);
        frequency.SetMinimumScaleIsAuto(true);
        frequency.SetMaximumScaleIsAuto(true);
        frequency.SetMinorUnitIsAuto(false);
        frequency.SetMajorUnitIsAuto(false);
        frequency.SetCrosses(engine::kAxisCrossesCustom);
        frequency.SetCrossesAt(frequency.MinimumScale());
        frequency.SetReversePlotOrder(false);
        frequency.SetMajorUnit(10);
        frequency.SetMinorUnit(10);
        frequency.SetScaleType(engine::kScaleLogarithmic);
        host::Axis value = chart.Axes(engine::kAxisValue);
        value.SetMinimumScaleIsAuto(true);
        value.SetMaximumScaleIsAuto(true);
        value.SetMinorUnitIsAuto(true);
        value.SetMajorUnitIsAuto(!isPhase);
        value.SetCrosses(engine::kAxisCrossesCustom);
        value.SetReversePlotOrder(false);
        if (isPhase) {
            value.SetMajorUnit(45);
        }
        value.SetScaleType(engine::kScaleLinear);
    }
    host::Axis phaseValue = phase.Axes(engine::kAxisValue);
    if (phaseValue.MinimumScale() < -180) {
        phaseValue.SetMinimumScaleIsAuto(false);
        phaseValue.SetMinimumScale(-180);
    }
    if (phaseValue.MaximumScale() > 180) {
        phaseValue.SetMaximumScaleIsAuto(false);
        phaseValue.SetMaximumScale(180);
    }
    for (host::Chart chart : {gain, phase}) {
        host::Axis value = chart.Axes(engine::kAxisValue);
        value.SetCrossesAt(value.MinimumScale());
    }
}

}  // namespace updated_layout

// Writes the layout workbook to path and updates it there: n samples on Sheet1 and one
// log row per frequency (in hertz, ascending) on Sheet2.
inline void WriteUpdatedLayoutWorkbook(const std::filesystem::path& path, int n,
                                       const std::vector<float>& frequencies) {
    namespace host = spreadsheet::host;
    namespace engine = spreadsheet::engine;
    using updated_layout::PointSeries;
    spreadsheet::xlsx::WriteLayoutWorkbook(path);
    host::Application application(std::make_shared<host::XlsxWorkbookFiles>());
    host::Workbook workbook = application.Workbooks().Open(path.string());
    host::Worksheet analysis = workbook.Worksheets("Sheet1");
    AnalyseSheet(application, analysis, n, TransformTexts::SmoothSpectra);

    host::Worksheet log = workbook.Worksheets("Sheet2");
    engine::Sheet& logCells = *workbook.Engine().FindSheet("Sheet2");
    int32_t row = 2;
    for (const float frequency : frequencies) {
        const double ratio = frequency / 1000.0;
        logCells.SetValue({row, 1}, engine::Value::Number(frequency));
        logCells.SetValue({row, 2}, engine::Value::Number(frequency * 6.283185307178));
        logCells.SetValue({row, 3}, engine::Value::Number(1.0 / std::sqrt(1.0 + ratio * ratio)));
        logCells.SetFormula({row, 4}, "=20*log10($C" + std::to_string(row) + ")");
        logCells.SetValue({row, 5},
                          engine::Value::Number(-std::atan(ratio) * 180.0 / std::numbers::pi));
        ++row;
    }
    const int32_t last = std::max(3, row - 1);
    host::Chart gain = log.ChartObjects(1).Chart();
    host::Chart phase = log.ChartObjects(2).Chart();
    PointSeries(gain, 0, {"Sheet2", 2, 1, last, 1}, {"Sheet2", 2, 4, last, 4});
    PointSeries(phase, 0, {"Sheet2", 2, 1, last, 1}, {"Sheet2", 2, 5, last, 5});
    updated_layout::ConfigureLogAxes(gain, phase);
    // The update ends on the analysis sheet.
    workbook.Worksheets("Sheet1").Activate();
    workbook.Save();
    application.Quit();
}

}  // namespace stimresp::bench
