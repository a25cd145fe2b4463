#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "spreadsheet/engine/EngineError.h"
#include "spreadsheet/engine/FormulaCopies.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/ChartXml.h"
#include "spreadsheet/xlsx/OoxmlNames.h"
#include "spreadsheet/xlsx/SheetDataScanner.h"
#include "spreadsheet/xlsx/SheetViews.h"
#include "spreadsheet/xlsx/WorkbookFile.h"
#include "spreadsheet/xlsx/WorkbookLocation.h"
#include "spreadsheet/xlsx/XlsxError.h"
#include "spreadsheet/xlsx/XlsxSource.h"
#include "spreadsheet/xlsx/XmlNames.h"
#include "spreadsheet/xlsx/XstringEscapes.h"

namespace stimresp::spreadsheet::xlsx {

namespace {

using engine::CellAddress;
using engine::Value;

// "B7" into (7, 2); column and row both required and on the sheet.
bool ParseCellReference(std::string_view text, CellAddress& cell) {
    size_t i = 0;
    int64_t column = 0;
    while (i < text.size() &&
           ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) {
        column = column * 26 + ((text[i] | 0x20) - 'a' + 1);
        if (column > engine::kMaxColumns) {
            return false;
        }
        ++i;
    }
    if (i == 0 || i == text.size()) {
        return false;
    }
    int64_t row = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        row = row * 10 + (text[i] - '0');
        if (row > engine::kMaxRows) {
            return false;
        }
    }
    if (row < 1) {
        return false;
    }
    cell = {static_cast<int32_t>(row), static_cast<int32_t>(column)};
    return true;
}

// Adds the text of a string item to texts: its <t>, or its runs' <t> joined; phonetic
// runs left out. t and r are the element names under the part's prefix.
void AddItemText(pugi::xml_node item, const std::string& t, const std::string& r,
                 detail::TextTable& texts) {
    std::string text;
    if (pugi::xml_node direct = item.child(t.c_str())) {
        const std::string_view value = direct.child_value();
        if (value.find("_x") == std::string_view::npos) {  // no escape: the text as it is
            texts.push_back(value);
            return;
        }
        text = value;
    } else {
        for (pugi::xml_node run : item.children(r.c_str())) {
            text += run.child(t.c_str()).child_value();
        }
    }
    detail::DecodeXstring(text);
    texts.push_back(text);
}

// The first cell of each shared formula group of a sheet, by the group's si as written.
// The usual si, a small number written without leading zeros, is looked up by its value.
class SharedFormulaMasters {
public:
    void Clear() {
        m_byNumber.clear();
        m_byText.clear();
    }
    const CellAddress* Find(std::string_view si) const {
        const size_t number = NumberOf(si);
        if (number != kNotANumber) {
            return number < m_byNumber.size() && m_byNumber[number].row != 0 ? &m_byNumber[number]
                                                                             : nullptr;
        }
        const auto found = m_byText.find(std::string(si));
        return found == m_byText.end() ? nullptr : &found->second;
    }
    void Set(std::string_view si, CellAddress cell) {
        const size_t number = NumberOf(si);
        if (number == kNotANumber) {
            m_byText[std::string(si)] = cell;
            return;
        }
        if (number >= m_byNumber.size()) {
            m_byNumber.resize(number + 1, CellAddress{0, 0});
        }
        m_byNumber[number] = cell;
    }

private:
    static constexpr size_t kNotANumber = SIZE_MAX;
    static constexpr size_t kMaxNumber = 65535;

    // si as a number when it is one of 0 to kMaxNumber written as a number is, else
    // kNotANumber: two such texts are equal exactly when their numbers are.
    static size_t NumberOf(std::string_view si) {
        if (si.empty() || si.size() > 5 || (si[0] == '0' && si.size() > 1)) {
            return kNotANumber;
        }
        size_t number = 0;
        for (const char c : si) {
            if (c < '0' || c > '9') {
                return kNotANumber;
            }
            number = number * 10 + static_cast<size_t>(c - '0');
        }
        return number <= kMaxNumber ? number : kNotANumber;
    }

    std::vector<CellAddress> m_byNumber;  // row 0: no group of that number
    std::unordered_map<std::string, CellAddress> m_byText;
};

class WorkbookReader {
public:
    WorkbookReader(Package package)
        : m_source(std::make_shared<detail::XlsxSource>(std::move(package))) {}

