#include "spreadsheet/xlsx/DrawingWriter.h"

#include <algorithm>

#include "spreadsheet/xlsx/ChartXml.h"
#include "spreadsheet/xlsx/OoxmlNames.h"
#include "spreadsheet/xlsx/XmlEditing.h"
#include "spreadsheet/xlsx/XmlNames.h"

namespace stimresp::spreadsheet::xlsx::detail {

namespace {

// The numbers of a sheet area as a chart caches them, read from the model's cells.
AreaValues ValuesOf(const engine::Workbook& workbook) {
    return [&workbook](const engine::SheetArea& area) {
        std::vector<std::optional<double>> points;
        const engine::Sheet* sheet = workbook.FindSheet(area.sheet);
        if (sheet == nullptr) {
            return points;
        }
        const int64_t count = static_cast<int64_t>(area.lastRow - area.firstRow + 1) *
                              (area.lastColumn - area.firstColumn + 1);
        points.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
        for (int32_t row = area.firstRow; row <= area.lastRow; ++row) {
            for (int32_t column = area.firstColumn; column <= area.lastColumn; ++column) {
                const engine::Value& value = sheet->CachedValue({row, column});
                points.push_back(value.IsNumber() ? std::optional<double>(value.AsNumber())
                                                  : std::nullopt);
            }
        }
        return points;
    };
}

// An empty drawing part for the sheet, referred to from its document.
void AddDrawing(Package& package, SheetSource& sheetSource) {
    const std::string part = package.FreePartName("xl/drawings/drawing", ".xml");
    package.WritePart(part,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\" "
                      "standalone=\"yes\"?>\n<xdr:wsDr xmlns:xdr=\"" +
                          std::string(names::kNsSpreadsheetDrawing) + "\" xmlns:a=\"" +
                          std::string(names::kNsDrawingMain) + "\"/>",
                      names::kTypeDrawing);
    const std::string id = package.AddRelationship(sheetSource.part, names::kRelDrawing, part);
    pugi::xml_document& sheetDocument = package.Xml(sheetSource.part);
    pugi::xml_node root = sheetDocument.first_child();
    const Names ns(PrefixFor(root, names::kNsSpreadsheet, ""));
    const std::string rPrefix = PrefixFor(root, names::kNsRelationships, "");
    if (rPrefix.empty()) {
        root.append_attribute("xmlns:r").set_value(std::string(names::kNsRelationships).c_str());
    }
    pugi::xml_node drawing = ChildInOrder(root, ns, kWorksheetOrder, "drawing");
    drawing.append_attribute(((rPrefix.empty() ? "r:" : rPrefix) + "id").c_str())
        .set_value(id.c_str());
    sheetSource.drawingPart = part;
}

// The drawing's frame for a chart: anchored to cells (column and row 0-based), the frame
// numbered after the ones before it, the chart by its relationship id.
std::string ChartFrameXml(int32_t fromColumn, int32_t fromRow, int32_t toColumn, int32_t toRow,
                          int frameNumber, const std::string& chartId) {
    return "<xdr:wsDr xmlns:xdr=\"" + std::string(names::kNsSpreadsheetDrawing) + "\" xmlns:a=\"" +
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
           std::to_string(frameNumber + 1) + "\" name=\"Chart " + std::to_string(frameNumber) +
           "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/>"
           "<a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData uri=\"" +
           std::string(names::kNsChart) + "\"><c:chart xmlns:c=\"" + std::string(names::kNsChart) +
           "\" xmlns:r=\"" + std::string(names::kNsRelationships) + "\" r:id=\"" + chartId +
           "\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></"
           "xdr:twoCellAnchor></xdr:wsDr>";
}

// A new chart part from the template with the chart's decoration, and its frame in the
// sheet's drawing.
void AddChart(Package& package, const engine::Workbook& workbook, const engine::Sheet& sheet,
              SheetSource& sheetSource, size_t sheetIndex, size_t chartIndex,
              const WriteOptions& options) {
    const engine::Chart& chart = sheet.Charts()[chartIndex];
    ChartDecoration decoration;
    if (auto found = options.decorations.find({sheetIndex, chartIndex});
        found != options.decorations.end()) {
        decoration = found->second;
    }
    const std::string part = package.FreePartName("xl/charts/chart", ".xml");
    package.WritePart(part, NewChartXml(chart, decoration, ValuesOf(workbook)), names::kTypeChart);
    const std::string id = package.AddRelationship(sheetSource.drawingPart, names::kRelChart, part);

    pugi::xml_document& drawing = package.Xml(sheetSource.drawingPart);
    pugi::xml_node root = drawing.first_child();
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
    const std::string xml = ChartFrameXml(fromColumn, fromRow, fromColumn + decoration.widthColumns,
                                          fromRow + decoration.heightRows, frames + 1, id);
    pugi::xml_document snippet;
    snippet.load_string(xml.c_str());
    root.append_copy(snippet.first_child().first_child());
    package.MarkChanged(sheetSource.drawingPart);

    sheetSource.chartParts.push_back(part);
    sheetSource.charts.push_back(chart);
    sheetSource.axisIds.emplace_back("500001", "500002");
}

}  // namespace

bool WriteCharts(Package& package, const engine::Workbook& workbook, const engine::Sheet& sheet,
                 SheetSource& sheetSource, size_t sheetIndex, const WriteOptions& options) {
    bool sheetDocumentChanged = false;
    const std::vector<engine::Chart>& charts = sheet.Charts();
    for (size_t j = 0; j < charts.size(); ++j) {
        if (j < sheetSource.chartParts.size()) {
            if (SameChart(charts[j], sheetSource.charts[j])) {
                continue;
            }
            pugi::xml_document& document = package.Xml(sheetSource.chartParts[j]);
            UpdateChart(document, charts[j], sheetSource.charts[j], sheetSource.axisIds[j],
                        ValuesOf(workbook));
            package.MarkChanged(sheetSource.chartParts[j]);
            sheetSource.charts[j] = charts[j];
            continue;
        }
        if (sheetSource.drawingPart.empty()) {
            AddDrawing(package, sheetSource);
            sheetDocumentChanged = true;
        }
        AddChart(package, workbook, sheet, sheetSource, sheetIndex, j, options);
    }
    return sheetDocumentChanged;
}

}  // namespace stimresp::spreadsheet::xlsx::detail
