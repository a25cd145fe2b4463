// Writing the model back into its package (WorkbookFile.h). The workbook part is edited
// here: its sheet entries (new sheets, names, visibility), the active tab, the
// calculation mode and the request to recalculate on opening (calcPr). Each sheet's view is edited
// in its document (SheetViews.h), its charts in their parts (DrawingWriter.h), and its cell table
// is written as text (CellTableWriter.h) when its cells changed or its document did, straight
// into the archive while the save builds it; shared strings are added as the cell tables need
// them (SharedStrings.h).

#include <algorithm>

#include "common/NumberText.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/CellTableWriter.h"
#include "spreadsheet/xlsx/DrawingWriter.h"
#include "spreadsheet/xlsx/OoxmlNames.h"
#include "spreadsheet/xlsx/SharedStrings.h"
#include "spreadsheet/xlsx/SheetViews.h"
#include "spreadsheet/xlsx/WorkbookFile.h"
#include "spreadsheet/xlsx/WorkbookTemplate.h"
#include "spreadsheet/xlsx/XlsxSource.h"
#include "spreadsheet/xlsx/XmlEditing.h"
#include "spreadsheet/xlsx/XmlNames.h"

namespace stimresp::spreadsheet::xlsx {

namespace {

using detail::Names;
using detail::SheetSource;
using detail::XlsxSource;

class WorkbookWriter {
public:
    WorkbookWriter(engine::Workbook& workbook, XlsxSource& source, const WriteOptions& options)
        : m_workbook(workbook), m_source(source), m_package(source.package), m_options(options) {}

    // Edits the package; returns the cell tables to write into the archive, and what to
    // note once it is built.
    Package::Streamed Apply() {
        pugi::xml_document& workbookDocument = m_package.Xml(m_source.workbookPart);
        pugi::xml_node root = workbookDocument.first_child();
        m_ns = Names(detail::PrefixFor(root, names::kNsSpreadsheet, ""));
        m_rPrefix = detail::PrefixFor(root, names::kNsRelationships, "r:");
        bool workbookChanged = false;
        bool anyCellsChanged = false;
        m_sheetNamesChanged = SheetNamesChanged();
        pugi::xml_node sheets = detail::ChildInOrder(root, m_ns, detail::kWorkbookOrder, "sheets");
        // First every sheet's entry, view and charts, and which cell tables to write, so
        // that the shared strings know the ones the sheets saved as they are keep.
        std::vector<SheetPlan> plans;
        for (size_t i = 0; i < m_workbook.SheetCount(); ++i) {
            const bool isNew = i >= m_source.sheets.size();
            if (isNew) {
                AddSheetPart(m_workbook.SheetAt(i), sheets, i);
                workbookChanged = true;
            }
            workbookChanged = WriteSheetEntry(sheets, i) || workbookChanged;
            plans.push_back(PlanSheet(i, isNew));
            // The calculation chain lists the formula cells; a sheet written again for its
            // view or its drawing keeps them where they were.
            anyCellsChanged = plans.back().cellsChanged || anyCellsChanged;
        }
        std::vector<uint32_t> kept;
        bool anyCellTable = false;
        for (size_t i = 0; i < plans.size(); ++i) {
            anyCellTable = anyCellTable || plans[i].writeCells;
            if (!plans[i].writeCells) {
                const auto& used = m_source.sheets[i].sharedStringsUsed;
                kept.insert(kept.end(), used.begin(), used.end());
            }
        }
        std::sort(kept.begin(), kept.end());
        detail::SharedStringTable strings(m_source, kept);
        std::vector<detail::CellTablePlan> cellTables(plans.size());
        for (size_t i = 0; i < plans.size(); ++i) {
            if (plans[i].writeCells) {
                cellTables[i] =
                    detail::PlanCellTable(m_workbook.SheetAt(i), m_source.sheets[i], strings);
            }
        }
        Package::Streamed streamed;
        struct Written {
            size_t sheet;
            uint64_t version;
            uint64_t formulaValues;
        };
        std::vector<Written> written;
        for (size_t i = 0; i < plans.size(); ++i) {
            if (plans[i].writeCells) {
                // The part is written whole: its document does not hold the cells.
                detail::AssignSharedStrings(cellTables[i], m_source.sheets[i], strings);
                streamed.parts.push_back(detail::CellTablePart(m_package, m_workbook.SheetAt(i),
                                                               m_source.sheets[i],
                                                               std::move(cellTables[i])));
                written.push_back({i, plans[i].version, plans[i].formulaValues});
            }
        }
        // Until the archive holds the new cell tables, the sheets count as not written.
        streamed.built = [&source = m_source, written] {
            for (const Written& sheet : written) {
                source.sheets[sheet.sheet].contentVersion = sheet.version;
                source.sheets[sheet.sheet].formulaValues = sheet.formulaValues;
            }
        };
        if (m_workbook.ActiveSheetIndex() != m_source.activeSheet &&
            m_workbook.ActiveSheetIndex() < m_workbook.SheetCount()) {
            WriteActiveTab(root, sheets);
            m_source.activeSheet = m_workbook.ActiveSheetIndex();
            workbookChanged = true;
        }
        if (m_workbook.Calculation() != m_source.calculation) {
            WriteCalculationMode(root);
            workbookChanged = true;
        }
        if (m_workbook.HasKeptValues()) {
            workbookChanged = RequestFullCalculationOnLoad(root) || workbookChanged;
        }
        if (anyCellsChanged) {
            DropCalculationChain();
        }
        strings.WritePart(anyCellTable);
        if (workbookChanged) {
            m_package.MarkChanged(m_source.workbookPart);
        }
        return streamed;
    }

private:
    // Whether a sheet was renamed or added since the last read or write: formulas that
    // name sheets may read differently then.
    bool SheetNamesChanged() const {
        if (m_workbook.SheetCount() != m_source.sheets.size()) {
            return true;
        }
        for (size_t i = 0; i < m_source.sheets.size(); ++i) {
            if (m_workbook.SheetAt(i).Name() != m_source.sheets[i].name) {
                return true;
            }
        }
        return false;
    }

