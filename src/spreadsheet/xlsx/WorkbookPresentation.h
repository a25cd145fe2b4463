#pragma once
// What a workbook's file shows beyond the engine's model, for a view of the workbook:
// each cell style's number format code, bold and italic font and horizontal alignment,
// and each chart's axis titles, tick-label formats, gridlines and deleted axes, its
// series' line colours, lines and markers, and its legend.
//
// Read from the styles part and the chart parts of the package that the workbook was
// read from (its Source()). A workbook without a source (NewWorkbook) has the styles of
// the writer's template (the kStyle* indices of WorkbookFile.h) and no presentation of
// its charts.
//
// Reading never fails: a part that is missing or broken leaves the defaults (General,
// plain, no titles). Only the parts' bytes are read, nothing is kept in the package, so
// reading the presentation of a workbook that an update is changing and saving leaves
// that workbook as it was. Same thread rules as the workbook.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/engine/WorkbookModel.h"

namespace stimresp::spreadsheet::xlsx {

enum class HorizontalAlignment : uint8_t { General, Left, Center, Right };

struct CellStyle {
    std::string numberFormat = "General";  // the format code
    bool bold = false;
    bool italic = false;
    HorizontalAlignment alignment = HorizontalAlignment::General;
};

struct AxisPresentation {
    std::string title;
    std::string numberFormat = "General";  // of the tick labels
    bool majorGridlines = false;
    bool deleted = false;
};

struct SeriesPresentation {
    std::optional<uint32_t> lineColour;  // 0xRRGGBB
    double lineWidthPoints = 0.0;        // 0 when the file gives none
    bool line = true;                    // false when the line has no fill
    bool markers = true;                 // false when the marker symbol is "none"
};

enum class LegendPosition : uint8_t { None, Bottom, Top, Left, Right };

struct ChartPresentation {
    AxisPresentation categoryAxis;  // the horizontal axis
    AxisPresentation valueAxis;
    std::vector<SeriesPresentation> series;  // in the chart's series order
    LegendPosition legend = LegendPosition::None;
};

class WorkbookPresentation {
public:
    static WorkbookPresentation Read(const engine::Workbook& workbook);

    // The style of a cell's style index; the default style for an index the file lacks.
    const CellStyle& Style(uint32_t index) const;
    // The chart object `chart` (0-based) of model sheet `sheet`; nullptr when the file
    // has no part for it (a chart added after reading, or a workbook without a file).
    const ChartPresentation* Chart(size_t sheet, size_t chart) const;

private:
    std::vector<CellStyle> m_styles;
    std::vector<std::vector<ChartPresentation>> m_charts;  // by sheet, then chart
};

// The format code of a built-in number format id (0 "General", 2 "0.00", 11 "0.00E+00",
// 49 "@", ...); nothing for an id that has no built-in code.
std::optional<std::string> BuiltInNumberFormat(uint32_t id);

}  // namespace stimresp::spreadsheet::xlsx
