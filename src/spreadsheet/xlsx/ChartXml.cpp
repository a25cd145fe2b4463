#include "spreadsheet/xlsx/ChartXml.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/NumberText.h"
#include "spreadsheet/engine/CellAddress.h"
#include "spreadsheet/engine/ReferenceText.h"
#include "spreadsheet/xlsx/OoxmlNames.h"
#include "spreadsheet/xlsx/XmlEditing.h"
#include "spreadsheet/xlsx/XmlNames.h"
#include "spreadsheet/xlsx/XmlPart.h"
#include "spreadsheet/xlsx/XmlText.h"

namespace stimresp::spreadsheet::xlsx::detail {

namespace {

using engine::Axis;
using engine::Chart;
using engine::ChartKind;
using engine::ChartSeries;
using engine::SheetArea;

// Children of the axis elements (valAx, catAx, dateAx) in the order the schema fixes;
// each element type uses a subsequence of it.
constexpr std::array<std::string_view, 30> kAxisOrder = {
    "axId",           "scaling",      "delete",        "axPos",         "majorGridlines",
    "minorGridlines", "title",        "numFmt",        "majorTickMark", "minorTickMark",
    "tickLblPos",     "spPr",         "txPr",          "crossAx",       "crosses",
    "crossesAt",      "crossBetween", "auto",          "lblAlgn",       "lblOffset",
    "baseTimeUnit",   "majorUnit",    "majorTimeUnit", "minorUnit",     "minorTimeUnit",
    "tickLblSkip",    "tickMarkSkip", "noMultiLvlLbl", "dispUnits",     "extLst"};
constexpr std::array<std::string_view, 5> kScalingOrder = {"logBase", "orientation", "max", "min",
                                                           "extLst"};
// Children of a series (scatter and line together).
constexpr std::array<std::string_view, 15> kSeriesOrder = {
    "idx",     "order", "tx",  "spPr", "marker", "dPt",    "dLbls", "trendline",
    "errBars", "cat",   "val", "xVal", "yVal",   "smooth", "extLst"};

void RemoveChildren(pugi::xml_node parent, const std::string& name) {
    while (pugi::xml_node child = parent.child(name.c_str())) {
        parent.remove_child(child);
    }
}

void SetVal(pugi::xml_node node, const std::string& value) {
    AttributeOf(node, "val").set_value(value.c_str());
}

std::string ValOf(pugi::xml_node node) {
    return node.attribute("val").value();
}

pugi::xml_node FirstPlot(pugi::xml_node plotArea, const Names& c, ChartKind& kind) {
    for (pugi::xml_node child : plotArea.children()) {
        const std::string_view local = c.Local(child);
        if (local == "scatterChart") {
            kind = ChartKind::Scatter;
            return child;
        }
        if (local == "lineChart") {
            kind = ChartKind::Line;
            return child;
        }
    }
    return {};
}

pugi::xml_node AxisElement(pugi::xml_node plotArea, const Names& c, const std::string& id) {
    if (id.empty()) {
        return {};
    }
    for (pugi::xml_node child : plotArea.children()) {
        const std::string_view local = c.Local(child);
        if ((local == "valAx" || local == "catAx" || local == "dateAx" || local == "serAx") &&
            ValOf(child.child(c("axId").c_str())) == id) {
            return child;
        }
    }
    return {};
}

std::vector<double> ReadCache(pugi::xml_node cache, const Names& c) {
    std::vector<double> points;
    if (!cache) {
        return points;
    }
    const size_t count =
        std::min<size_t>(cache.child(c("ptCount").c_str()).attribute("val").as_uint(0),
                         static_cast<size_t>(engine::kMaxRows));
    points.assign(count, std::nan(""));
    const std::string ptName = c("pt");
    for (pugi::xml_node pt : cache.children(ptName.c_str())) {
        const size_t index = pt.attribute("idx").as_uint(0);
        if (index < count) {
            points[index] = std::strtod(pt.child(c("v").c_str()).child_value(), nullptr);
        }
    }
    return points;
}

void ReadDataSource(pugi::xml_node node, const Names& c, std::optional<SheetArea>& area,
                    std::vector<double>& cache) {
    pugi::xml_node reference = node.child(c("numRef").c_str());
    if (!reference) {
        reference = node.child(c("strRef").c_str());
    }
    if (!reference) {
        return;
    }
    area = ParseSeriesReference(reference.child(c("f").c_str()).child_value());
    cache = ReadCache(reference.child(c("numCache").c_str()), c);
}

template <typename Setter>
void Try(Setter setter) {
    try {
        setter();
    } catch (const engine::AxisError&) {
        // A setting the model refuses (a log axis with a non-positive limit, inverted
        // limits) is left automatic in the model; the part keeps it as written.
    }
}

void ReadAxis(pugi::xml_node element, const Names& c, Axis& axis) {
    const pugi::xml_node scaling = element.child(c("scaling").c_str());
    if (pugi::xml_node logBase = scaling.child(c("logBase").c_str())) {
        Try([&] { axis.SetLogBase(logBase.attribute("val").as_double(10.0)); });
        Try([&] { axis.SetScaleType(engine::kScaleLogarithmic); });
    }
    axis.SetReversePlotOrder(ValOf(scaling.child(c("orientation").c_str())) == "maxMin");
    if (pugi::xml_node min = scaling.child(c("min").c_str())) {
        Try([&] { axis.SetMinimumScale(min.attribute("val").as_double()); });
    }
    if (pugi::xml_node max = scaling.child(c("max").c_str())) {
        Try([&] { axis.SetMaximumScale(max.attribute("val").as_double()); });
    }
    if (pugi::xml_node major = element.child(c("majorUnit").c_str())) {
        Try([&] { axis.SetMajorUnit(major.attribute("val").as_double()); });
    }
    if (pugi::xml_node minor = element.child(c("minorUnit").c_str())) {
        Try([&] { axis.SetMinorUnit(minor.attribute("val").as_double()); });
    }
}

// The crossing written in element describes where that axis crosses the other one,
// which the model keeps as the other axis's Crosses / CrossesAt.
void ReadCrossing(pugi::xml_node element, const Names& c, Axis& crossedAxis) {
    if (pugi::xml_node at = element.child(c("crossesAt").c_str())) {
        Try([&] { crossedAxis.SetCrossesAt(at.attribute("val").as_double()); });
        return;
    }
    const std::string crosses = ValOf(element.child(c("crosses").c_str()));
    if (crosses == "min") {
        crossedAxis.SetCrosses(engine::kAxisCrossesMinimum);
    } else if (crosses == "max") {
        crossedAxis.SetCrosses(engine::kAxisCrossesMaximum);
    } else {
        crossedAxis.SetCrosses(engine::kAxisCrossesAutomatic);
    }
}

// Series longer than this are written without their cached points: every spreadsheet
// program draws them from the cells (the cache only serves readers that do not compute),
// and 16384 cached points would add as much to the file as the cells themselves.
constexpr int64_t kMaxCachedPoints = 4096;

bool SameArea(const std::optional<SheetArea>& a, const std::optional<SheetArea>& b) {
    return a == b;
}

void WriteDataSource(pugi::xml_node series, const Names& c, std::string_view local,
                     const std::optional<SheetArea>& area, const AreaValues& values) {
    const std::string name = c(local);
    if (!area) {
        RemoveChildren(series, name);
        return;
    }
    pugi::xml_node node = ChildInOrder(series, c, kSeriesOrder, local);
    while (pugi::xml_node child = node.first_child()) {
        node.remove_child(child);
    }
    pugi::xml_node reference = node.append_child(c("numRef").c_str());
    reference.append_child(c("f").c_str()).text().set(FormatSeriesReference(*area).c_str());
    const int64_t count = static_cast<int64_t>(area->lastRow - area->firstRow + 1) *
                          (area->lastColumn - area->firstColumn + 1);
    if (!values || count > kMaxCachedPoints) {
        return;
    }
    pugi::xml_node cache = reference.append_child(c("numCache").c_str());
    cache.append_child(c("formatCode").c_str()).text().set("General");
    const std::vector<std::optional<double>> points = values(*area);
    SetVal(cache.append_child(c("ptCount").c_str()), std::to_string(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
        if (!points[i]) {
            continue;
        }
        pugi::xml_node pt = cache.append_child(c("pt").c_str());
        pt.append_attribute("idx").set_value(static_cast<unsigned long long>(i));
        pt.append_child(c("v").c_str()).text().set(common::ShortestText(*points[i]).c_str());
    }
}

void WriteSeriesName(pugi::xml_node series, const Names& c, const std::string& name) {
    pugi::xml_node tx = ChildInOrder(series, c, kSeriesOrder, "tx");
    while (pugi::xml_node child = tx.first_child()) {
        tx.remove_child(child);
    }
    tx.append_child(c("v").c_str()).text().set(name.c_str());
}

std::string CrossesText(int crosses) {
    if (crosses == engine::kAxisCrossesMinimum) {
        return "min";
    }
    if (crosses == engine::kAxisCrossesMaximum) {
        return "max";
    }
    return "autoZero";
}

// Writes axis into its element, and where the perpendicular axis crosses it into
// crossingElement (the perpendicular axis's element).
void WriteAxis(pugi::xml_node element, pugi::xml_node crossingElement, const Names& c,
               const Axis& axis) {
    pugi::xml_node scaling = ChildInOrder(element, c, kAxisOrder, "scaling");
    if (axis.IsLogarithmic()) {
        SetVal(ChildInOrder(scaling, c, kScalingOrder, "logBase"),
               common::ShortestText(axis.LogBase()));
    } else {
        RemoveChildren(scaling, c("logBase"));
    }
    SetVal(ChildInOrder(scaling, c, kScalingOrder, "orientation"),
           axis.ReversePlotOrder() ? "maxMin" : "minMax");
    if (axis.MaximumScaleIsAuto()) {
        RemoveChildren(scaling, c("max"));
    } else {
        SetVal(ChildInOrder(scaling, c, kScalingOrder, "max"),
               common::ShortestText(axis.FixedMaximumScale()));
    }
    if (axis.MinimumScaleIsAuto()) {
        RemoveChildren(scaling, c("min"));
    } else {
        SetVal(ChildInOrder(scaling, c, kScalingOrder, "min"),
               common::ShortestText(axis.FixedMinimumScale()));
    }
    // Units exist on value and date axes; the schema wants them positive, so a unit of 0
    // (no ticks at that unit) is written as automatic.
    const std::string_view type = c.Local(element);
    if (type == "valAx" || type == "dateAx") {
        if (axis.MajorUnitIsAuto() || !(axis.FixedMajorUnit() > 0.0)) {
            RemoveChildren(element, c("majorUnit"));
        } else {
            SetVal(ChildInOrder(element, c, kAxisOrder, "majorUnit"),
                   common::ShortestText(axis.FixedMajorUnit()));
        }
        if (axis.MinorUnitIsAuto() || !(axis.FixedMinorUnit() > 0.0)) {
            RemoveChildren(element, c("minorUnit"));
        } else {
            SetVal(ChildInOrder(element, c, kAxisOrder, "minorUnit"),
                   common::ShortestText(axis.FixedMinorUnit()));
        }
    }
    if (!crossingElement) {
        return;
    }
    RemoveChildren(crossingElement, c("crosses"));
    RemoveChildren(crossingElement, c("crossesAt"));
    if (axis.Crosses() == engine::kAxisCrossesCustom) {
        SetVal(ChildInOrder(crossingElement, c, kAxisOrder, "crossesAt"),
               common::ShortestText(axis.CrossesAt()));
    } else {
        SetVal(ChildInOrder(crossingElement, c, kAxisOrder, "crosses"),
               CrossesText(axis.Crosses()));
    }
}

bool SameAxis(const Axis& a, const Axis& b) {
    return a.MinimumScaleIsAuto() == b.MinimumScaleIsAuto() &&
           a.MaximumScaleIsAuto() == b.MaximumScaleIsAuto() &&
           a.MinorUnitIsAuto() == b.MinorUnitIsAuto() &&
           a.MajorUnitIsAuto() == b.MajorUnitIsAuto() &&
           a.FixedMinimumScale() == b.FixedMinimumScale() &&
           a.FixedMaximumScale() == b.FixedMaximumScale() &&
           a.FixedMinorUnit() == b.FixedMinorUnit() && a.FixedMajorUnit() == b.FixedMajorUnit() &&
           a.Crosses() == b.Crosses() && a.CrossesAt() == b.CrossesAt() &&
           a.ReversePlotOrder() == b.ReversePlotOrder() && a.ScaleType() == b.ScaleType() &&
           a.LogBase() == b.LogBase();
}

bool SameSeriesSource(const ChartSeries& a, const ChartSeries& b) {
    return a.name == b.name && SameArea(a.xValues, b.xValues) && SameArea(a.values, b.values);
}

std::string TitleXml(const std::string& text, int sizeHundredths, bool vertical) {
    std::string xml = "<c:title><c:tx><c:rich><a:bodyPr";
    if (vertical) {
        xml += " rot=\"-5400000\" vert=\"horz\"";
    }
    xml += "/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"" + std::to_string(sizeHundredths) +
           "\" b=\"1\"/></a:pPr><a:r><a:rPr lang=\"en-US\" sz=\"" + std::to_string(sizeHundredths) +
           "\" b=\"1\"/><a:t>" + XmlEscaped(text) +
           "</a:t></a:r></a:p></c:rich></c:tx><c:overlay val=\"0\"/></c:title>";
    return xml;
}

constexpr std::array<const char*, 6> kSeriesColours = {"1F77B4", "D62728", "2CA02C",
                                                       "FF7F0E", "9467BD", "8C564B"};

std::string AxisXml(const char* element, const char* id, const char* crossId, const char* position,
                    const std::string& title, const std::string& numberFormat, bool gridlines,
                    bool vertical) {
    std::string xml =
        std::string("<c:") + element + "><c:axId val=\"" + id +
        "\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
        "<c:axPos val=\"" +
        position + "\"/>";
    if (gridlines) {
        xml +=
            "<c:majorGridlines><c:spPr><a:ln w=\"3175\"><a:solidFill><a:srgbClr "
            "val=\"D9D9D9\"/></a:solidFill></a:ln></c:spPr></c:majorGridlines>";
    }
    if (!title.empty()) {
        xml += TitleXml(title, 1000, vertical);
    }
    xml += "<c:numFmt formatCode=\"" + XmlEscaped(numberFormat.empty() ? "General" : numberFormat) +
           "\" sourceLinked=\"" + (numberFormat.empty() ? "1" : "0") + "\"/>";
    xml +=
        "<c:majorTickMark val=\"out\"/><c:minorTickMark val=\"none\"/><c:tickLblPos val=\"low\"/>"
        "<c:crossAx val=\"" +
        std::string(crossId) + "\"/><c:crosses val=\"autoZero\"/>";
    if (std::string_view(element) == "valAx") {
        xml += "<c:crossBetween val=\"midCat\"/>";
    } else {
        xml +=
            "<c:auto val=\"1\"/><c:lblAlgn val=\"ctr\"/><c:lblOffset val=\"100\"/><c:noMultiLvlLbl "
            "val=\"0\"/>";
    }
    xml += std::string("</c:") + element + ">";
    return xml;
}

// The text of the title's first run; a chart without a title run gets one drawn from
// the template (in a part that uses the usual prefixes, which the template is written in).
void UpdateTitle(pugi::xml_node chartNode, const Names& c, const Names& a,
                 const std::string& text) {
    pugi::xml_node title = chartNode.child(c("title").c_str());
    struct Finder : pugi::xml_tree_walker {
        const Names* a;
        pugi::xml_node found;
        bool for_each(pugi::xml_node& node) override {
            if (a->Local(node) == "t") {
                found = node;
                return false;
            }
            return true;
        }
    } finder;
    finder.a = &a;
    if (title) {
        title.traverse(finder);
    }
    if (finder.found) {
        finder.found.text().set(text.c_str());
        return;
    }
    if (text.empty() || c.Prefix() != "c:" || a.Prefix() != "a:") {
        return;
    }
    pugi::xml_document snippet;
    const std::string xml = "<r xmlns:c=\"" + std::string(names::kNsChart) + "\" xmlns:a=\"" +
                            std::string(names::kNsDrawingMain) + "\">" +
                            TitleXml(text, 1400, false) + "</r>";
    if (snippet.load_string(xml.c_str())) {
        if (title) {
            chartNode.remove_child(title);
        }
        chartNode.prepend_copy(snippet.first_child().first_child());
    }
}

// Rewrites the series whose source changed; series beyond the part's are added as copies
// of its last one (with the next free index), surplus ones removed.
void UpdateSeries(pugi::xml_node plot, const Names& c, bool scatter, const Chart& chart,
                  const Chart& stored, const AreaValues& values) {
    std::vector<pugi::xml_node> seriesNodes;
    const std::string serName = c("ser");
    for (pugi::xml_node ser : plot.children(serName.c_str())) {
        seriesNodes.push_back(ser);
    }
    unsigned nextIndex = 0;
    for (pugi::xml_node ser : seriesNodes) {
        nextIndex = std::max(nextIndex, ser.child(c("idx").c_str()).attribute("val").as_uint() + 1);
    }
    for (size_t i = 0; i < chart.series.size(); ++i) {
        const bool added = i >= seriesNodes.size();
        if (added) {
            if (seriesNodes.empty()) {
                break;
            }
            pugi::xml_node copy = plot.insert_copy_after(seriesNodes.back(), seriesNodes.back());
            SetVal(ChildInOrder(copy, c, kSeriesOrder, "idx"), std::to_string(nextIndex));
            SetVal(ChildInOrder(copy, c, kSeriesOrder, "order"), std::to_string(nextIndex));
            ++nextIndex;
            seriesNodes.push_back(copy);
        }
        const ChartSeries& series = chart.series[i];
        if (!added && i < stored.series.size() && SameSeriesSource(series, stored.series[i])) {
            continue;
        }
        if (added || i >= stored.series.size() || series.name != stored.series[i].name) {
            WriteSeriesName(seriesNodes[i], c, series.name);
        }
        WriteDataSource(seriesNodes[i], c, scatter ? "xVal" : "cat", series.xValues, values);
        WriteDataSource(seriesNodes[i], c, scatter ? "yVal" : "val", series.values, values);
    }
    for (size_t i = chart.series.size(); i < seriesNodes.size(); ++i) {
        plot.remove_child(seriesNodes[i]);
    }
}

}  // namespace

std::optional<SheetArea> ParseSeriesReference(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '=')) {
        text.remove_prefix(1);
    }
    const size_t bang = text.rfind('!');
    if (bang == std::string_view::npos || bang == 0) {
        return std::nullopt;
    }
    std::string_view sheetText = text.substr(0, bang);
    std::string sheet;
    if (sheetText.front() == '\'') {
        if (sheetText.size() < 2 || sheetText.back() != '\'') {
            return std::nullopt;
        }
        sheetText = sheetText.substr(1, sheetText.size() - 2);
        for (size_t i = 0; i < sheetText.size(); ++i) {
            sheet += sheetText[i];
            if (sheetText[i] == '\'') {
                if (i + 1 >= sheetText.size() || sheetText[i + 1] != '\'') {
                    return std::nullopt;
                }
                ++i;
            }
        }
    } else {
        if (sheetText.find_first_of(",() ") != std::string_view::npos) {
            return std::nullopt;
        }
        sheet = std::string(sheetText);
    }
    const auto range = engine::ParseRangeAddress(text.substr(bang + 1));
    if (!range) {
        return std::nullopt;
    }
    return SheetArea{sheet, range->first.row, range->first.column, range->last.row,
                     range->last.column};
}