    pugi::xml_node SheetNode(pugi::xml_node sheets, const std::string& part) {
        const std::vector<Relationship> relationships =
            m_package.Relationships(m_source.workbookPart);
        const std::string nodeName = m_ns("sheet");
        for (pugi::xml_node node : sheets.children(nodeName.c_str())) {
            const std::string id = node.attribute((m_rPrefix + "id").c_str()).value();
            for (const Relationship& relationship : relationships) {
                if (relationship.id == id &&
                    Package::ResolveTarget(m_source.workbookPart, relationship.target) == part) {
                    return node;
                }
            }
        }
        return {};
    }

    // The sheet's name and visibility in its entry of the workbook part; returns whether
    // the entry changed.
    bool WriteSheetEntry(pugi::xml_node sheets, size_t index) {
        const engine::Sheet& sheet = m_workbook.SheetAt(index);
        SheetSource& sheetSource = m_source.sheets[index];
        pugi::xml_node sheetNode = SheetNode(sheets, sheetSource.part);
        if (!sheetNode) {
            return false;
        }
        bool changed = false;
        if (sheet.Name() != sheetSource.name) {
            sheetNode.attribute("name").set_value(sheet.Name().c_str());
            sheetSource.name = sheet.Name();
            changed = true;
        }
        if (sheet.Visible() != sheetSource.visible) {
            if (sheet.Visible()) {
                sheetNode.remove_attribute("state");
            } else {
                detail::AttributeOf(sheetNode, "state").set_value("hidden");
            }
            sheetSource.visible = sheet.Visible();
            changed = true;
        }
        return changed;
    }

    // What a save does with a sheet's part.
    struct SheetPlan {
        bool cellsChanged = false;
        bool writeCells = false;  // the part is written anew: its cells or its document changed
        uint64_t version = 0;
        uint64_t formulaValues = 0;
    };

    // Edits the sheet's view and its charts' parts, and says whether its cells changed.
    SheetPlan PlanSheet(size_t index, bool isNew) {
        engine::Sheet& sheet = m_workbook.SheetAt(index);
        SheetSource& sheetSource = m_source.sheets[index];
        const bool viewChanged = WriteView(sheet, sheetSource, index);
        const bool documentChanged =
            detail::WriteCharts(m_package, m_workbook, sheet, sheetSource, index, m_options) ||
            viewChanged;
        // Edits move the sheet's version; a calculation moves only its formulas' values.
        SheetPlan plan;
        plan.version = sheet.ContentVersion();
        plan.formulaValues = sheet.FormulaValuesDigest();
        plan.cellsChanged = isNew || plan.version != sheetSource.contentVersion ||
                            plan.formulaValues != sheetSource.formulaValues ||
                            (m_sheetNamesChanged && sheet.HasFormulasNamingSheets());
        plan.writeCells = plan.cellsChanged || documentChanged;
        return plan;
    }

