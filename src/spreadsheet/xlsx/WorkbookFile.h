#pragma once
// Reading .xlsx workbooks into the engine's model and writing them back.
//
// Reading keeps the file's package in the workbook's Source(), so that a save changes
// only what the model changed: sheets whose cells changed get their cell table
// rewritten (row and sheet formatting, merged cells, page setup and everything else in
// the part stays as read); charts whose series or axes changed get those nodes
// rewritten (formatting, titles, extensions stay); every other part is copied as it was,
// byte for byte. A workbook without a source (a new one) is written from a minimal
// template with the sheet's charts drawn from a fixed chart template.
//
// What is read: sheets by name and order (chart sheets are kept but not modelled);
// numbers, shared and inline strings, booleans, errors; plain, shared and array formulas
// with their cached values (array formulas are written back as they were while their
// anchor keeps the formula); every cell's style index; the charts of each sheet in
// drawing order (scatter and line: series references and cached points, both axes'
// scaling, units, crossing, orientation and log base); the calculation mode; the defined
// names, of the workbook and of each sheet (the definedNames element is written back as
// read: names defined in the model are not saved, and a renamed sheet is not renamed in
// them).
//
// A workbook saved while some formula keeps a value the engine did not compute
// (Workbook::HasKeptValues) gets fullCalcOnLoad="1" in its calcPr, which asks the
// spreadsheet programs to recalculate it when they open it; the attribute then stays.
//
// Errors are XlsxError naming the file and the reason; a file that is not an OOXML
// workbook, or that breaks a ReadLimits limit, is refused, and no file is changed by a
// failed read or save.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/xlsx/ReadLimits.h"

namespace stimresp::spreadsheet::xlsx {

std::unique_ptr<engine::Workbook> ReadWorkbook(const std::filesystem::path& path,
                                               const ReadLimits& limits = {});
std::unique_ptr<engine::Workbook> ReadWorkbookFromBytes(std::vector<uint8_t> bytes,
                                                        const std::string& file,
                                                        const ReadLimits& limits = {});

// A new workbook as a spreadsheet program makes one: one empty sheet "Sheet1".
std::unique_ptr<engine::Workbook> NewWorkbook();

// Presentation of a chart that the model does not hold, used when the writer draws a
// new chart from its template (the layout workbook's charts).
struct ChartDecoration {
    std::string xAxisTitle;
    std::string yAxisTitle;
    std::string xNumberFormat;  // e.g. "0", "0.0E+0"; empty for General
    std::string yNumberFormat;
    // Where the chart sits: its top-left cell (0-based column and row) and its size in
    // cells. A negative column places it to the right of the used cells, one chart below
    // the other.
    int32_t fromColumn = -1;
    int32_t fromRow = 0;
    int32_t widthColumns = 9;
    int32_t heightRows = 18;
};

// The view and page set-up of a new sheet that the model does not hold.
struct SheetLayout {
    int32_t frozenRows = 0;  // rows that stay in view at the top (a heading row)
    bool landscape = false;
    int32_t printScale = 100;           // percent, unless fitted to the page width
    bool fitToPageWidth = false;        // scaled to one page across, as many down
    bool printAcrossThenDown = false;   // page order: across the columns first
    std::vector<int32_t> columnBreaks;  // 1-based columns that begin a printed page
};

struct WriteOptions {
    // Deflate level of written parts (ZipArchive.h): 1 is fast and still small for sheet
    // XML.
    int compressionLevel = 1;
    // Decorations of new charts by (0-based sheet index, 0-based chart index).
    std::map<std::pair<size_t, size_t>, ChartDecoration> decorations;
    // Column widths (in characters) of new sheets by (sheet index, 1-based column).
    std::map<std::pair<size_t, int32_t>, double> columnWidths;
    // View and page set-up of new sheets by sheet index.
    std::map<size_t, SheetLayout> sheetLayouts;
};

// Brings out-of-date formulas current (CalculateOutOfDate) and writes the workbook to
// path safely (SafeSave.h): a failure leaves any existing file as it was. The
// workbook's source then describes the written file, so later saves start from it.
void WriteWorkbook(engine::Workbook& workbook, const std::filesystem::path& path,
                   const WriteOptions& options = {});
std::vector<uint8_t> WriteWorkbookToBytes(engine::Workbook& workbook,
                                          const WriteOptions& options = {});

// Style indices of the template's style sheet, for workbooks this layer creates.
inline constexpr uint32_t kStyleDefault = 0;
inline constexpr uint32_t kStyleHeading = 1;     // bold
inline constexpr uint32_t kStyleInteger = 2;     // "0"
inline constexpr uint32_t kStyleFixed = 3;       // "0.000"
inline constexpr uint32_t kStyleScientific = 4;  // "0.000E+00"
inline constexpr uint32_t kStyleLabel = 5;       // bold, right-aligned

}  // namespace stimresp::spreadsheet::xlsx