std::string FormatSeriesReference(const SheetArea& area) {
    const engine::RangeAddress range{{area.firstRow, area.firstColumn},
                                     {area.lastRow, area.lastColumn}};
    return engine::QuotedSheetName(area.sheet) + "!" + engine::FormatRangeAddress(range, true);
}

std::pair<std::string, std::string> ReadChart(const pugi::xml_document& document, Chart& chart) {
    const pugi::xml_node root = document.first_child();
    const Names c(PrefixFor(root, names::kNsChart, "c:"));
    const Names a(PrefixFor(root, names::kNsDrawingMain, "a:"));
    const pugi::xml_node chartNode = root.child(c("chart").c_str());
    if (pugi::xml_node title = chartNode.child(c("title").c_str())) {
        CollectText(title, a, chart.title);
    }
    const pugi::xml_node plotArea = chartNode.child(c("plotArea").c_str());
    const pugi::xml_node plot = FirstPlot(plotArea, c, chart.kind);
    if (!plot) {
        return {};
    }
    const bool scatter = chart.kind == ChartKind::Scatter;
    const std::string serName = c("ser");
    for (pugi::xml_node ser : plot.children(serName.c_str())) {
        ChartSeries series;
        const pugi::xml_node tx = ser.child(c("tx").c_str());
        if (pugi::xml_node v = tx.child(c("v").c_str())) {
            series.name = v.child_value();
        } else {
            series.name = tx.child(c("strRef").c_str())
                              .child(c("strCache").c_str())
                              .child(c("pt").c_str())
                              .child(c("v").c_str())
                              .child_value();
        }
        ReadDataSource(ser.child(c(scatter ? "xVal" : "cat").c_str()), c, series.xValues,
                       series.cachedXValues);
        ReadDataSource(ser.child(c(scatter ? "yVal" : "val").c_str()), c, series.values,
                       series.cachedValues);
        chart.series.push_back(std::move(series));
    }
    std::pair<std::string, std::string> ids;
    const std::string axisIdName = c("axId");
    auto axisIds = plot.children(axisIdName.c_str());
    auto id = axisIds.begin();
    if (id != axisIds.end()) {
        ids.first = ValOf(*id++);
    }
    if (id != axisIds.end()) {
        ids.second = ValOf(*id);
    }
    const pugi::xml_node category = AxisElement(plotArea, c, ids.first);
    const pugi::xml_node value = AxisElement(plotArea, c, ids.second);
    if (category) {
        ReadAxis(category, c, chart.categoryAxis);
    }
    if (value) {
        ReadAxis(value, c, chart.valueAxis);
    }
    if (value) {
        ReadCrossing(value, c, chart.categoryAxis);
    }
    if (category) {
        ReadCrossing(category, c, chart.valueAxis);
    }
    return ids;
}

