#include <algorithm>
#include <bit>
#include <cstring>
#include <set>
#include <unordered_map>

#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/ChartXml.h"
#include "spreadsheet/xlsx/NumberFormatting.h"
#include "spreadsheet/xlsx/OoxmlNames.h"
#include "spreadsheet/xlsx/SheetViews.h"
#include "spreadsheet/xlsx/WorkbookFile.h"
#include "spreadsheet/xlsx/XlsxError.h"
#include "spreadsheet/xlsx/XlsxSource.h"
#include "spreadsheet/xlsx/XmlNames.h"
#include "spreadsheet/xlsx/XmlPart.h"
#include "spreadsheet/xlsx/XmlText.h"
#include "spreadsheet/xlsx/XstringEscapes.h"

namespace stimresp::spreadsheet::xlsx {

namespace {

using detail::Names;
using detail::SheetSource;
using detail::XlsxSource;
using engine::CellAddress;
using engine::Value;

constexpr std::string_view kSpliceMarker = "stimresp-cells";

// Children of a worksheet in schema order (the ones this layer may add).
constexpr std::string_view kWorksheetOrder[] = {"sheetPr",
                                                "dimension",
                                                "sheetViews",
                                                "sheetFormatPr",
                                                "cols",
                                                "sheetData",
                                                "sheetCalcPr",
                                                "sheetProtection",
                                                "protectedRanges",
                                                "scenarios",
                                                "autoFilter",
                                                "sortState",
                                                "dataConsolidate",
                                                "customSheetViews",
                                                "mergeCells",
                                                "phoneticPr",
                                                "conditionalFormatting",
                                                "dataValidations",
                                                "hyperlinks",
                                                "printOptions",
                                                "pageMargins",
                                                "pageSetup",
                                                "headerFooter",
                                                "rowBreaks",
                                                "colBreaks",
                                                "customProperties",
                                                "cellWatches",
                                                "ignoredErrors",
                                                "smartTags",
                                                "drawing",
                                                "legacyDrawing",
                                                "legacyDrawingHF",
                                                "drawingHF",
                                                "picture",
                                                "oleObjects",
                                                "controls",
                                                "webPublishItems",
                                                "tableParts",
                                                "extLst"};
// Children of a workbook in schema order, up to calcPr.
constexpr std::string_view kWorkbookOrder[] = {"fileVersion",    "fileSharing",
                                               "workbookPr",     "workbookProtection",
                                               "bookViews",      "sheets",
                                               "functionGroups", "externalReferences",
                                               "definedNames",   "calcPr",
                                               "oleSize",        "customWorkbookViews",
                                               "pivotCaches",    "smartTagPr",
                                               "smartTagTypes",  "webPublishing",
                                               "fileRecoveryPr", "webPublishObjects",
                                               "extLst"};

template <size_t N>
pugi::xml_node ChildInOrder(pugi::xml_node parent, const Names& ns,
                            const std::string_view (&order)[N], std::string_view local) {
    const std::string name = ns(local);
    if (pugi::xml_node existing = parent.child(name.c_str())) {
        return existing;
    }
    auto rank = [&](std::string_view l) {
        return static_cast<size_t>(std::find(std::begin(order), std::end(order), l) -
                                   std::begin(order));
    };
    const size_t mine = rank(local);
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && rank(ns.Local(child)) > mine) {
            return parent.insert_child_before(name.c_str(), child);
        }
    }
    return parent.append_child(name.c_str());
}

void AppendNumber(std::string& out, int64_t number) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, result.ptr);
}

void AppendColumnName(std::string& out, int32_t column) {
    char letters[4];
    int count = 0;
    for (; column > 0 && count < 4; column = (column - 1) / 26) {
        letters[count++] = static_cast<char>('A' + (column - 1) % 26);
    }
    while (count > 0) {
        out += letters[--count];
    }
}

void AppendCellReference(std::string& out, CellAddress cell) {
    AppendColumnName(out, cell.column);
    AppendNumber(out, cell.row);
}

std::string UnusedPartName(const Package& package, const std::string& stem,
                           const std::string& extension) {
    for (int n = 1;; ++n) {
        std::string name = stem + std::to_string(n) + extension;
        if (!package.HasPart(name)) {
            return name;
        }
    }
}

constexpr const char* kStylesTemplate =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"0.000E+00\"/></numFmts>"
    "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
    "borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"6\">"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
    "<xf numFmtId=\"1\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
    "applyAlignment=\"1\">"
    "<alignment horizontal=\"right\"/></xf></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