    std::unique_ptr<engine::Workbook> Read() {
        Package& package = m_source->package;
        m_source->workbookPart = FindWorkbookPart(package);
        auto workbook = std::make_unique<engine::Workbook>();
        // Loaded in manual mode so that nothing is computed while the cells arrive; the
        // file's cached values are then taken as current.
        workbook->SetCalculation(engine::CalculationMode::Manual);
        ReadSharedStrings();
        pugi::xml_document& document = package.Xml(m_source->workbookPart);
        pugi::xml_node root = document.first_child();
        const detail::Names ns(detail::PrefixFor(root, names::kNsSpreadsheet, ""));
        if (ns.Local(root) != "workbook") {
            Fail("the workbook part " + m_source->workbookPart + " holds no workbook");
        }
        const std::string rPrefix = detail::PrefixFor(root, names::kNsRelationships, "r:");
        const std::vector<Relationship> relationships =
            package.Relationships(m_source->workbookPart);

        const pugi::xml_node view =
            root.child(ns("bookViews").c_str()).child(ns("workbookView").c_str());
        // The active tab counts every sheet, chart sheets too, which the model leaves out.
        const size_t activeTab = view.attribute("activeTab").as_uint(0);
        size_t activeSheet = 0;
        size_t tab = 0;
        std::vector<engine::Sheet*> sheetsByTab;  // nullptr for a chart sheet
        pugi::xml_node sheets = root.child(ns("sheets").c_str());
        const std::string sheetNodeName = ns("sheet");
        for (pugi::xml_node sheetNode : sheets.children(sheetNodeName.c_str())) {
            const bool isActiveTab = tab++ == activeTab;
            sheetsByTab.push_back(nullptr);
            const std::string id = sheetNode.attribute((rPrefix + "id").c_str()).value();
            const Relationship* relationship = nullptr;
            for (const Relationship& candidate : relationships) {
                if (candidate.id == id) {
                    relationship = &candidate;
                }
            }
            if (relationship == nullptr || relationship->type != names::kRelWorksheet) {
                continue;
            }
            const std::string part =
                Package::ResolveTarget(m_source->workbookPart, relationship->target);
            if (part.empty() || !package.HasPart(part)) {
                Fail("the sheet part " + relationship->target + " is missing");
            }
            const std::string name = sheetNode.attribute("name").value();
            engine::Sheet* sheet = nullptr;
            try {
                sheet = &workbook->AddSheet(name);
            } catch (const engine::EngineError& error) {
                Fail("the sheet name \"" + name + "\" is not usable: " + error.what());
            }
            sheetsByTab.back() = sheet;
            if (isActiveTab) {
                activeSheet = workbook->SheetCount() - 1;
            }
            const std::string_view state = sheetNode.attribute("state").value();
            sheet->SetVisible(state != "hidden" && state != "veryHidden");
            detail::SheetSource sheetSource;
            sheetSource.part = part;
            sheetSource.name = name;
            sheetSource.visible = sheet->Visible();
            ReadSheet(*sheet, sheetSource);
            m_source->sheets.push_back(std::move(sheetSource));
        }
        if (workbook->SheetCount() == 0) {
            Fail("the workbook has no worksheet");
        }

        ReadDefinedNames(*workbook, root, ns, sheetsByTab);

        const std::string_view date1904 =
            root.child(ns("workbookPr").c_str()).attribute("date1904").value();
        workbook->SetDates(date1904 == "1" || date1904 == "true" ? engine::DateSystem::Days1904
                                                                 : engine::DateSystem::Days1900);
        pugi::xml_node calcPr = root.child(ns("calcPr").c_str());
        m_source->calculation = std::string_view(calcPr.attribute("calcMode").value()) == "manual"
                                    ? engine::CalculationMode::Manual
                                    : engine::CalculationMode::Automatic;
        workbook->AcceptCachedValues();
        workbook->SetCalculation(m_source->calculation);
        if (activeSheet >= workbook->SheetCount()) {
            activeSheet = 0;
        }
        workbook->SetActiveSheetIndex(activeSheet);
        m_source->activeSheet = activeSheet;

        for (size_t i = 0; i < workbook->SheetCount(); ++i) {
            m_source->sheets[i].contentVersion = workbook->SheetAt(i).ContentVersion();
            m_source->sheets[i].formulaValues = workbook->SheetAt(i).FormulaValuesDigest();
            m_source->sharedStringReferences += m_source->sheets[i].sharedStringReferences;
        }
        workbook->SetSource(m_source);
        return workbook;
    }

private:
    // Cells of a shared formula group that follow its first cell down that cell's column
    // (the rows of a filled-down formula), held back to be stored in one call
    // (Sheet::CopyFormulaDown). A run is stored before the reader touches its column
    // again, reads a cell of it, stores an array formula (whose store looks at the cells
    // of others) or ends the cell table; its first cell is in its column, so that cell
    // cannot change while the run is held. The cells end as storing them one by one would.
    struct HeldRun {
        CellAddress from;      // the group's first cell
        int32_t firstRow = 0;  // 0 when no run is held
        std::vector<Value> values;
        int32_t NextRow() const { return firstRow + static_cast<int32_t>(values.size()); }
    };

