#pragma once
// What the file layer keeps of a workbook file beside the engine's model, in the
// workbook's Source() slot: the package with every part as read, and how the model's
// sheets and charts map onto its parts. Internal to the file layer.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spreadsheet/engine/Value.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/engine/chart/ChartModel.h"
#include "spreadsheet/xlsx/Package.h"

namespace stimresp::spreadsheet::xlsx::detail {

// An array formula as read: kept as written while its anchor keeps that formula.
struct ArrayFormula {
    std::string ref;
    std::string text;  // without "="
};

struct RowAttributes {
    std::string text;  // " name=\"value\"" for each, spans and r left out
    bool spans = false;
};

// A cell's attributes besides its reference, type and style. The metadata indices refer
// to what the workbook keeps about the cell's formula (cm, e.g. a dynamic array) and
// about its value (vm, e.g. a rich value shown through the cell's plain value), so the
// writer keeps cm while the cell holds a formula and vm while its value keeps the kind
// it was read with; the others (ph, and any extension) always.
struct CellAttributes {
    std::string kept;
    std::string cellMetadata;
    std::string valueMetadata;
    engine::ValueKind kind = engine::ValueKind::Empty;  // of the value as read
};

struct SheetSource {
    std::string part;  // "xl/worksheets/sheet1.xml"; empty until first written
    std::string name;  // as last read or written
    bool visible = true;
    // The model sheet's ContentVersion and FormulaValuesDigest as last read or written:
    // a save rewrites the cell table only when one of them moved.
    uint64_t contentVersion = 0;
    uint64_t formulaValues = 0;
    std::map<std::pair<int32_t, int32_t>, ArrayFormula> arrays;  // by (row, column)
    // Row formatting (height, hidden, outline, style) as attribute text by row number, and
    // whether the row gave its spans (recomputed on writing).
    std::map<int32_t, RowAttributes> rowAttributes;
    // Cell attributes the writer does not own, by (row, column); only cells that had any.
    std::map<std::pair<int32_t, int32_t>, CellAttributes> cellAttributes;
    // The number of cells that refer to a shared string, and the shared strings they
    // refer to (sorted indices), as last read or written.
    uint64_t sharedStringReferences = 0;
    std::vector<uint32_t> sharedStringsUsed;
    std::string drawingPart;              // empty when none
    std::vector<std::string> chartParts;  // chart object order
    std::vector<engine::Chart> charts;    // as last read or written, to see changes
    // The plot's two axis ids, category (horizontal) first, per chart.
    std::vector<std::pair<std::string, std::string>> axisIds;
    // The view as last read or written: tab selected, and the selection.
    bool tabSelected = false;
    engine::RangeAddress selection = engine::CellRange({1, 1});
};

// Texts by index, held in one buffer: no allocation per text (the analysis saves 32768
// shared strings at each update).
class TextTable {
public:
    size_t size() const { return m_ends.size(); }
    bool empty() const { return m_ends.empty(); }
    std::string_view operator[](size_t index) const {
        const size_t begin = index == 0 ? 0 : m_ends[index - 1];
        return std::string_view(m_chars).substr(begin, m_ends[index] - begin);
    }
    void reserve(size_t texts, size_t chars) {
        m_ends.reserve(texts);
        m_chars.reserve(chars);
    }
    void push_back(std::string_view text) {
        m_chars += text;
        m_ends.push_back(m_chars.size());
    }

private:
    std::string m_chars;
    std::vector<size_t> m_ends;
};

class XlsxSource : public engine::WorkbookSource {
public:
    explicit XlsxSource(Package package) : package(std::move(package)) {}

    Package package;
    std::string workbookPart;
    std::string sharedStringsPart;        // empty when the package has none
    TextTable sharedStrings;              // plain texts by index
    uint64_t sharedStringReferences = 0;  // of all sheets, as last read or written
    std::vector<SheetSource> sheets;      // model sheet i is sheets[i]; chart sheets are not here
    engine::CalculationMode calculation = engine::CalculationMode::Automatic;
    size_t activeSheet = 0;  // the model's index of the active tab, as last read or written
};

bool SameChart(const engine::Chart& a, const engine::Chart& b);

}  // namespace stimresp::spreadsheet::xlsx::detail
