// ConfigureChartAxes: the two charts of the analysis sheet follow the sample count.
#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/detail/Addresses.h"

namespace stimresp::spreadsheet {

namespace {

// Axis.Crosses custom (-4114) is also the crossing value the frequency-domain value
// axis is given.
constexpr int kCrossesCustom = engine::kAxisCrossesCustom;

void PointSeries(host::Chart& chart, host::Worksheet& sheet, std::string_view x,
                 std::string_view first, std::string_view second, int32_t lastRow) {
    host::Series one = chart.SeriesCollection(1);
    one.SetXValues(sheet.Range(detail::FromRow2(x, x, lastRow)));
    one.SetValues(sheet.Range(detail::FromRow2(first, first, lastRow)));
    host::Series two = chart.SeriesCollection(2);
    two.SetXValues(sheet.Range(detail::FromRow2(x, x, lastRow)));
    two.SetValues(sheet.Range(detail::FromRow2(second, second, lastRow)));
}

void ConfigureTimeDomain(host::Chart& chart, int16_t n) {
    host::Axis axis = chart.Axes(engine::kAxisCategory, engine::kAxisGroupPrimary);
    axis.SetMinimumScaleIsAuto(false);
    axis.SetMaximumScaleIsAuto(false);
    axis.SetMinorUnitIsAuto(false);
    axis.SetMajorUnitIsAuto(false);
    axis.SetCrosses(kCrossesCustom);
    axis.SetReversePlotOrder(false);
    axis.SetScaleType(engine::kScaleLinear);
    axis.SetMinimumScale(0);
    axis.SetMaximumScale(n);
    // Integer quotients, passed as computed (0 for small n).
    axis.SetMinorUnit(n / 20);
    axis.SetMajorUnit(n / 4);
    axis.SetCrossesAt(0);
}

void ConfigureFrequencyDomain(host::Chart& chart) {
    host::Axis frequency = chart.Axes(engine::kAxisCategory, engine::kAxisGroupPrimary);
    frequency.SetMinimumScaleIsAuto(true);
    frequency.SetMaximumScaleIsAuto(true);
    frequency.SetMinorUnitIsAuto(false);
    frequency.SetMajorUnitIsAuto(false);
    frequency.SetCrosses(kCrossesCustom);
    frequency.SetReversePlotOrder(false);
    frequency.SetScaleType(engine::kScaleLogarithmic);
    frequency.SetMinorUnit(10);
    frequency.SetMajorUnit(10);
    // The automatic minimum of the logarithmic scale, read now.
    frequency.SetCrossesAt(frequency.MinimumScale());

    host::Axis magnitude = chart.Axes(engine::kAxisValue, engine::kAxisGroupPrimary);
    magnitude.SetMinimumScaleIsAuto(true);
    magnitude.SetMaximumScaleIsAuto(true);
    magnitude.SetMinorUnitIsAuto(true);
    magnitude.SetMajorUnitIsAuto(false);
    magnitude.SetMajorUnit(20);
    magnitude.SetCrosses(kCrossesCustom);
    magnitude.SetCrossesAt(kCrossesCustom);
    magnitude.SetReversePlotOrder(false);
    magnitude.SetScaleType(engine::kScaleLinear);
}

}  // namespace

void ConfigureChartAxes(host::Chart& chart, host::Worksheet& sheet, int16_t n, int16_t kind) {
    const int32_t lastRow = n + 1;
    if (kind == kTimeDomainChart) {
        PointSeries(chart, sheet, "A", "C", "D", lastRow);
        ConfigureTimeDomain(chart, n);
    } else if (kind == kFrequencyDomainChart) {
        PointSeries(chart, sheet, "B", "G", "H", lastRow);
        ConfigureFrequencyDomain(chart);
    }
}

}  // namespace stimresp::spreadsheet