    // Per column of the sheet being read: the row and text of the last formula written on
    // its own that parsed (row 0 when none does), which the one below may copy.
    struct LastFormula {
        int32_t row = 0;
        std::string text;
        engine::FormulaCopyChecker copies;
    };

    [[noreturn]] void Fail(const std::string& reason) const {
        throw XlsxError(m_source->package.File(), reason);
    }

    // The workbook's defined names, for the model's formulas; a name of one sheet's scope
    // names it by its place among the sheet entries (chart sheets count, and their names
    // are left out). The definedNames element stays in the part as read, so a save
    // writes it back unchanged.
    static void ReadDefinedNames(engine::Workbook& workbook, pugi::xml_node root,
                                 const detail::Names& ns,
                                 const std::vector<engine::Sheet*>& sheetsByTab) {
        const std::string nodeName = ns("definedName");
        const pugi::xml_node names = root.child(ns("definedNames").c_str());
        for (pugi::xml_node node : names.children(nodeName.c_str())) {
            const std::string_view name = node.attribute("name").value();
            if (name.empty()) {
                continue;
            }
            const engine::Sheet* scope = nullptr;
            if (const pugi::xml_attribute local = node.attribute("localSheetId")) {
                const size_t index = local.as_uint(UINT32_MAX);
                if (index >= sheetsByTab.size() || sheetsByTab[index] == nullptr) {
                    continue;
                }
                scope = sheetsByTab[index];
            }
            workbook.DefineName(name, node.child_value(), scope);
        }
    }

    void ReadSharedStrings() {
        Package& package = m_source->package;
        for (const Relationship& relationship : package.Relationships(m_source->workbookPart)) {
            if (relationship.type != names::kRelSharedStrings) {
                continue;
            }
            const std::string part =
                Package::ResolveTarget(m_source->workbookPart, relationship.target);
            if (!package.HasPart(part)) {
                continue;
            }
            m_source->sharedStringsPart = part;
            pugi::xml_document& document = package.Xml(part);
            pugi::xml_node root = document.first_child();
            const detail::Names ns(detail::PrefixFor(root, names::kNsSpreadsheet, ""));
            const std::string itemName = ns("si");
            const std::string t = ns("t");
            const std::string r = ns("r");
            for (pugi::xml_node item : root.children(itemName.c_str())) {
                AddItemText(item, t, r, m_source->sharedStrings);
            }
            return;
        }
    }

    void CountCell() {
        if (++m_cells > m_source->package.Limits().maxCells) {
            Fail("the workbook holds more than " +
                 std::to_string(m_source->package.Limits().maxCells) +
                 " cells, the limit for a workbook");
        }
    }

    // The cell as its messages name it: its reference as written, or the one it would
    // have been written with.
    static std::string CellName(const detail::ScannedCell& scanned, CellAddress cell,
                                const std::string& sheetName) {
        return sheetName + "!" +
               (scanned.reference.empty() ? engine::FormatCellAddress(cell)
                                          : std::string(scanned.reference));
    }

