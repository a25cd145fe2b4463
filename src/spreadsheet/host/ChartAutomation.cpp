#include "spreadsheet/host/ChartAutomation.h"

#include <algorithm>

#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/host/HostError.h"
#include "spreadsheet/host/detail/Guard.h"
#include "spreadsheet/host/detail/Instance.h"

namespace stimresp::spreadsheet::host {

namespace {

// Appends the numbers of an area; other cells are not plotted. Returns the number of
// cells (plotted or not), which is the series' point count.
size_t AppendNumbers(engine::Workbook& workbook, const engine::SheetArea& area,
                     std::vector<double>& out) {
    engine::Sheet* sheet = workbook.FindSheet(area.sheet);
    if (sheet == nullptr) {
        return 0;
    }
    size_t cells = 0;
    for (int32_t row = area.firstRow; row <= area.lastRow; ++row) {
        for (int32_t column = area.firstColumn; column <= area.lastColumn; ++column) {
            const engine::Value value = sheet->GetValue({row, column});
            if (value.IsNumber()) {
                out.push_back(value.AsNumber());
            }
            ++cells;
        }
    }
    return cells;
}

size_t CellCount(const engine::SheetArea& area) {
    return static_cast<size_t>(std::max(0, area.lastRow - area.firstRow + 1)) *
           static_cast<size_t>(std::max(0, area.lastColumn - area.firstColumn + 1));
}

}  // namespace

engine::Chart& Chart::Use(std::string_view member) const {
    engine::Sheet& sheet = m_sheet.Use(member);
    if (m_index >= sheet.Charts().size()) {
        throw HostError(std::string(member) + ": the chart no longer exists");
    }
    return sheet.Charts()[m_index];
}

engine::Chart& Chart::Engine() const {
    return Use("Chart");
}

Series Chart::SeriesCollection(int index) const {
    const engine::Chart& chart = Use("Chart.SeriesCollection");
    if (index < 1 || static_cast<size_t>(index) > chart.series.size()) {
        throw HostError("Chart.SeriesCollection: the chart has no series " + std::to_string(index) +
                        " (it has " + std::to_string(chart.series.size()) + ")");
    }
    return Series(*this, static_cast<size_t>(index - 1));
}

int Chart::SeriesCount() const {
    return static_cast<int>(Use("Chart.SeriesCollection").series.size());
}

Axis Chart::Axes(int type, int group) const {
    Use("Chart.Axes");
    if (type != engine::kAxisCategory && type != engine::kAxisValue) {
        throw HostError("Chart.Axes: unknown axis type " + std::to_string(type));
    }
    if (group != engine::kAxisGroupPrimary) {
        throw HostError("Chart.Axes: the chart has no axis group " + std::to_string(group));
    }
    return Axis(*this, type);
}

std::vector<double> Chart::AxisData(int type) const {
    const engine::Chart& chart = Use("Axis");
    engine::Workbook& workbook = *m_sheet.entry->workbook;
    std::vector<double> data;
    for (const engine::ChartSeries& series : chart.series) {
        if (type == engine::kAxisValue) {
            if (series.values) {
                AppendNumbers(workbook, *series.values, data);
            }
            continue;
        }
        if (chart.kind == engine::ChartKind::Scatter && series.xValues) {
            AppendNumbers(workbook, *series.xValues, data);
            continue;
        }
        // Plotted at the positions 1, 2, 3, ...
        const size_t points = series.values ? CellCount(*series.values) : 0;
        for (size_t i = 1; i <= points; ++i) {
            data.push_back(static_cast<double>(i));
        }
    }
    return data;
}

engine::ChartSeries& Series::Use(std::string_view member) const {
    engine::Chart& chart = m_chart.Use(member);
    if (m_index >= chart.series.size()) {
        throw HostError(std::string(member) + ": the series no longer exists");
    }
    return chart.series[m_index];
}

namespace {

engine::SheetArea AreaOf(const engine::Sheet& sheet, const engine::RangeAddress& area) {
    return {sheet.Name(), area.first.row, area.first.column, area.last.row, area.last.column};
}

}  // namespace

void Series::SetXValues(const Range& range) {
    m_chart.m_sheet.Change("Series.XValues");
    engine::ChartSeries& series = Use("Series.XValues");
    engine::Sheet& sheet = range.Use("Series.XValues");
    if (range.m_sheet.entry != m_chart.m_sheet.entry) {
        throw HostError("Series.XValues: the range " + range.Address() +
                        " is not in the chart's workbook");
    }
    series.xValues = AreaOf(sheet, range.Area());
}

void Series::SetValues(const Range& range) {
    m_chart.m_sheet.Change("Series.Values");
    engine::ChartSeries& series = Use("Series.Values");
    engine::Sheet& sheet = range.Use("Series.Values");
    if (range.m_sheet.entry != m_chart.m_sheet.entry) {
        throw HostError("Series.Values: the range " + range.Address() +
                        " is not in the chart's workbook");
    }
    series.values = AreaOf(sheet, range.Area());
}

std::optional<Range> Series::Source(std::string_view member, bool xValues) const {
    const engine::ChartSeries& series = Use(member);
    const std::optional<engine::SheetArea>& area = xValues ? series.xValues : series.values;
    if (!area) {
        return std::nullopt;
    }
    engine::Sheet* sheet = m_chart.m_sheet.entry->workbook->FindSheet(area->sheet);
    const engine::RangeAddress address{{area->firstRow, area->firstColumn},
                                       {area->lastRow, area->lastColumn}};
    if (sheet == nullptr || !engine::IsValidRange(address)) {
        return std::nullopt;
    }
    return Range(detail::SheetRef{m_chart.m_sheet.instance, m_chart.m_sheet.entry, sheet}, address);
}

std::optional<Range> Series::XValues() const {
    return Source("Series.XValues", true);
}

std::optional<Range> Series::Values() const {
    return Source("Series.Values", false);
}

engine::Axis& Axis::Use(std::string_view member) const {
    return *m_chart.Use(member).AxisOfType(m_type);
}

template <typename F>
void Axis::Change(std::string_view member, F&& change) const {
    m_chart.m_sheet.Change(member);
    engine::Axis& axis = Use(member);
    detail::Guarded(member, [&] { change(axis); });
}

// Only turning an automatic value into a fixed one reads the plotted numbers (they give
// the value kept); the rest of the time they are not needed.
std::vector<double> Axis::FixesAutomatic(bool fixes) const {
    return fixes ? m_chart.AxisData(m_type) : std::vector<double>();
}

void Axis::RequireValueScale(std::string_view member) const {
    if (m_type == engine::kAxisCategory && m_chart.Use(member).kind == engine::ChartKind::Line) {
        throw HostError(std::string(member) +
                        ": the category axis of a line chart has no value scale");
    }
}

bool Axis::MinimumScaleIsAuto() const {
    return Use("Axis.MinimumScaleIsAuto").MinimumScaleIsAuto();
}

void Axis::SetMinimumScaleIsAuto(bool isAuto) {
    RequireValueScale("Axis.MinimumScaleIsAuto");
    const std::vector<double> data = FixesAutomatic(!isAuto && MinimumScaleIsAuto());
    Change("Axis.MinimumScaleIsAuto",
           [&](engine::Axis& a) { a.SetMinimumScaleIsAuto(isAuto, data); });
}

bool Axis::MaximumScaleIsAuto() const {
    return Use("Axis.MaximumScaleIsAuto").MaximumScaleIsAuto();
}

void Axis::SetMaximumScaleIsAuto(bool isAuto) {
    RequireValueScale("Axis.MaximumScaleIsAuto");
    const std::vector<double> data = FixesAutomatic(!isAuto && MaximumScaleIsAuto());
    Change("Axis.MaximumScaleIsAuto",
           [&](engine::Axis& a) { a.SetMaximumScaleIsAuto(isAuto, data); });
}

bool Axis::MinorUnitIsAuto() const {
    return Use("Axis.MinorUnitIsAuto").MinorUnitIsAuto();
}

void Axis::SetMinorUnitIsAuto(bool isAuto) {
    RequireValueScale("Axis.MinorUnitIsAuto");
    const std::vector<double> data = FixesAutomatic(!isAuto && MinorUnitIsAuto());
    Change("Axis.MinorUnitIsAuto", [&](engine::Axis& a) { a.SetMinorUnitIsAuto(isAuto, data); });
}

bool Axis::MajorUnitIsAuto() const {
    return Use("Axis.MajorUnitIsAuto").MajorUnitIsAuto();
}

void Axis::SetMajorUnitIsAuto(bool isAuto) {
    RequireValueScale("Axis.MajorUnitIsAuto");
    const std::vector<double> data = FixesAutomatic(!isAuto && MajorUnitIsAuto());
    Change("Axis.MajorUnitIsAuto", [&](engine::Axis& a) { a.SetMajorUnitIsAuto(isAuto, data); });
}

int Axis::Crosses() const {
    return Use("Axis.Crosses").Crosses();
}

void Axis::SetCrosses(int crosses) {
    Change("Axis.Crosses", [&](engine::Axis& a) { a.SetCrosses(crosses); });
}

double Axis::CrossesAt() const {
    return Use("Axis.CrossesAt").CrossesAt();
}

void Axis::SetCrossesAt(double value) {
    Change("Axis.CrossesAt", [&](engine::Axis& a) { a.SetCrossesAt(value); });
}

bool Axis::ReversePlotOrder() const {
    return Use("Axis.ReversePlotOrder").ReversePlotOrder();
}

void Axis::SetReversePlotOrder(bool reverse) {
    Change("Axis.ReversePlotOrder", [&](engine::Axis& a) { a.SetReversePlotOrder(reverse); });
}

int Axis::ScaleType() const {
    return Use("Axis.ScaleType").ScaleType();
}

void Axis::SetScaleType(int scaleType) {
    RequireValueScale("Axis.ScaleType");
    Change("Axis.ScaleType", [&](engine::Axis& a) { a.SetScaleType(scaleType); });
}

double Axis::MinimumScale() const {
    const engine::Axis& axis = Use("Axis.MinimumScale");
    return axis.ScaleInUse(m_chart.AxisData(m_type)).minimum;
}

void Axis::SetMinimumScale(double value) {
    RequireValueScale("Axis.MinimumScale");
    Change("Axis.MinimumScale", [&](engine::Axis& a) { a.SetMinimumScale(value); });
}

double Axis::MaximumScale() const {
    const engine::Axis& axis = Use("Axis.MaximumScale");
    return axis.ScaleInUse(m_chart.AxisData(m_type)).maximum;
}

void Axis::SetMaximumScale(double value) {
    RequireValueScale("Axis.MaximumScale");
    Change("Axis.MaximumScale", [&](engine::Axis& a) { a.SetMaximumScale(value); });
}

double Axis::MinorUnit() const {
    const engine::Axis& axis = Use("Axis.MinorUnit");
    return axis.ScaleInUse(m_chart.AxisData(m_type)).minorUnit;
}

void Axis::SetMinorUnit(double value) {
    RequireValueScale("Axis.MinorUnit");
    Change("Axis.MinorUnit", [&](engine::Axis& a) { a.SetMinorUnit(value); });
}

double Axis::MajorUnit() const {
    const engine::Axis& axis = Use("Axis.MajorUnit");
    return axis.ScaleInUse(m_chart.AxisData(m_type)).majorUnit;
}

void Axis::SetMajorUnit(double value) {
    RequireValueScale("Axis.MajorUnit");
    Change("Axis.MajorUnit", [&](engine::Axis& a) { a.SetMajorUnit(value); });
}

}  // namespace stimresp::spreadsheet::host