// The package of a workbook that has no file yet: workbook, styles and the relationships
// between them; sheets are added by the writer like any new sheet.
std::shared_ptr<XlsxSource> TemplateSource() {
    Package package = Package::Create();
    package.WritePart(
        "_rels/.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
            std::string(names::kRelOfficeDocument) +
            "\" Target=\"xl/workbook.xml\"/></Relationships>");
    package.WritePart("xl/workbook.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<workbook xmlns=\"" +
                          std::string(names::kNsSpreadsheet) + "\" xmlns:r=\"" +
                          std::string(names::kNsRelationships) +
                          "\"><bookViews><workbookView "
                          "activeTab=\"0\"/></bookViews><sheets/><calcPr/></workbook>",
                      names::kTypeWorkbook);
    package.WritePart("xl/styles.xml", kStylesTemplate, names::kTypeStyles);
    package.AddRelationship("xl/workbook.xml", names::kRelStyles, "xl/styles.xml");
    auto source = std::make_shared<XlsxSource>(std::move(package));
    source->workbookPart = "xl/workbook.xml";
    return source;
}

class WorkbookWriter {
public:
    WorkbookWriter(engine::Workbook& workbook, XlsxSource& source, const WriteOptions& options)
        : m_workbook(workbook), m_source(source), m_package(source.package), m_options(options) {}