    Value CachedValue(const detail::ScannedCell& scanned, CellAddress cell,
                      const std::string& sheetName) {
        const std::string_view type = scanned.type;
        const std::string_view text = scanned.value;
        if (type == "inlineStr") {
            std::string inlineText = scanned.inlineText;
            detail::DecodeXstring(inlineText);
            return Value::Text(std::move(inlineText));
        }
        if (!scanned.hasValue) {
            return Value();
        }
        if (type.empty() || type == "n") {
            double number = 0.0;
            const char* begin = text.data();
            const char* end = begin + text.size();
            while (begin < end &&
                   (*begin == ' ' || *begin == '\n' || *begin == '\t' || *begin == '\r')) {
                ++begin;
            }
            while (end > begin &&
                   (end[-1] == ' ' || end[-1] == '\n' || end[-1] == '\t' || end[-1] == '\r')) {
                --end;
            }
            if (begin == end) {
                return Value();
            }
            const auto [ptr, error] = std::from_chars(begin, end, number);
            if (error != std::errc() || ptr != end) {
                Fail("the cell " + CellName(scanned, cell, sheetName) + " holds \"" +
                     std::string(text) + "\", which is not a number");
            }
            return Value::Number(number);
        }
        if (type == "s") {
            uint64_t index = 0;
            const auto [ptr, error] =
                std::from_chars(text.data(), text.data() + text.size(), index);
            if (error != std::errc() || index >= m_source->sharedStrings.size()) {
                Fail("the cell " + CellName(scanned, cell, sheetName) +
                     " refers to shared string " + std::string(text) +
                     ", which the workbook does not hold");
            }
            m_stringsUsed[static_cast<size_t>(index)] = true;
            return Value::Text(m_source->sharedStrings[static_cast<size_t>(index)]);
        }
        if (type == "b") {
            return Value::Boolean(text == "1" || text == "true");
        }
        if (type == "e") {
            const auto code = engine::ParseErrorText(text);
            return Value::Error(code ? *code : engine::ErrorCode::NA);
        }
        std::string value(text);  // "str", and the ISO dates of "d"
        detail::DecodeXstring(value);
        return Value::Text(std::move(value));
    }

    // The sheet's cells from its cell table (scanned as text), the rest of its part as
    // a document kept in the package, then its view and its charts.
    void ReadSheet(engine::Sheet& sheet, detail::SheetSource& sheetSource) {
        Package& package = m_source->package;
        const std::string text = package.ReadPart(sheetSource.part);
        const std::string prefix = detail::SheetPrefix(text, names::kNsSpreadsheet);
        detail::SheetDataSplit split;
        try {
            split = detail::SplitSheetData(text, prefix);
        } catch (const std::runtime_error& error) {
            Fail("the part " + sheetSource.part + " is not well-formed XML (" + error.what() + ")");
        }
        pugi::xml_document& document = package.ParseXmlAs(sheetSource.part, split.document);
        const pugi::xml_node root = document.first_child();
        const detail::Names ns(prefix);
        if (ns.Local(root) != "worksheet") {
            Fail("the part " + sheetSource.part + " holds no worksheet");
        }
        ReadCells(sheet, sheetSource, split.content, prefix);
        const pugi::xml_node sheetView = detail::FindSheetView(root, ns);
        sheetSource.tabSelected = sheetView.attribute("tabSelected").as_bool();
        sheetSource.selection = detail::ReadSelection(sheetView, ns);
        sheet.SetSelection(sheetSource.selection);
        ReadCharts(sheet, sheetSource, root);
    }