    // The first window's active tab, which counts every sheet node, chart sheets too.
    void WriteActiveTab(pugi::xml_node root, pugi::xml_node sheets) {
        const pugi::xml_node active =
            SheetNode(sheets, m_source.sheets[m_workbook.ActiveSheetIndex()].part);
        if (!active) {
            return;
        }
        unsigned tab = 0;
        const std::string sheetName = m_ns("sheet");
        for (pugi::xml_node node = sheets.child(sheetName.c_str()); node && node != active;
             node = node.next_sibling(sheetName.c_str())) {
            ++tab;
        }
        pugi::xml_node bookViews =
            detail::ChildInOrder(root, m_ns, detail::kWorkbookOrder, "bookViews");
        const std::string viewName = m_ns("workbookView");
        pugi::xml_node view = bookViews.child(viewName.c_str());
        if (!view) {
            view = bookViews.append_child(viewName.c_str());
        }
        detail::AttributeOf(view, "activeTab").set_value(tab);
    }

    void WriteCalculationMode(pugi::xml_node root) {
        pugi::xml_node calcPr = detail::ChildInOrder(root, m_ns, detail::kWorkbookOrder, "calcPr");
        if (m_workbook.Calculation() == engine::CalculationMode::Manual) {
            detail::AttributeOf(calcPr, "calcMode").set_value("manual");
        } else {
            calcPr.remove_attribute("calcMode");
        }
        m_source.calculation = m_workbook.Calculation();
    }

    // Some formulas kept values the engine did not compute (engine/WorkbookModel.h), which may be
    // out of date: the spreadsheet programs are asked to recalculate everything on opening. Returns
    // whether the part changed. A file that asks so already is left as it is.
    bool RequestFullCalculationOnLoad(pugi::xml_node root) {
        pugi::xml_node calcPr = detail::ChildInOrder(root, m_ns, detail::kWorkbookOrder, "calcPr");
        const pugi::xml_attribute existing = calcPr.attribute("fullCalcOnLoad");
        if (existing && existing.as_bool()) {
            return false;
        }
        detail::AttributeOf(calcPr, "fullCalcOnLoad").set_value("1");
        return true;
    }

    // The active sheet's tab is the one selected (when the active sheet changed: the
    // others' are cleared, so no group of sheets is left selected by accident), and the
    // model's selection is the active pane's; the rest of the view stays. Returns whether
    // the sheet's document changed.
    bool WriteView(const engine::Sheet& sheet, SheetSource& sheetSource, size_t index) {
        const bool tabSelected = m_workbook.ActiveSheetIndex() != m_source.activeSheet
                                     ? index == m_workbook.ActiveSheetIndex()
                                     : sheetSource.tabSelected;
        const bool selectionChanged = !(sheet.Selection() == sheetSource.selection);
        if (tabSelected == sheetSource.tabSelected && !selectionChanged) {
            return false;
        }
        pugi::xml_document& document = m_package.Xml(sheetSource.part);
        pugi::xml_node root = document.first_child();
        const Names ns(detail::PrefixFor(root, names::kNsSpreadsheet, ""));
        pugi::xml_node view = detail::SheetViewToWrite(root, ns);
        if (tabSelected != sheetSource.tabSelected) {
            detail::WriteTabSelected(view, tabSelected);
            sheetSource.tabSelected = tabSelected;
        }
        if (selectionChanged) {
            detail::WriteActiveSelection(view, ns, sheet.Selection());
            sheetSource.selection = sheet.Selection();
        }
        return true;
    }