void UpdateChart(pugi::xml_document& document, const Chart& chart, const Chart& stored,
                 const std::pair<std::string, std::string>& axisIds, const AreaValues& values) {
    pugi::xml_node root = document.first_child();
    const Names c(PrefixFor(root, names::kNsChart, "c:"));
    const Names a(PrefixFor(root, names::kNsDrawingMain, "a:"));
    pugi::xml_node chartNode = root.child(c("chart").c_str());
    pugi::xml_node plotArea = chartNode.child(c("plotArea").c_str());
    ChartKind kind = ChartKind::Scatter;
    pugi::xml_node plot = FirstPlot(plotArea, c, kind);
    if (!plot) {
        return;
    }
    if (chart.title != stored.title) {
        UpdateTitle(chartNode, c, a, chart.title);
    }
    UpdateSeries(plot, c, kind == ChartKind::Scatter, chart, stored, values);
    if (!SameAxis(chart.categoryAxis, stored.categoryAxis) ||
        !SameAxis(chart.valueAxis, stored.valueAxis)) {
        pugi::xml_node category = AxisElement(plotArea, c, axisIds.first);
        pugi::xml_node value = AxisElement(plotArea, c, axisIds.second);
        if (category) {
            WriteAxis(category, value, c, chart.categoryAxis);
        }
        if (value) {
            WriteAxis(value, category, c, chart.valueAxis);
        }
    }
}

