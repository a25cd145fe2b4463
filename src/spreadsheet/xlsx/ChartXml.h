#pragma once
// The chart parts (DrawingML chartSpace) as the model sees them: reading a chart's kind,
// title, series and axes, editing only those nodes in place, and drawing a new chart
// from a template. Internal to the file layer.

#include <pugixml.hpp>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "spreadsheet/engine/chart/ChartModel.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::spreadsheet::xlsx::detail {

// "Sheet1!$A$2:$A$1001" or "'My data'!$B$2:$B$9"; nothing for anything else (unions,
// names, references without a sheet).
std::optional<engine::SheetArea> ParseSeriesReference(std::string_view text);
std::string FormatSeriesReference(const engine::SheetArea& area);

// Reads the first scatter or line plot of the chart part into chart; returns the plot's
// axis ids (horizontal first), empty strings when the plot names none.
std::pair<std::string, std::string> ReadChart(const pugi::xml_document& document,
                                              engine::Chart& chart);

// The values of a sheet area as a chart caches them (numbers only; other cells are
// left out of the cache), supplied by the writer.
using AreaValues = std::function<std::vector<std::optional<double>>(const engine::SheetArea&)>;

// Rewrites the series references and caches of the series that differ from stored (the
// cache of a series longer than 4096 points is left out rather than rewritten), and
// the axis properties, in place and in schema order. Series beyond those in the part are
// added as copies of its last series; surplus ones are removed.
void UpdateChart(pugi::xml_document& document, const engine::Chart& chart,
                 const engine::Chart& stored, const std::pair<std::string, std::string>& axisIds,
                 const AreaValues& values);

// A complete chart part for a chart that has none yet.
std::string NewChartXml(const engine::Chart& chart, const ChartDecoration& decoration,
                        const AreaValues& values);

}  // namespace stimresp::spreadsheet::xlsx::detail
