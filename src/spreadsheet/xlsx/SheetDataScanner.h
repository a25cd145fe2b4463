#pragma once
// Reading the cell table of a worksheet part without building a document of it: a sheet
// of the analysis holds a quarter of a million cells, and a DOM of them would cost far
// more memory and time than the cells themselves. Internal to the file layer.
//
// SplitSheetData cuts the part into the element around the cells ("<sheetData/>" left
// in its place, which the caller parses as the sheet's document) and the cell table's
// content, which ScanSheetData reads row by row and cell by cell. Both throw
// std::runtime_error with a short reason for text that is not well-formed.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace stimresp::spreadsheet::xlsx::detail {

struct SheetDataSplit {
    std::string document;      // the part with an empty sheetData element
    std::string_view content;  // what stood between <sheetData> and </sheetData>
};

// prefix is the sheet's prefix for the SpreadsheetML namespace ("" or "x:"). A part
// without a sheetData element is returned whole, with empty content.
SheetDataSplit SplitSheetData(std::string_view part, const std::string& prefix);

// The namespace prefix a worksheet part binds SpreadsheetML to, read from its root tag.
std::string SheetPrefix(std::string_view part, std::string_view namespaceUri);

struct ScannedRow {
    std::string_view number;  // the r attribute as written, empty when absent
    std::string attributes;   // the other attributes but spans, as " name=\"value\"" text
    bool hasSpans = false;
};

struct ScannedCell {
    std::string_view reference;  // the r attribute, empty when absent
    std::string type;            // the t attribute
    uint32_t style = 0;
    // Attributes other than r, t, s, cm and vm, as " name=\"value\"" text; cm and vm
    // (cell and value metadata indices) each as such text too, empty when absent.
    std::string attributes;
    std::string cellMetadata, valueMetadata;
    bool hasValue = false;
    std::string value;  // text of <v>, entities decoded
    bool hasFormula = false;
    std::string formula;  // text of <f>
    std::string formulaType, formulaShared, formulaRef;
    bool hasInline = false;
    std::string inlineText;  // <is>: its <t>, or its runs' <t> joined
};

// How cells are read. The usual cell (v and f children of plain text, the form of nearly
// every cell) is read straight from the text; the others, and every cell with
// PullReaderOnly, through a small pull reader of XML events. Both give the same cells and
// the same errors; PullReaderOnly is there to show that.
enum class CellReading { Fast, PullReaderOnly };

// Calls row for each row, then cell for each of its cells, in document order. Elements
// the cell table may also hold (extLst, phonetic runs) are skipped. maxDepth bounds the
// nesting below sheetData.
void ScanSheetData(std::string_view content, const std::string& prefix, int maxDepth,
                   const std::function<void(const ScannedRow&)>& row,
                   const std::function<void(ScannedCell&)>& cell,
                   CellReading reading = CellReading::Fast);

}  // namespace stimresp::spreadsheet::xlsx::detail
