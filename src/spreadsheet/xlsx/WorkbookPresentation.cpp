#include "spreadsheet/xlsx/WorkbookPresentation.h"

#include <pugixml.hpp>

#include <charconv>
#include <string_view>

#include "spreadsheet/xlsx/OoxmlNames.h"
#include "spreadsheet/xlsx/WorkbookFile.h"
#include "spreadsheet/xlsx/XlsxError.h"
#include "spreadsheet/xlsx/XlsxSource.h"
#include "spreadsheet/xlsx/XmlNames.h"
#include "spreadsheet/xlsx/XmlPart.h"

namespace stimresp::spreadsheet::xlsx {

namespace {

struct BuiltIn {
    uint32_t id;
    const char* code;
};

// ECMA-376 Part 1, 18.8.30: the formats every reader knows by id.
constexpr BuiltIn kBuiltInFormats[] = {
    {0, "General"},
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?\?/??"},
    {14, "mm-dd-yy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "m/d/yy h:mm"},
    {37, "#,##0 ;(#,##0)"},
    {38, "#,##0 ;[Red](#,##0)"},
    {39, "#,##0.00;(#,##0.00)"},
    {40, "#,##0.00;[Red](#,##0.00)"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mmss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
};

const CellStyle kDefaultStyle;

bool Flag(pugi::xml_node node) {
    return node && node.attribute("val").as_bool(true);
}

HorizontalAlignment AlignmentOf(std::string_view text) {
    if (text == "left") {
        return HorizontalAlignment::Left;
    }
    if (text == "right") {
        return HorizontalAlignment::Right;
    }
    if (text == "center" || text == "centerContinuous") {
        return HorizontalAlignment::Center;
    }
    return HorizontalAlignment::General;
}

// Parses a part of the package, or leaves document empty when it is missing or broken.
bool ReadXml(const Package& package, const std::string& part, pugi::xml_document& document) {
    if (part.empty() || !package.HasPart(part)) {
        return false;
    }
    try {
        ParseXmlPart(document, package.ReadPart(part), package.Limits().maxXmlDepth, package.File(),
                     part);
    } catch (const XlsxError&) {
        return false;
    }
    return document.first_child();
}

std::vector<CellStyle> TemplateStyles() {
    std::vector<CellStyle> styles(6);
    styles[kStyleHeading].bold = true;
    styles[kStyleInteger].numberFormat = "0";
    styles[kStyleFixed].numberFormat = "0.000";
    styles[kStyleScientific].numberFormat = "0.000E+00";
    styles[kStyleLabel].bold = true;
    styles[kStyleLabel].alignment = HorizontalAlignment::Right;
    return styles;
}

std::vector<CellStyle> ReadStyles(const detail::XlsxSource& source) {
    const Package& package = source.package;
    std::string part;
    for (const Relationship& relationship : package.Relationships(source.workbookPart)) {
        if (relationship.type == names::kRelStyles) {
            part = Package::ResolveTarget(source.workbookPart, relationship.target);
        }
    }
    pugi::xml_document document;
    if (!ReadXml(package, part, document)) {
        return {};
    }
    const pugi::xml_node root = document.first_child();
    const detail::Names ns(detail::PrefixFor(root, names::kNsSpreadsheet, ""));

    std::vector<std::pair<uint32_t, std::string>> custom;
    const std::string numFmtName = ns("numFmt");
    for (pugi::xml_node format : root.child(ns("numFmts").c_str()).children(numFmtName.c_str())) {
        custom.emplace_back(format.attribute("numFmtId").as_uint(),
                            format.attribute("formatCode").value());
    }
    auto formatCode = [&](uint32_t id) -> std::string {
        for (const auto& [customId, code] : custom) {
            if (customId == id) {
                return code;
            }
        }
        return BuiltInNumberFormat(id).value_or("General");
    };

    struct Font {
        bool bold = false;
        bool italic = false;
    };
    std::vector<Font> fonts;
    const std::string fontName = ns("font");
    for (pugi::xml_node font : root.child(ns("fonts").c_str()).children(fontName.c_str())) {
        fonts.push_back({Flag(font.child(ns("b").c_str())), Flag(font.child(ns("i").c_str()))});
    }

    std::vector<CellStyle> styles;
    const std::string xfName = ns("xf");
    for (pugi::xml_node xf : root.child(ns("cellXfs").c_str()).children(xfName.c_str())) {
        CellStyle style;
        style.numberFormat = formatCode(xf.attribute("numFmtId").as_uint(0));
        const size_t font = xf.attribute("fontId").as_uint(0);
        if (font < fonts.size()) {
            style.bold = fonts[font].bold;
            style.italic = fonts[font].italic;
        }
        style.alignment =
            AlignmentOf(xf.child(ns("alignment").c_str()).attribute("horizontal").value());
        styles.push_back(std::move(style));
    }
    return styles;
}

pugi::xml_node AxisElement(pugi::xml_node plotArea, const detail::Names& c, const std::string& id) {
    if (id.empty()) {
        return {};
    }
    for (pugi::xml_node child : plotArea.children()) {
        const std::string_view local = c.Local(child);
        if ((local == "valAx" || local == "catAx" || local == "dateAx" || local == "serAx") &&
            child.child(c("axId").c_str()).attribute("val").value() == id) {
            return child;
        }
    }
    return {};
}

AxisPresentation ReadAxis(pugi::xml_node axis, const detail::Names& c, const detail::Names& a) {
    AxisPresentation presentation;
    if (!axis) {
        return presentation;
    }
    CollectText(axis.child(c("title").c_str()), a, presentation.title);
    const pugi::xml_attribute format = axis.child(c("numFmt").c_str()).attribute("formatCode");
    if (format && *format.value() != '\0') {
        presentation.numberFormat = format.value();
    }
    presentation.majorGridlines = static_cast<bool>(axis.child(c("majorGridlines").c_str()));
    presentation.deleted = Flag(axis.child(c("delete").c_str()));
    return presentation;
}

std::optional<uint32_t> HexColour(std::string_view text) {
    uint32_t colour = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), colour, 16);
    if (error != std::errc() || end != text.data() + text.size() || text.size() != 6) {
        return std::nullopt;
    }
    return colour;
}

SeriesPresentation ReadSeries(pugi::xml_node series, const detail::Names& c,
                              const detail::Names& a) {
    SeriesPresentation presentation;
    const pugi::xml_node line = series.child(c("spPr").c_str()).child(a("ln").c_str());
    if (line.child(a("noFill").c_str())) {
        presentation.line = false;
    }
    presentation.lineColour = HexColour(
        line.child(a("solidFill").c_str()).child(a("srgbClr").c_str()).attribute("val").value());
    // Widths are in EMU: 12700 to the point.
    presentation.lineWidthPoints = line.attribute("w").as_double(0.0) / 12700.0;
    const pugi::xml_node symbol = series.child(c("marker").c_str()).child(c("symbol").c_str());
    if (symbol && std::string_view(symbol.attribute("val").value()) == "none") {
        presentation.markers = false;
    }
    return presentation;
}

LegendPosition LegendOf(pugi::xml_node legend, const detail::Names& c) {
    if (!legend) {
        return LegendPosition::None;
    }
    const std::string_view position = legend.child(c("legendPos").c_str()).attribute("val").value();
    if (position == "t") {
        return LegendPosition::Top;
    }
    if (position == "l") {
        return LegendPosition::Left;
    }
    if (position == "r" || position == "tr") {
        return LegendPosition::Right;
    }
    return LegendPosition::Bottom;
}

ChartPresentation ReadChart(const Package& package, const std::string& part,
                            const std::pair<std::string, std::string>& axisIds) {
    ChartPresentation presentation;
    pugi::xml_document document;
    if (!ReadXml(package, part, document)) {
        return presentation;
    }
    const pugi::xml_node root = document.first_child();
    const detail::Names c(detail::PrefixFor(root, names::kNsChart, "c:"));
    const detail::Names a(detail::PrefixFor(root, names::kNsDrawingMain, "a:"));
    const pugi::xml_node chart = root.child(c("chart").c_str());
    const pugi::xml_node plotArea = chart.child(c("plotArea").c_str());
    presentation.categoryAxis = ReadAxis(AxisElement(plotArea, c, axisIds.first), c, a);
    presentation.valueAxis = ReadAxis(AxisElement(plotArea, c, axisIds.second), c, a);
    for (pugi::xml_node plot : plotArea.children()) {
        const std::string_view local = c.Local(plot);
        if (local != "scatterChart" && local != "lineChart") {
            continue;
        }
        const std::string serName = c("ser");
        for (pugi::xml_node series : plot.children(serName.c_str())) {
            presentation.series.push_back(ReadSeries(series, c, a));
        }
        break;
    }
    presentation.legend = LegendOf(chart.child(c("legend").c_str()), c);
    return presentation;
}

}  // namespace

std::optional<std::string> BuiltInNumberFormat(uint32_t id) {
    for (const BuiltIn& format : kBuiltInFormats) {
        if (format.id == id) {
            return format.code;
        }
    }
    return std::nullopt;
}

WorkbookPresentation WorkbookPresentation::Read(const engine::Workbook& workbook) {
    WorkbookPresentation presentation;
    const auto* source = dynamic_cast<const detail::XlsxSource*>(workbook.Source().get());
    if (source == nullptr) {
        presentation.m_styles = TemplateStyles();
        return presentation;
    }
    presentation.m_styles = ReadStyles(*source);
    for (const detail::SheetSource& sheet : source->sheets) {
        std::vector<ChartPresentation> charts;
        for (size_t i = 0; i < sheet.chartParts.size(); ++i) {
            const auto ids =
                i < sheet.axisIds.size() ? sheet.axisIds[i] : std::pair<std::string, std::string>{};
            charts.push_back(ReadChart(source->package, sheet.chartParts[i], ids));
        }
        presentation.m_charts.push_back(std::move(charts));
    }
    return presentation;
}

const CellStyle& WorkbookPresentation::Style(uint32_t index) const {
    return index < m_styles.size() ? m_styles[index] : kDefaultStyle;
}

const ChartPresentation* WorkbookPresentation::Chart(size_t sheet, size_t chart) const {
    if (sheet >= m_charts.size() || chart >= m_charts[sheet].size()) {
        return nullptr;
    }
    return &m_charts[sheet][chart];
}

}  // namespace stimresp::spreadsheet::xlsx