std::string NewChartXml(const Chart& chart, const ChartDecoration& decoration,
                        const AreaValues& values) {
    const bool scatter = chart.kind == ChartKind::Scatter;
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<c:chartSpace xmlns:c=\"" +
        std::string(names::kNsChart) + "\" xmlns:a=\"" + std::string(names::kNsDrawingMain) +
        "\" xmlns:r=\"" + std::string(names::kNsRelationships) +
        "\"><c:roundedCorners val=\"0\"/><c:chart>";
    if (!chart.title.empty()) {
        xml += TitleXml(chart.title, 1400, false);
    }
    xml += "<c:autoTitleDeleted val=\"" + std::string(chart.title.empty() ? "1" : "0") +
           "\"/><c:plotArea><c:layout/>";
    xml += scatter ? "<c:scatterChart><c:scatterStyle val=\"lineMarker\"/><c:varyColors val=\"0\"/>"
                   : "<c:lineChart><c:grouping val=\"standard\"/><c:varyColors val=\"0\"/>";
    for (size_t i = 0; i < chart.series.size(); ++i) {
        const std::string index = std::to_string(i);
        xml += "<c:ser><c:idx val=\"" + index + "\"/><c:order val=\"" + index + "\"/><c:tx><c:v>" +
               XmlEscaped(chart.series[i].name) +
               "</c:v></c:tx><c:spPr><a:ln w=\"15875\"><a:solidFill><a:srgbClr val=\"" +
               kSeriesColours[i % kSeriesColours.size()] +
               "\"/></a:solidFill></a:ln></c:spPr><c:marker><c:symbol val=\"none\"/></c:marker>";
        xml += scatter ? "<c:xVal/><c:yVal/>" : "<c:cat/><c:val/>";
        xml += "<c:smooth val=\"0\"/></c:ser>";
    }
    xml += scatter ? "" : "<c:marker val=\"1\"/>";
    xml += "<c:axId val=\"500001\"/><c:axId val=\"500002\"/>";
    xml += scatter ? "</c:scatterChart>" : "</c:lineChart>";
    xml += AxisXml(scatter ? "valAx" : "catAx", "500001", "500002", "b", decoration.xAxisTitle,
                   decoration.xNumberFormat, false, false);
    xml += AxisXml("valAx", "500002", "500001", "l", decoration.yAxisTitle,
                   decoration.yNumberFormat, true, true);
    xml +=
        "</c:plotArea><c:legend><c:legendPos val=\"b\"/><c:overlay val=\"0\"/></c:legend>"
        "<c:plotVisOnly val=\"1\"/><c:dispBlanksAs val=\"gap\"/></c:chart></c:chartSpace>";

    pugi::xml_document document;
    document.load_string(xml.c_str());
    pugi::xml_node root = document.first_child();
    const Names c("c:");
    pugi::xml_node plotArea = root.child("c:chart").child("c:plotArea");
    pugi::xml_node plot = plotArea.child(scatter ? "c:scatterChart" : "c:lineChart");
    size_t i = 0;
    for (pugi::xml_node ser : plot.children("c:ser")) {
        const ChartSeries& series = chart.series[i++];
        WriteDataSource(ser, c, scatter ? "xVal" : "cat", series.xValues, values);
        WriteDataSource(ser, c, scatter ? "yVal" : "val", series.values, values);
    }
    pugi::xml_node category = AxisElement(plotArea, c, "500001");
    pugi::xml_node value = AxisElement(plotArea, c, "500002");
    WriteAxis(category, value, c, chart.categoryAxis);
    WriteAxis(value, category, c, chart.valueAxis);

    return SerializeXmlPart(document);
}

}  // namespace stimresp::spreadsheet::xlsx::detail

namespace stimresp::spreadsheet::xlsx::detail {

bool SameChart(const engine::Chart& a, const engine::Chart& b) {
    if (a.kind != b.kind || a.title != b.title || a.series.size() != b.series.size()) {
        return false;
    }
    for (size_t i = 0; i < a.series.size(); ++i) {
        if (!SameSeriesSource(a.series[i], b.series[i])) {
            return false;
        }
    }
    return SameAxis(a.categoryAxis, b.categoryAxis) && SameAxis(a.valueAxis, b.valueAxis);
}

}  // namespace stimresp::spreadsheet::xlsx::detail