    void Apply() {
        pugi::xml_document& workbookDocument = m_package.Xml(m_source.workbookPart);
        pugi::xml_node root = workbookDocument.first_child();
        m_ns = Names(detail::PrefixFor(root, names::kNsSpreadsheet, ""));
        m_rPrefix = detail::PrefixFor(root, names::kNsRelationships, "r:");
        bool workbookChanged = false;
        bool anyCellsChanged = false;
        pugi::xml_node sheets = ChildInOrder(root, m_ns, kWorkbookOrder, "sheets");

        for (size_t i = 0; i < m_workbook.SheetCount(); ++i) {
            engine::Sheet& sheet = m_workbook.SheetAt(i);
            bool isNew = false;
            if (i >= m_source.sheets.size()) {
                AddSheetPart(sheet, sheets, i);
                isNew = workbookChanged = true;
            }
            SheetSource& sheetSource = m_source.sheets[i];
            pugi::xml_node sheetNode = SheetNode(sheets, sheetSource.part);
            if (sheet.Name() != sheetSource.name && sheetNode) {
                sheetNode.attribute("name").set_value(sheet.Name().c_str());
                sheetSource.name = sheet.Name();
                workbookChanged = true;
            }
            if (sheet.Visible() != sheetSource.visible && sheetNode) {
                if (sheet.Visible()) {
                    sheetNode.remove_attribute("state");
                } else {
                    (sheetNode.attribute("state") ? sheetNode.attribute("state")
                                                  : sheetNode.append_attribute("state"))
                        .set_value("hidden");
                }
                sheetSource.visible = sheet.Visible();
                workbookChanged = true;
            }
            const bool viewChanged = WriteView(sheet, sheetSource, i);
            const bool sheetDomChanged = WriteCharts(sheet, sheetSource, i) || viewChanged;
            const uint64_t fingerprint = detail::SheetFingerprint(sheet);
            const bool cellsChanged = isNew || fingerprint != sheetSource.fingerprint;
            if (cellsChanged || sheetDomChanged) {
                WriteCells(sheet, sheetSource, i, isNew);
                sheetSource.fingerprint = fingerprint;
            }
            // The calculation chain lists the formula cells; a sheet written again for
            // its view or its drawing keeps them where they were.
            anyCellsChanged = anyCellsChanged || cellsChanged;
        }

        if (m_workbook.ActiveSheetIndex() != m_source.activeSheet &&
            m_workbook.ActiveSheetIndex() < m_workbook.SheetCount()) {
            WriteActiveTab(root, sheets);
            m_source.activeSheet = m_workbook.ActiveSheetIndex();
            workbookChanged = true;
        }
        if (m_workbook.Calculation() != m_source.calculation) {
            pugi::xml_node calcPr = ChildInOrder(root, m_ns, kWorkbookOrder, "calcPr");
            if (m_workbook.Calculation() == engine::CalculationMode::Manual) {
                (calcPr.attribute("calcMode") ? calcPr.attribute("calcMode")
                                              : calcPr.append_attribute("calcMode"))
                    .set_value("manual");
            } else {
                calcPr.remove_attribute("calcMode");
            }
            m_source.calculation = m_workbook.Calculation();
            workbookChanged = true;
        }
        if (anyCellsChanged) {
            DropCalculationChain();
        }
        WriteSharedStrings();
        if (workbookChanged) {
            m_package.MarkChanged(m_source.workbookPart);
        }
    }

private:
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
        pugi::xml_node bookViews = ChildInOrder(root, m_ns, kWorkbookOrder, "bookViews");
        const std::string viewName = m_ns("workbookView");
        pugi::xml_node view = bookViews.child(viewName.c_str());
        if (!view) {
            view = bookViews.append_child(viewName.c_str());
        }
        (view.attribute("activeTab") ? view.attribute("activeTab")
                                     : view.append_attribute("activeTab"))
            .set_value(tab);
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
        pugi::xml_node view = detail::FindSheetView(root, ns);
        if (!view) {
            pugi::xml_node views = ChildInOrder(root, ns, kWorksheetOrder, "sheetViews");
            view = views.append_child(ns("sheetView").c_str());
            view.append_attribute("workbookViewId").set_value(0);
        }
        if (tabSelected != sheetSource.tabSelected) {
            if (tabSelected) {
                (view.attribute("tabSelected")
                     ? view.attribute("tabSelected")
                     : view.insert_attribute_before("tabSelected", view.first_attribute()))
                    .set_value("1");
            } else {
                view.remove_attribute("tabSelected");
            }
            sheetSource.tabSelected = tabSelected;
        }
        if (selectionChanged) {
            pugi::xml_node selection = detail::FindActiveSelection(view, ns);
            if (!selection) {
                // After the pane and the other panes' selections, in schema order.
                pugi::xml_node before;
                for (pugi::xml_node child : view.children()) {
                    const std::string_view local = ns.Local(child);
                    if (local == "pivotSelection" || local == "extLst") {
                        before = child;
                        break;
                    }
                }
                const std::string name = ns("selection");
                selection = before ? view.insert_child_before(name.c_str(), before)
                                   : view.append_child(name.c_str());
                if (const std::string pane = detail::ActivePane(view, ns); pane != "topLeft") {
                    selection.append_attribute("pane").set_value(pane.c_str());
                }
            }
            const engine::RangeAddress& range = sheet.Selection();
            (selection.attribute("activeCell") ? selection.attribute("activeCell")
                                               : selection.append_attribute("activeCell"))
                .set_value(engine::FormatCellAddress(range.first).c_str());
            selection.remove_attribute("activeCellId");
            (selection.attribute("sqref") ? selection.attribute("sqref")
                                          : selection.append_attribute("sqref"))
                .set_value(engine::FormatRangeAddress(range).c_str());
            sheetSource.selection = range;
        }
        return true;
    }

    void AddSheetPart(engine::Sheet& sheet, pugi::xml_node sheets, size_t index) {
        const std::string part = UnusedPartName(m_package, "xl/worksheets/sheet", ".xml");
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
                       std::to_string(key.second) + "\" width=\"" + detail::ShortestText(width) +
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

    detail::AreaValues ValuesOf() {
        return [this](const engine::SheetArea& area) {
            std::vector<std::optional<double>> points;
            const engine::Sheet* sheet = m_workbook.FindSheet(area.sheet);
            if (sheet == nullptr) {
                return points;
            }
            const int64_t count = static_cast<int64_t>(area.lastRow - area.firstRow + 1) *
                                  (area.lastColumn - area.firstColumn + 1);
            points.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
            for (int32_t row = area.firstRow; row <= area.lastRow; ++row) {
                for (int32_t column = area.firstColumn; column <= area.lastColumn; ++column) {
                    const Value& value = sheet->CachedValue({row, column});
                    points.push_back(value.IsNumber() ? std::optional<double>(value.AsNumber())
                                                      : std::nullopt);
                }
            }
            return points;
        };
    }

    // Returns whether the sheet's own document changed (a drawing reference added).
    bool WriteCharts(engine::Sheet& sheet, SheetSource& sheetSource, size_t sheetIndex) {
        bool sheetDomChanged = false;
        const std::vector<engine::Chart>& charts = sheet.Charts();
        for (size_t j = 0; j < charts.size(); ++j) {
            if (j < sheetSource.chartParts.size()) {
                if (detail::SameChart(charts[j], sheetSource.charts[j])) {
                    continue;
                }
                pugi::xml_document& document = m_package.Xml(sheetSource.chartParts[j]);
                detail::UpdateChart(document, charts[j], sheetSource.charts[j],
                                    sheetSource.axisIds[j], ValuesOf());
                m_package.MarkChanged(sheetSource.chartParts[j]);
                sheetSource.charts[j] = charts[j];
                continue;
            }
            if (sheetSource.drawingPart.empty()) {
                AddDrawing(sheetSource);
                sheetDomChanged = true;
            }
            AddChart(sheet, sheetSource, sheetIndex, j);
        }
        return sheetDomChanged;
    }

    void AddDrawing(SheetSource& sheetSource) {
        const std::string part = UnusedPartName(m_package, "xl/drawings/drawing", ".xml");
        m_package.WritePart(part,
                            "<?xml version=\"1.0\" encoding=\"UTF-8\" "
                            "standalone=\"yes\"?>\n<xdr:wsDr xmlns:xdr=\"" +
                                std::string(names::kNsSpreadsheetDrawing) + "\" xmlns:a=\"" +
                                std::string(names::kNsDrawingMain) + "\"/>",
                            names::kTypeDrawing);
        const std::string id =
            m_package.AddRelationship(sheetSource.part, names::kRelDrawing, part);
        pugi::xml_document& sheetDocument = m_package.Xml(sheetSource.part);
        pugi::xml_node root = sheetDocument.first_child();
        const Names ns(detail::PrefixFor(root, names::kNsSpreadsheet, ""));
        const std::string rPrefix = detail::PrefixFor(root, names::kNsRelationships, "");
        if (rPrefix.empty()) {
            root.append_attribute("xmlns:r").set_value(
                std::string(names::kNsRelationships).c_str());
        }
        pugi::xml_node drawing = ChildInOrder(root, ns, kWorksheetOrder, "drawing");
        drawing.append_attribute(((rPrefix.empty() ? "r:" : rPrefix) + "id").c_str())
            .set_value(id.c_str());
        sheetSource.drawingPart = part;
    }

    void AddChart(engine::Sheet& sheet, SheetSource& sheetSource, size_t sheetIndex,
                  size_t chartIndex) {
        const engine::Chart& chart = sheet.Charts()[chartIndex];
        ChartDecoration decoration;
        if (auto found = m_options.decorations.find({sheetIndex, chartIndex});
            found != m_options.decorations.end()) {
            decoration = found->second;
        }
        const std::string part = UnusedPartName(m_package, "xl/charts/chart", ".xml");
        m_package.WritePart(part, detail::NewChartXml(chart, decoration, ValuesOf()),
                            names::kTypeChart);
        const std::string id =
            m_package.AddRelationship(sheetSource.drawingPart, names::kRelChart, part);

        pugi::xml_document& drawing = m_package.Xml(sheetSource.drawingPart);
        pugi::xml_node root = drawing.first_child();
        const Names xdr(detail::PrefixFor(root, names::kNsSpreadsheetDrawing, "xdr:"));
        int frames = 0;
        for (pugi::xml_node child : root.children()) {
            frames += child.type() == pugi::node_element ? 1 : 0;
        }
        // Default place: to the right of the used cells, one chart below the other.
        int32_t fromColumn = decoration.fromColumn;
        int32_t fromRow = decoration.fromRow;
        if (fromColumn < 0) {
            const auto used = sheet.UsedRange();
            fromColumn = used ? used->last.column + 1 : 1;
            fromRow = 1 + 20 * static_cast<int32_t>(chartIndex);
        }
        const int32_t toColumn = fromColumn + decoration.widthColumns;
        const int32_t toRow = fromRow + decoration.heightRows;
        const std::string number = std::to_string(frames + 2);
        std::string xml =
            "<xdr:wsDr xmlns:xdr=\"" + std::string(names::kNsSpreadsheetDrawing) + "\" xmlns:a=\"" +
            std::string(names::kNsDrawingMain) +
            "\"><xdr:twoCellAnchor editAs=\"oneCell\"><xdr:from><xdr:col>" +
            std::to_string(fromColumn) + "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" +
            std::to_string(fromRow) +
            "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>" +
            std::to_string(toColumn) + "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" +
            std::to_string(toRow) +
            "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame "
            "macro=\"\"><xdr:nvGraphicFramePr>"
            "<xdr:cNvPr id=\"" +
            number + "\" name=\"Chart " + std::to_string(frames + 1) +
            "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/>"
            "<a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData uri=\"" +
            std::string(names::kNsChart) + "\"><c:chart xmlns:c=\"" + std::string(names::kNsChart) +
            "\" xmlns:r=\"" + std::string(names::kNsRelationships) + "\" r:id=\"" + id +
            "\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></"
            "xdr:twoCellAnchor></xdr:wsDr>";
        pugi::xml_document snippet;
        snippet.load_string(xml.c_str());
        root.append_copy(snippet.first_child().first_child());
        m_package.MarkChanged(sheetSource.drawingPart);

        engine::Chart stored;
        detail::ReadChart(m_package.Xml(part), stored);
        sheetSource.chartParts.push_back(part);
        sheetSource.charts.push_back(chart);
        sheetSource.axisIds.emplace_back("500001", "500002");
    }

    uint32_t SharedStringIndex(const std::string& text) {
        if (auto found = m_source.stringIndex.find(text); found != m_source.stringIndex.end()) {
            return found->second;
        }
        const auto index = static_cast<uint32_t>(m_source.sharedStrings.size());
        m_source.sharedStrings.push_back(text);
        m_source.stringIndex.emplace(text, index);
        m_newStrings.push_back(index);
        return index;
    }

    void WriteCells(engine::Sheet& sheet, SheetSource& sheetSource, size_t sheetIndex, bool isNew) {
        (void)sheetIndex;
        (void)isNew;
        pugi::xml_document& document = m_package.Xml(sheetSource.part);
        pugi::xml_node root = document.first_child();
        const Names ns(detail::PrefixFor(root, names::kNsSpreadsheet, ""));
        pugi::xml_node sheetData = ChildInOrder(root, ns, kWorksheetOrder, "sheetData");

        // Row attributes (height, hidden, outline, row style) belong to the sheet's
        // formatting: kept for every row that had them.
        const std::map<int32_t, detail::RowAttributes>& rowAttributes = sheetSource.rowAttributes;
        const bool anySpans = std::any_of(rowAttributes.begin(), rowAttributes.end(),
                                          [](const auto& entry) { return entry.second.spans; });
        while (pugi::xml_node child = sheetData.first_child()) {
            sheetData.remove_child(child);
        }
        if (auto used = sheet.UsedRange()) {
            pugi::xml_node dimension = ChildInOrder(root, ns, kWorksheetOrder, "dimension");
            (dimension.attribute("ref") ? dimension.attribute("ref")
                                        : dimension.append_attribute("ref"))
                .set_value(engine::FormatRangeAddress(*used).c_str());
        }
        sheetData.append_attribute(std::string(kSpliceMarker).c_str()).set_value("1");
        std::string text = SerializeXmlPart(document);
        sheetData.remove_attribute(std::string(kSpliceMarker).c_str());

        // Shared formula groups: runs of consecutive rows in one column whose cells share
        // one parsed formula (a fill-down). Found in a first pass so that each master can
        // carry its group's range.
        struct Run {
            const void* id;
            int32_t firstRow;
            int32_t lastRow;
        };
        std::vector<Run> runs;
        std::vector<int32_t> formulaRun;              // per formula cell in visiting order
        std::unordered_map<int32_t, size_t> openRun;  // column -> index into runs
        // The first and last column of each row with cells, in order, when rows give
        // their spans.
        std::vector<std::pair<int32_t, int32_t>> rowSpans;
        int32_t spanRow = 0;
        sheet.ForEachCell([&](const engine::CellView& cell) {
            if (anySpans) {
                const CellAddress address = cell.Address();
                if (address.row != spanRow) {
                    rowSpans.emplace_back(address.column, address.column);
                    spanRow = address.row;
                } else {
                    rowSpans.back().second = address.column;
                }
            }
            if (!cell.HasFormula()) {
                return;
            }
            const CellAddress address = cell.Address();
            if (sheetSource.arrays.contains({address.row, address.column})) {
                formulaRun.push_back(-1);
                return;
            }
            const void* id = cell.SharedFormulaId();
            auto open = openRun.find(address.column);
            if (open != openRun.end() && runs[open->second].id == id &&
                runs[open->second].lastRow + 1 == address.row) {
                runs[open->second].lastRow = address.row;
                formulaRun.push_back(static_cast<int32_t>(open->second));
                return;
            }
            runs.push_back({id, address.row, address.row});
            openRun[address.column] = runs.size() - 1;
            formulaRun.push_back(static_cast<int32_t>(runs.size() - 1));
        });
        std::vector<std::string> followerText(runs.size());  // "<f t="shared" si="N"/>"
        int32_t nextShared = 0;

        std::string cells;
        cells.reserve(std::max<size_t>(1 << 16, formulaRun.size() * 64 + text.size()));
        cells += '<';
        cells += ns("sheetData");
        cells += '>';
        const std::string rowOpen = "<" + ns("row") + " r=\"";
        const std::string rowClose = "</" + ns("row") + ">";
        const std::string cOpen = "<" + ns("c") + " r=\"";
        const std::string cClose = "</" + ns("c") + ">";
        const std::string fOpen = "<" + ns("f");
        const std::string fClose = "</" + ns("f") + ">";
        const std::string vOpen = "<" + ns("v") + ">";
        const std::string vClose = "</" + ns("v") + ">";
        auto rowAttributesIt = rowAttributes.begin();
        int32_t currentRow = 0;
        size_t rowOrdinal = 0;  // of rows with cells, into rowSpans
        // A row that gave its spans gets them anew from the cells it now holds; a row
        // without cells has none to give.
        auto openRow = [&](int32_t row, bool empty) {
            cells += rowOpen;
            AppendNumber(cells, row);
            cells += '"';
            if (rowAttributesIt != rowAttributes.end() && rowAttributesIt->first == row) {
                if (rowAttributesIt->second.spans && !empty) {
                    cells += " spans=\"";
                    AppendNumber(cells, rowSpans[rowOrdinal].first);
                    cells += ':';
                    AppendNumber(cells, rowSpans[rowOrdinal].second);
                    cells += '"';
                }
                cells += rowAttributesIt->second.text;
                ++rowAttributesIt;
            }
            if (!empty) {
                ++rowOrdinal;
            }
            cells += empty ? "/>" : ">";
        };
        const auto& cellAttributes = sheetSource.cellAttributes;
        auto cellAttributesIt = cellAttributes.begin();
        uint64_t sharedStringReferences = 0;
        auto flushRowsBefore = [&](int32_t row) {
            while (rowAttributesIt != rowAttributes.end() && rowAttributesIt->first < row) {
                openRow(rowAttributesIt->first, true);
            }
        };
        size_t formulaOrdinal = 0;
        sheet.ForEachCell([&](const engine::CellView& cell) {
            const CellAddress address = cell.Address();
            if (address.row != currentRow) {
                if (currentRow != 0) {
                    cells += rowClose;
                }
                flushRowsBefore(address.row);
                openRow(address.row, false);
                currentRow = address.row;
            }
            cells += cOpen;
            AppendCellReference(cells, address);
            cells += '"';
            if (const uint32_t style = cell.Style(); style != 0) {
                cells += " s=\"";
                AppendNumber(cells, style);
                cells += '"';
            }
            const Value& value = cell.CachedValue();
            const bool formula = cell.HasFormula();
            while (cellAttributesIt != cellAttributes.end() &&
                   cellAttributesIt->first < std::pair(address.row, address.column)) {
                ++cellAttributesIt;
            }
            if (cellAttributesIt != cellAttributes.end() &&
                cellAttributesIt->first == std::pair(address.row, address.column)) {
                const detail::CellAttributes& attributes = cellAttributesIt->second;
                cells += attributes.kept;
                if (formula) {
                    cells += attributes.cellMetadata;
                }
                if (value.Kind() == attributes.kind) {
                    cells += attributes.valueMetadata;
                }
            }
            switch (value.Kind()) {
                case engine::ValueKind::Text:
                    if (formula) {
                        cells += " t=\"str\"";
                    } else {
                        cells += " t=\"s\"";
                        ++sharedStringReferences;
                    }
                    break;
                case engine::ValueKind::Boolean:
                    cells += " t=\"b\"";
                    break;
                case engine::ValueKind::Error:
                    cells += " t=\"e\"";
                    break;
                default:
                    break;
            }
            if (!formula && value.IsEmpty()) {
                cells += "/>";
                return;
            }
            cells += '>';
            if (formula) {
                const int32_t run = formulaRun[formulaOrdinal++];
                if (run < 0) {
                    const detail::ArrayFormula& array =
                        sheetSource.arrays.at({address.row, address.column});
                    const std::string current = cell.FormulaText();
                    if (current.size() > 1 && current.substr(1) == array.text) {
                        cells += fOpen;
                        cells += " t=\"array\" ref=\"";
                        AppendXmlEscaped(cells, array.ref, true);
                        cells += "\">";
                    } else {
                        cells += fOpen;
                        cells += '>';
                    }
                    AppendXmlEscaped(cells,
                                     std::string_view(current).substr(current.empty() ? 0 : 1));
                    cells += fClose;
                } else if (runs[static_cast<size_t>(run)].firstRow ==
                           runs[static_cast<size_t>(run)].lastRow) {
                    const std::string current = cell.FormulaText();
                    cells += fOpen;
                    cells += '>';
                    AppendXmlEscaped(cells,
                                     std::string_view(current).substr(current.empty() ? 0 : 1));
                    cells += fClose;
                } else if (address.row == runs[static_cast<size_t>(run)].firstRow) {
                    const Run& group = runs[static_cast<size_t>(run)];
                    const int32_t si = nextShared++;
                    std::string& follower = followerText[static_cast<size_t>(run)];
                    follower = fOpen;
                    follower += " t=\"shared\" si=\"";
                    AppendNumber(follower, si);
                    follower += "\"/>";
                    const std::string current = cell.FormulaText();
                    cells += fOpen;
                    cells += " t=\"shared\" ref=\"";
                    AppendCellReference(cells, {group.firstRow, address.column});
                    cells += ':';
                    AppendCellReference(cells, {group.lastRow, address.column});
                    cells += "\" si=\"";
                    AppendNumber(cells, si);
                    cells += "\">";
                    AppendXmlEscaped(cells,
                                     std::string_view(current).substr(current.empty() ? 0 : 1));
                    cells += fClose;
                } else {
                    cells += followerText[static_cast<size_t>(run)];
                }
            }
            switch (value.Kind()) {
                case engine::ValueKind::Number:
                    cells += vOpen;
                    detail::AppendShortest(cells, value.AsNumber());
                    cells += vClose;
                    break;
                case engine::ValueKind::Text:
                    cells += vOpen;
                    if (formula && detail::NeedsXstringEscapes(value.AsText())) {
                        std::string escaped;
                        detail::AppendXstring(escaped, value.AsText());
                        AppendXmlEscaped(cells, escaped);
                    } else if (formula) {
                        AppendXmlEscaped(cells, value.AsText());
                    } else {
                        AppendNumber(cells, SharedStringIndex(value.AsText()));
                    }
                    cells += vClose;
                    break;
                case engine::ValueKind::Boolean:
                    cells += vOpen;
                    cells += value.AsBoolean() ? '1' : '0';
                    cells += vClose;
                    break;
                case engine::ValueKind::Error:
                    cells += vOpen;
                    cells += engine::ErrorText(value.AsError());
                    cells += vClose;
                    break;
                case engine::ValueKind::Empty:
                    break;
            }
            cells += cClose;
        });
        if (currentRow != 0) {
            cells += rowClose;
        }
        flushRowsBefore(engine::kMaxRows + 1);
        cells += "</";
        cells += ns("sheetData");
        cells += '>';

        const std::string marker =
            "<" + ns("sheetData") + " " + std::string(kSpliceMarker) + "=\"1\"";
        const size_t at = text.find(marker);
        const size_t end = at == std::string::npos ? at : text.find('>', at);
        if (end == std::string::npos) {
            throw XlsxError(m_package.File(), "cannot write the cells of sheet " + sheet.Name());
        }
        text.replace(at, end + 1 - at, cells);
        m_package.WritePart(sheetSource.part, std::move(text));
        sheetSource.sharedStringReferences = sharedStringReferences;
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

    // New texts are appended; count (the cells that refer to an item) and uniqueCount (the
    // items) are kept right when given, and given for a part this layer makes.
    void WriteSharedStrings() {
        uint64_t references = 0;
        for (const SheetSource& sheetSource : m_source.sheets) {
            references += sheetSource.sharedStringReferences;
        }
        const bool referencesChanged = references != m_source.sharedStringReferences;
        m_source.sharedStringReferences = references;
        if (m_newStrings.empty() && (!referencesChanged || m_source.sharedStringsPart.empty())) {
            return;
        }
        if (m_source.sharedStringsPart.empty()) {
            const std::string part = "xl/sharedStrings.xml";
            m_package.WritePart(
                part,
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"" +
                    std::string(names::kNsSpreadsheet) + "\" count=\"0\" uniqueCount=\"0\"/>",
                names::kTypeSharedStrings);
            m_package.AddRelationship(m_source.workbookPart, names::kRelSharedStrings, part);
            m_source.sharedStringsPart = part;
        }
        pugi::xml_document& document = m_package.Xml(m_source.sharedStringsPart);
        pugi::xml_node root = document.first_child();
        const Names ns(detail::PrefixFor(root, names::kNsSpreadsheet, ""));
        for (const uint32_t index : m_newStrings) {
            const std::string& text = m_source.sharedStrings[index];
            pugi::xml_node t = root.append_child(ns("si").c_str()).append_child(ns("t").c_str());
            if (!text.empty() && (text.front() == ' ' || text.back() == ' ' ||
                                  text.find('\n') != std::string::npos)) {
                t.append_attribute("xml:space").set_value("preserve");
            }
            if (detail::NeedsXstringEscapes(text)) {
                std::string escaped;
                detail::AppendXstring(escaped, text);
                t.text().set(escaped.c_str());
            } else {
                t.text().set(text.c_str());
            }
        }
        if (pugi::xml_attribute count = root.attribute("count")) {
            count.set_value(static_cast<unsigned long long>(references));
        }
        (root.attribute("uniqueCount") ? root.attribute("uniqueCount")
                                       : root.append_attribute("uniqueCount"))
            .set_value(static_cast<unsigned long long>(m_source.sharedStrings.size()));
        m_package.MarkChanged(m_source.sharedStringsPart);
        m_newStrings.clear();
    }

    engine::Workbook& m_workbook;
    XlsxSource& m_source;
    Package& m_package;
    const WriteOptions& m_options;
    Names m_ns;
    std::string m_rPrefix;
    std::vector<uint32_t> m_newStrings;
};

XlsxSource& SourceOf(engine::Workbook& workbook) {
    auto* source = dynamic_cast<XlsxSource*>(workbook.Source().get());
    if (source == nullptr) {
        workbook.SetSource(TemplateSource());
        source = static_cast<XlsxSource*>(workbook.Source().get());
    }
    return *source;
}

}  // namespace