    void ReadCells(engine::Sheet& sheet, detail::SheetSource& sheetSource,
                   std::string_view cellTable, const std::string& prefix) {
        m_masters.Clear();
        m_lastFormulas.clear();
        m_runs.clear();
        const std::string& sheetName = sheet.Name();
        int32_t rowNumber = 0;
        int32_t column = 0;
        auto onRow = [&](const detail::ScannedRow& row) {
            rowNumber = RowNumberOf(row, rowNumber, sheet);
            if (!row.attributes.empty() || row.hasSpans) {
                sheetSource.rowAttributes[rowNumber] = {row.attributes, row.hasSpans};
            }
            column = 0;
        };
        auto onCell = [&](detail::ScannedCell& scanned) {
            const CellAddress cell = CellAddressOf(scanned.reference, rowNumber, column, sheet);
            column = cell.column;
            CountCell();
            Value cached = CachedValue(scanned, cell, sheetName);
            if (!scanned.attributes.empty() || !scanned.cellMetadata.empty() ||
                !scanned.valueMetadata.empty()) {
                sheetSource.cellAttributes[{cell.row, cell.column}] = {
                    scanned.attributes, scanned.cellMetadata, scanned.valueMetadata, cached.Kind()};
            }
            if (scanned.type == "s") {
                ++sheetSource.sharedStringReferences;
            }
            StoreCell(sheet, sheetSource, cell, scanned, std::move(cached));
        };
        m_stringsUsed.assign(m_source->sharedStrings.size(), false);
        try {
            detail::ScanSheetData(cellTable, prefix, m_source->package.Limits().maxXmlDepth, onRow,
                                  onCell);
        } catch (const std::runtime_error& error) {
            if (dynamic_cast<const XlsxError*>(&error) != nullptr) {
                throw;
            }
            Fail("the part " + sheetSource.part + " is not well-formed XML (" + error.what() + ")");
        }
        StoreRuns(sheet);
        sheetSource.sharedStringsUsed.clear();
        for (size_t i = 0; i < m_stringsUsed.size(); ++i) {
            if (m_stringsUsed[i]) {
                sheetSource.sharedStringsUsed.push_back(static_cast<uint32_t>(i));
            }
        }
    }

    // The row's number as written, else the one after the previous row.
    int32_t RowNumberOf(const detail::ScannedRow& row, int32_t previous,
                        const engine::Sheet& sheet) const {
        if (row.number.empty()) {
            if (previous + 1 > engine::kMaxRows) {
                Fail("the sheet " + sheet.Name() + " has more than " +
                     std::to_string(engine::kMaxRows) + " rows");
            }
            return previous + 1;
        }
        int64_t parsed = 0;
        const auto [ptr, error] =
            std::from_chars(row.number.data(), row.number.data() + row.number.size(), parsed);
        if (error != std::errc() || ptr != row.number.data() + row.number.size() || parsed < 1 ||
            parsed > engine::kMaxRows) {
            Fail("the row " + std::string(row.number) + " of sheet " + sheet.Name() +
                 " lies beyond the sheet's last row " + std::to_string(engine::kMaxRows));
        }
        return static_cast<int32_t>(parsed);
    }

    // The cell's address from its reference, else the one after the previous cell of its
    // row.
    CellAddress CellAddressOf(std::string_view reference, int32_t row, int32_t previousColumn,
                              const engine::Sheet& sheet) const {
        CellAddress cell{row, previousColumn + 1};
        if (!reference.empty()) {
            if (!ParseCellReference(reference, cell)) {
                Fail("the cell reference " + std::string(reference) + " on sheet " + sheet.Name() +
                     " is not a cell of a sheet (the last one is XFD1048576)");
            }
        } else if (cell.column > engine::kMaxColumns) {
            Fail("a row of sheet " + sheet.Name() + " has more than 16384 cells");
        }
        if (row == 0) {
            Fail("the sheet " + sheet.Name() + " has a cell outside any row");
        }
        return cell;
    }

    // Puts a scanned cell into the model: its value, or its formula with the cached value.
    // A shared formula's first cell parses the text, the others share its tree; a formula
    // written on its own that is the one above it copied down shares that one's tree too;
    // an array formula is kept to be written back as read; a data table keeps only its
    // values.
    void StoreCell(engine::Sheet& sheet, detail::SheetSource& sheetSource, CellAddress cell,
                   const detail::ScannedCell& scanned, Value cached) {
        if (static_cast<size_t>(cell.column) > m_lastFormulas.size()) {
            m_lastFormulas.resize(static_cast<size_t>(cell.column));
            m_runs.resize(static_cast<size_t>(cell.column));
        }
        LastFormula& last = m_lastFormulas[static_cast<size_t>(cell.column - 1)];
        if (last.row == cell.row) {
            last.row = 0;  // the cell is written again (a file may repeat a cell)
        }
        const bool shared = scanned.hasFormula && scanned.formulaType == "shared";
        if (shared && scanned.formula.empty()) {
            StoreFollower(sheet, cell, scanned.formulaShared, std::move(cached));
        } else {
            StoreRun(sheet, cell.column);
            if (!scanned.hasFormula) {
                if (!cached.IsEmpty()) {
                    sheet.SetValue(cell, std::move(cached));
                }
            } else if (shared) {
                sheet.SetFormulaWithCachedValue(cell, scanned.formula, std::move(cached));
                m_masters.Set(scanned.formulaShared, cell);
            } else if (scanned.formulaType == "array") {
                // Its store drops the areas of array formulas whose first cells hold
                // something else now.
                StoreRuns(sheet);
                sheetSource.arrays[{cell.row, cell.column}] = {scanned.formulaRef, scanned.formula};
                const auto area = engine::ParseRangeAddress(scanned.formulaRef);
                sheet.SetArrayFormulaWithCachedValue(
                    area && area->first == cell ? *area : engine::CellRange(cell), scanned.formula,
                    std::move(cached));
            } else if (scanned.formulaType == "dataTable" || scanned.formula.empty()) {
                if (!cached.IsEmpty()) {
                    sheet.SetValue(cell, std::move(cached));
                }
            } else {
                StoreFormula(sheet, cell, scanned.formula, std::move(cached), last);
            }
        }
        if (scanned.style != 0) {
            sheet.SetStyle(cell, scanned.style);  // a held cell takes its formula later
        }
    }