    // A worksheet part for a sheet the package does not have, with its entry in the
    // workbook part; its cells are written like any sheet's.
    void AddSheetPart(engine::Sheet& sheet, pugi::xml_node sheets, size_t index) {
        const std::string part = m_package.FreePartName("xl/worksheets/sheet", ".xml");
        std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" +
            std::string(names::kNsSpreadsheet) + "\" xmlns:r=\"" +
            std::string(names::kNsRelationships) + "\">";
        const auto layout = m_options.sheetLayouts.find(index);
        const SheetLayout* setup =
            layout != m_options.sheetLayouts.end() ? &layout->second : nullptr;
        if (setup != nullptr && setup->fitToPageWidth) {
            xml += "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>";
        }
        xml += std::string("<dimension ref=\"A1\"/><sheetViews><sheetView ") +
               (index == m_workbook.ActiveSheetIndex() ? "tabSelected=\"1\" " : "") +
               "workbookViewId=\"0\"";
        if (setup != nullptr && setup->frozenRows > 0) {
            const std::string below = "A" + std::to_string(setup->frozenRows + 1);
            xml += "><pane ySplit=\"" + std::to_string(setup->frozenRows) + "\" topLeftCell=\"" +
                   below + "\" activePane=\"bottomLeft\" state=\"frozen\"/></sheetView>";
        } else {
            xml += "/>";
        }
        xml += "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
        std::string columns;
        for (const auto& [key, width] : m_options.columnWidths) {
            if (key.first != index) {
                continue;
            }
            columns += "<col min=\"" + std::to_string(key.second) + "\" max=\"" +
                       std::to_string(key.second) + "\" width=\"" + common::ShortestText(width) +
                       "\" customWidth=\"1\"/>";
        }
        if (!columns.empty()) {
            xml += "<cols>" + columns + "</cols>";
        }
        xml +=
            "<sheetData/><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
            "header=\"0.3\" "
            "footer=\"0.3\"/>";
        if (setup != nullptr) {
            xml += "<pageSetup scale=\"" + std::to_string(setup->printScale) + "\" " +
                   (setup->fitToPageWidth ? "fitToWidth=\"1\" fitToHeight=\"0\" " : "") +
                   "pageOrder=\"" + (setup->printAcrossThenDown ? "overThenDown" : "downThenOver") +
                   "\" orientation=\"" + (setup->landscape ? "landscape" : "portrait") + "\"/>";
            if (!setup->columnBreaks.empty()) {
                const std::string count = std::to_string(setup->columnBreaks.size());
                xml += "<colBreaks count=\"" + count + "\" manualBreakCount=\"" + count + "\">";
                for (const int32_t column : setup->columnBreaks) {
                    // A break left of the 0-based column id, down the whole sheet.
                    xml += "<brk id=\"" + std::to_string(column - 1) +
                           "\" max=\"1048575\" man=\"1\"/>";
                }
                xml += "</colBreaks>";
            }
        }
        xml += "</worksheet>";
        m_package.WritePart(part, std::move(xml), names::kTypeWorksheet);
        const std::string id =
            m_package.AddRelationship(m_source.workbookPart, names::kRelWorksheet, part);
        unsigned sheetId = 1;
        const std::string nodeName = m_ns("sheet");
        for (pugi::xml_node node : sheets.children(nodeName.c_str())) {
            sheetId = std::max(sheetId, node.attribute("sheetId").as_uint() + 1);
        }
        pugi::xml_node node = sheets.append_child(m_ns("sheet").c_str());
        node.append_attribute("name").set_value(sheet.Name().c_str());
        node.append_attribute("sheetId").set_value(sheetId);
        if (!sheet.Visible()) {
            node.append_attribute("state").set_value("hidden");
        }
        node.append_attribute((m_rPrefix + "id").c_str()).set_value(id.c_str());
        SheetSource sheetSource;
        sheetSource.part = part;
        sheetSource.name = sheet.Name();
        sheetSource.visible = sheet.Visible();
        sheetSource.tabSelected = index == m_workbook.ActiveSheetIndex();
        m_source.sheets.push_back(std::move(sheetSource));
    }

    void DropCalculationChain() {
        for (const Relationship& relationship : m_package.Relationships(m_source.workbookPart)) {
            if (relationship.type != names::kRelCalcChain) {
                continue;
            }
            m_package.RemovePart(
                Package::ResolveTarget(m_source.workbookPart, relationship.target));
            m_package.RemoveRelationship(m_source.workbookPart, relationship.id);
        }
    }

    engine::Workbook& m_workbook;
    XlsxSource& m_source;
    Package& m_package;
    const WriteOptions& m_options;
    Names m_ns;
    std::string m_rPrefix;
    bool m_sheetNamesChanged = false;
};

XlsxSource& SourceOf(engine::Workbook& workbook) {
    auto* source = dynamic_cast<XlsxSource*>(workbook.Source().get());
    if (source == nullptr) {
        workbook.SetSource(detail::TemplateSource());
        source = static_cast<XlsxSource*>(workbook.Source().get());
    }
    return *source;
}

}  // namespace

std::unique_ptr<engine::Workbook> NewWorkbook() {
    auto workbook = std::make_unique<engine::Workbook>();
    workbook->AddSheet("Sheet1");
    return workbook;
}

std::vector<uint8_t> WriteWorkbookToBytes(engine::Workbook& workbook, const WriteOptions& options) {
    workbook.CalculateOutOfDate();
    XlsxSource& source = SourceOf(workbook);
    Package::Streamed cellTables = WorkbookWriter(workbook, source, options).Apply();
    return source.package.SaveToBytes(options.compressionLevel, std::move(cellTables));
}

void WriteWorkbook(engine::Workbook& workbook, const std::filesystem::path& path,
                   const WriteOptions& options) {
    workbook.CalculateOutOfDate();
    XlsxSource& source = SourceOf(workbook);
    Package::Streamed cellTables = WorkbookWriter(workbook, source, options).Apply();
    source.package.SaveAs(path, options.compressionLevel, std::move(cellTables));
}

}  // namespace stimresp::spreadsheet::xlsx