namespace detail {

uint64_t SheetFingerprint(const engine::Sheet& sheet) {
    uint64_t hash = 14695981039346656037ull;
    auto word = [&hash](uint64_t value) {
        hash = (hash ^ value) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 29;
    };
    auto bytes = [&word](std::string_view text) {
        word(text.size());
        size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            uint64_t chunk;
            std::memcpy(&chunk, text.data() + i, 8);
            word(chunk);
        }
        uint64_t rest = 0;
        std::memcpy(&rest, text.data() + i, text.size() - i);
        word(rest);
    };
    std::unordered_map<const void*, CellAddress> firstUse;
    sheet.ForEachCell([&](const engine::CellView& cell) {
        const CellAddress address = cell.Address();
        const Value& value = cell.CachedValue();
        word((static_cast<uint64_t>(address.row) << 24 | static_cast<uint64_t>(address.column))
                 << 4 |
             static_cast<uint64_t>(value.Kind()));
        word(cell.Style());
        switch (value.Kind()) {
            case engine::ValueKind::Number:
                word(std::bit_cast<uint64_t>(value.AsNumber()));
                break;
            case engine::ValueKind::Text:
                bytes(value.AsText());
                break;
            case engine::ValueKind::Boolean:
                word(value.AsBoolean() ? 1 : 0);
                break;
            case engine::ValueKind::Error:
                word(static_cast<uint64_t>(value.AsError()));
                break;
            case engine::ValueKind::Empty:
                break;
        }
        if (!cell.HasFormula()) {
            return;
        }
        // A shared tree is rendered once, where it is first used; the other cells of the
        // group add that cell's address, which fixes their text as well.
        const void* id = cell.SharedFormulaId();
        auto it = firstUse.find(id);
        if (it == firstUse.end()) {
            firstUse.emplace(id, address);
            bytes(cell.FormulaText());
        } else {
            word(static_cast<uint64_t>(it->second.row) << 24 |
                 static_cast<uint64_t>(it->second.column));
        }
    });
    return hash;
}

}  // namespace detail

std::unique_ptr<engine::Workbook> NewWorkbook() {
    auto workbook = std::make_unique<engine::Workbook>();
    workbook->AddSheet("Sheet1");
    return workbook;
}

std::vector<uint8_t> WriteWorkbookToBytes(engine::Workbook& workbook, const WriteOptions& options) {
    workbook.CalculateOutOfDate();
    XlsxSource& source = SourceOf(workbook);
    WorkbookWriter(workbook, source, options).Apply();
    return source.package.SaveToBytes(options.compressionLevel);
}

void WriteWorkbook(engine::Workbook& workbook, const std::filesystem::path& path,
                   const WriteOptions& options) {
    workbook.CalculateOutOfDate();
    XlsxSource& source = SourceOf(workbook);
    WorkbookWriter(workbook, source, options).Apply();
    source.package.SaveAs(path, options.compressionLevel);
}

}  // namespace stimresp::spreadsheet::xlsx