    // A cell of a shared formula group after its first: the group's tree, or its value
    // when the group has none. Cells that go on down the column of the group's first
    // cell are held and stored as a run.
    void StoreFollower(engine::Sheet& sheet, CellAddress cell, std::string_view group,
                       Value cached) {
        const CellAddress* master = m_masters.Find(group);
        HeldRun& run = m_runs[static_cast<size_t>(cell.column - 1)];
        if (master != nullptr && run.firstRow != 0 && run.from == *master &&
            run.NextRow() == cell.row) {
            run.values.push_back(std::move(cached));
            StoreRunAtBlock(sheet, cell);
            return;
        }
        StoreRun(sheet, cell.column);
        if (master != nullptr && master->column == cell.column && sheet.HasFormula(*master)) {
            run.from = *master;
            run.firstRow = cell.row;
            run.values.push_back(std::move(cached));
            StoreRunAtBlock(sheet, cell);
            return;
        }
        if (master != nullptr) {
            StoreRunOver(sheet, *master);
        }
        if (master == nullptr || !sheet.CopyFormula(*master, cell, cached)) {
            // A follower without its group keeps its value.
            if (!cached.IsEmpty()) {
                sheet.SetValue(cell, std::move(cached));
            }
        }
    }

    // Stores the run held in column, if any.
    void StoreRun(engine::Sheet& sheet, int32_t column) {
        HeldRun& run = m_runs[static_cast<size_t>(column - 1)];
        if (run.firstRow == 0) {
            return;
        }
        if (!sheet.CopyFormulaDown(run.from, {run.firstRow, column}, run.values)) {
            for (size_t i = 0; i < run.values.size(); ++i) {
                if (!run.values[i].IsEmpty()) {
                    sheet.SetValue({run.firstRow + static_cast<int32_t>(i), column},
                                   std::move(run.values[i]));
                }
            }
        }
        run.firstRow = 0;
        run.values.clear();
    }

    // Stores a run when its last cell begins a block of rows of the engine's store, so that
    // the sheet takes its blocks in the order the rows come, as it does cell by cell
    // (where they lie in memory shows in the time a calculation takes).
    void StoreRunAtBlock(engine::Sheet& sheet, CellAddress cell) {
        if ((cell.row - 1) % engine::kStoreBlockRows == 0) {
            StoreRun(sheet, cell.column);
        }
    }

    // Stores the run held over cell, if any, before the cell is read.
    void StoreRunOver(engine::Sheet& sheet, CellAddress cell) {
        const HeldRun& run = m_runs[static_cast<size_t>(cell.column - 1)];
        if (run.firstRow != 0 && cell.row >= run.firstRow && cell.row < run.NextRow()) {
            StoreRun(sheet, cell.column);
        }
    }

    void StoreRuns(engine::Sheet& sheet) {
        for (size_t c = 0; c < m_runs.size(); ++c) {
            StoreRun(sheet, static_cast<int32_t>(c + 1));
        }
    }

