#pragma once
// The charts of a worksheet written to their parts. A chart that has a part is edited in
// place where the model changed it (ChartXml.h UpdateChart); a new chart gets a part drawn
// from the chart template and a frame in the sheet's drawing, which is made, with the
// sheet's reference to it, when the sheet has none. Internal to the file layer.

#include <cstddef>

#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/xlsx/Package.h"
#include "spreadsheet/xlsx/WorkbookFile.h"
#include "spreadsheet/xlsx/XlsxSource.h"

namespace stimresp::spreadsheet::xlsx::detail {

// Writes the charts of sheet (model sheet sheetIndex, whose decorations options holds);
// the chart caches are read from workbook's cells. Returns whether the sheet's own
// document changed (a drawing reference added), so that its part is written again.
bool WriteCharts(Package& package, const engine::Workbook& workbook, const engine::Sheet& sheet,
                 SheetSource& sheetSource, size_t sheetIndex, const WriteOptions& options);

}  // namespace stimresp::spreadsheet::xlsx::detail
