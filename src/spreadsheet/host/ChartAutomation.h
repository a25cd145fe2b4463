#pragma once
// The automation face of a chart embedded in a worksheet, its series and its two primary axes (see
// Application.h for the lifetime rules). The chart itself is engine::Chart
// (engine/chart/ChartModel.h), kept by the sheet; these objects reach it by position.
//
// The scale an axis reports (MinimumScale, MaximumScale, MinorUnit, MajorUnit) is the one
// in use: the fixed value, or the automatic scale of engine/chart/AxisScale.h over the
// numbers the axis plots: for the category axis of a scatter chart the x values of every
// series (a series without x values plots at 1, 2, 3, ...), for a line chart's category
// axis the positions 1..count, for the value axis the values of every series. Cells that
// are not numbers are not plotted. Refused axis values are HostErrors naming the
// property; so is setting a limit, unit or scale type of a line chart's category axis.

#include <optional>
#include <string_view>
#include <vector>

#include "spreadsheet/engine/chart/ChartModel.h"
#include "spreadsheet/host/Range.h"
#include "spreadsheet/host/detail/SheetRef.h"

namespace stimresp::spreadsheet::host {

class Series;
class Axis;

class Chart {
public:
    // The series at a 1-based position; beyond the chart's series is a HostError.
    host::Series SeriesCollection(int index) const;
    int SeriesCount() const;
    // type kAxisCategory (1) or kAxisValue (2), group kAxisGroupPrimary (1); others are
    // HostErrors.
    host::Axis Axes(int type, int group = engine::kAxisGroupPrimary) const;

    engine::Chart& Engine() const;

private:
    friend class Worksheet;
    friend class ChartObject;
    friend class Series;
    friend class Axis;
    Chart(detail::SheetRef sheet, size_t index) : m_sheet(std::move(sheet)), m_index(index) {}
    engine::Chart& Use(std::string_view member) const;
    // The numbers the given axis plots.
    std::vector<double> AxisData(int type) const;

    detail::SheetRef m_sheet;
    size_t m_index;
};

class Series {
public:
    // The range becomes the series' x values (or values). It must lie in the chart's
    // workbook.
    void SetXValues(const Range& range);
    void SetValues(const Range& range);
    // The source ranges, if the series has them and their sheet exists.
    std::optional<Range> XValues() const;
    std::optional<Range> Values() const;

private:
    friend class Chart;
    Series(Chart chart, size_t index) : m_chart(std::move(chart)), m_index(index) {}
    engine::ChartSeries& Use(std::string_view member) const;
    std::optional<Range> Source(std::string_view member, bool xValues) const;

    Chart m_chart;
    size_t m_index;
};

class Axis {
public:
    bool MinimumScaleIsAuto() const;
    void SetMinimumScaleIsAuto(bool isAuto);
    bool MaximumScaleIsAuto() const;
    void SetMaximumScaleIsAuto(bool isAuto);
    bool MinorUnitIsAuto() const;
    void SetMinorUnitIsAuto(bool isAuto);
    bool MajorUnitIsAuto() const;
    void SetMajorUnitIsAuto(bool isAuto);

    // kAxisCrossesAutomatic, kAxisCrossesCustom, kAxisCrossesMinimum, kAxisCrossesMaximum.
    int Crosses() const;
    void SetCrosses(int crosses);
    double CrossesAt() const;
    void SetCrossesAt(double value);

    bool ReversePlotOrder() const;
    void SetReversePlotOrder(bool reverse);

    // kScaleLinear or kScaleLogarithmic.
    int ScaleType() const;
    void SetScaleType(int scaleType);

    // The scale in use (see above). Setting one turns its IsAuto flag off. Units of 0
    // are accepted (no tick marks at that unit).
    double MinimumScale() const;
    void SetMinimumScale(double value);
    double MaximumScale() const;
    void SetMaximumScale(double value);
    double MinorUnit() const;
    void SetMinorUnit(double value);
    double MajorUnit() const;
    void SetMajorUnit(double value);

private:
    friend class Chart;
    Axis(Chart chart, int type) : m_chart(std::move(chart)), m_type(type) {}
    engine::Axis& Use(std::string_view member) const;
    template <typename F>
    void Change(std::string_view member, F&& change) const;
    // The category axis of a line chart spaces categories evenly: its limits, units and
    // scale type are not settable, as in the spreadsheet programs.
    void RequireValueScale(std::string_view member) const;
    // The numbers the axis plots when fixes, otherwise none.
    std::vector<double> FixesAutomatic(bool fixes) const;

    Chart m_chart;
    int m_type;
};

}  // namespace stimresp::spreadsheet::host