    // A formula written on its own (no shared group): the tree of the cell above when it is
    // that formula copied down, else parsed. last is the column's last such formula.
    void StoreFormula(engine::Sheet& sheet, CellAddress cell, const std::string& text, Value cached,
                      LastFormula& last) {
        if (last.row > 0 && last.row == cell.row - 1 &&
            last.copies.IsCopiedOneRowDown(last.text, text) &&
            sheet.HasFormula({last.row, cell.column})) {
            sheet.CopyFormula({last.row, cell.column}, cell, std::move(cached));
            last.row = cell.row;
        } else {
            last.row =
                sheet.SetFormulaWithCachedValue(cell, text, std::move(cached)) ? cell.row : 0;
        }
        last.text.assign(text);
    }

    void ReadCharts(engine::Sheet& sheet, detail::SheetSource& sheetSource, pugi::xml_node root) {
        Package& package = m_source->package;
        const detail::Names ns(detail::PrefixFor(root, names::kNsSpreadsheet, ""));
        const pugi::xml_node drawing = root.child(ns("drawing").c_str());
        if (!drawing) {
            return;
        }
        const std::string rPrefix = detail::PrefixFor(root, names::kNsRelationships, "r:");
        const std::string id = drawing.attribute((rPrefix + "id").c_str()).value();
        std::string drawingPart;
        for (const Relationship& relationship : package.Relationships(sheetSource.part)) {
            if (relationship.id == id && relationship.type == names::kRelDrawing) {
                drawingPart = Package::ResolveTarget(sheetSource.part, relationship.target);
            }
        }
        if (drawingPart.empty() || !package.HasPart(drawingPart)) {
            return;
        }
        sheetSource.drawingPart = drawingPart;
        const std::vector<Relationship> drawingRelationships = package.Relationships(drawingPart);
        pugi::xml_document& drawingDocument = package.Xml(drawingPart);
        // Every c:chart reference in document order, whatever its prefix and however deep
        // (group shapes, alternate content): the order of the sheet's chart objects.
        std::vector<std::string> chartIds;
        struct Walker : pugi::xml_tree_walker {
            std::vector<std::string>* ids;
            bool for_each(pugi::xml_node& node) override {
                const std::string_view name = node.name();
                const size_t colon = name.find(':');
                const std::string_view local =
                    colon == std::string_view::npos ? name : name.substr(colon + 1);
                if (local != "chart") {
                    return true;
                }
                for (pugi::xml_attribute attribute : node.attributes()) {
                    const std::string_view attributeName = attribute.name();
                    if (attributeName.ends_with(":id")) {
                        ids->push_back(attribute.value());
                    }
                }
                return true;
            }
        } walker;
        walker.ids = &chartIds;
        drawingDocument.traverse(walker);
        for (const std::string& chartId : chartIds) {
            for (const Relationship& relationship : drawingRelationships) {
                if (relationship.id != chartId || relationship.type != names::kRelChart) {
                    continue;
                }
                const std::string chartPart =
                    Package::ResolveTarget(drawingPart, relationship.target);
                if (!package.HasPart(chartPart)) {
                    continue;
                }
                engine::Chart chart;
                const auto axisIds = detail::ReadChart(package.Xml(chartPart), chart);
                sheet.Charts().push_back(chart);
                sheetSource.charts.push_back(std::move(chart));
                sheetSource.chartParts.push_back(chartPart);
                sheetSource.axisIds.push_back(axisIds);
            }
        }
    }

    std::shared_ptr<detail::XlsxSource> m_source;
    size_t m_cells = 0;
    SharedFormulaMasters m_masters;
    std::vector<LastFormula> m_lastFormulas;
    std::vector<HeldRun> m_runs;      // by column - 1
    std::vector<bool> m_stringsUsed;  // by shared string: used by a cell of the sheet being read
};

}  // namespace

std::unique_ptr<engine::Workbook> ReadWorkbook(const std::filesystem::path& path,
                                               const ReadLimits& limits) {
    return WorkbookReader(Package::Open(path, limits)).Read();
}

std::unique_ptr<engine::Workbook> ReadWorkbookFromBytes(std::vector<uint8_t> bytes,
                                                        const std::string& file,
                                                        const ReadLimits& limits) {
    return WorkbookReader(Package::FromBytes(std::move(bytes), file, limits)).Read();
}

}  // namespace stimresp::spreadsheet::xlsx
