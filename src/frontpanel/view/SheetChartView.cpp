#include "frontpanel/view/SheetChartView.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QResizeEvent>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>
#include <tuple>

namespace stimresp::frontpanel::view {

namespace {

namespace engine = spreadsheet::engine;
namespace xlsx = spreadsheet::xlsx;

// A chart lower than this leaves its legend out, for the plot.
constexpr int kLegendMinimumHeight = 230;

// More ticks than this (a tiny unit over a long axis) are drawn as the two limits only.
constexpr double kMaxTicks = 200;

// A line series with this many points or fewer is drawn with markers, so that a log of a
// few measurements shows each one (and a single point shows at all).
constexpr qsizetype kMarkedPoints = 30;
constexpr qreal kFewPointsMarkerSize = 5.0;

// A chart lower than this is drawn with the small fonts: axis labels and titles that keep
// their text at the front panel's sizes instead of collapsing to "...".
constexpr int kSmallChartHeight = 320;

const xlsx::AxisPresentation kDefaultCategoryAxis{};
const xlsx::AxisPresentation kDefaultValueAxis{{}, "General", true, false};
const xlsx::SeriesPresentation kDefaultSeries{std::nullopt, 0.0, true, false};

// The cells of an area in row order, a column after another; NaN for a cell that holds
// no number, which is not plotted.
std::vector<double> AreaValues(engine::Workbook& workbook, const engine::SheetArea& area) {
    std::vector<double> values;
    engine::Sheet* sheet = workbook.FindSheet(area.sheet);
    if (sheet == nullptr) {
        return values;
    }
    values.reserve(static_cast<size_t>(std::max(0, area.lastRow - area.firstRow + 1)) *
                   static_cast<size_t>(std::max(0, area.lastColumn - area.firstColumn + 1)));
    for (int32_t row = area.firstRow; row <= area.lastRow; ++row) {
        for (int32_t column = area.firstColumn; column <= area.lastColumn; ++column) {
            const engine::Value value = sheet->GetValue({row, column});
            values.push_back(value.IsNumber() ? value.AsNumber()
                                              : std::numeric_limits<double>::quiet_NaN());
        }
    }
    return values;
}

void AppendNumbers(const std::vector<double>& from, std::vector<double>& to) {
    for (const double v : from) {
        if (!std::isnan(v)) {
            to.push_back(v);
        }
    }
}

// The tick-label format of a number format code, in the printf form Qt Charts takes:
// fixed decimals and scientific notation as the code says, otherwise up to 10
// significant digits, as the general form shows axis numbers.
QString LabelFormat(const std::string& code) {
    static const std::regex fixed(R"(^(?:#,##)?0(?:\.(0+))?$)");
    static const std::regex scientific(R"(^0(?:\.(0+))?E\+0+$)");
    std::smatch match;
    if (std::regex_match(code, match, fixed)) {
        return QStringLiteral("%.%1f").arg(match[1].length());
    }
    if (std::regex_match(code, match, scientific)) {
        return QStringLiteral("%.%1E").arg(match[1].length());
    }
    return QStringLiteral("%.10g");
}

}  // namespace

QString EngineeringLabel(double value) {
    struct Prefix {
        double scale;
        const char* symbol;
    };
    static constexpr Prefix kPrefixes[] = {{1e9, "G"},  {1e6, "M"},       {1e3, "k"}, {1.0, ""},
                                           {1e-3, "m"}, {1e-6, "\u00b5"}, {1e-9, "n"}};
    if (value == 0.0 || !std::isfinite(value)) {
        return QString::number(value);
    }
    const double magnitude = std::abs(value);
    for (const Prefix& prefix : kPrefixes) {
        if (magnitude >= prefix.scale * (1.0 - 1e-9)) {
            return QString::number(value / prefix.scale, 'g', 4) + QString::fromUtf8(prefix.symbol);
        }
    }
    return QString::number(value, 'g', 4);
}

namespace {

// The smallest of unit times 1, 2, 5, 10, 20, 50, ... that leaves at most `fitting` ticks over
// the span: the workbook's unit where its labels fit, a coarser multiple where they would not.
double FittingUnit(double unit, double span, int fitting) {
    const double steps[] = {1.0, 2.0, 5.0};
    for (double decade = 1.0; decade < 1e12; decade *= 10.0) {
        for (const double step : steps) {
            const double candidate = unit * step * decade;
            if (span / candidate <= fitting) {
                return candidate;
            }
        }
    }
    return span;
}

// Where the perpendicular axis crosses `axis`, in the units of `axis` and inside its scale.
double CrossingValue(const engine::Axis& axis, const engine::AxisScale& scale) {
    double at = 0.0;
    switch (axis.Crosses()) {
        case engine::kAxisCrossesCustom:
            at = axis.CrossesAt();
            break;
        case engine::kAxisCrossesMinimum:
            at = scale.minimum;
            break;
        case engine::kAxisCrossesMaximum:
            at = scale.maximum;
            break;
        default:
            // Automatic: at zero, or at the end nearer to it; a logarithmic axis has no
            // zero and is crossed at its minimum.
            at = axis.IsLogarithmic() ? scale.minimum : 0.0;
            break;
    }
    return std::clamp(at, scale.minimum, scale.maximum);
}

// The room an axis has for its tick labels: its length in pixels, across or up.
struct AxisRoom {
    int length = 0;
    bool horizontal = true;
    QFont font;
};

// The most tick intervals whose labels fit the room: a label's width and a gap of two digits
// each across, a line and a half each up.
int FittingTicks(const AxisRoom& room, const QString& format, const engine::AxisScale& scale) {
    const QFontMetrics metrics(room.font);
    int each = metrics.height() * 3 / 2;
    if (room.horizontal) {
        const QByteArray code = format.toLatin1();
        const int widest =
            std::max(metrics.horizontalAdvance(QString::asprintf(code.constData(), scale.minimum)),
                     metrics.horizontalAdvance(QString::asprintf(code.constData(), scale.maximum)));
        each = widest + metrics.horizontalAdvance(QStringLiteral("00"));
    }
    return std::max(1, room.length / std::max(1, each) - 1);
}

QAbstractAxis* MakeAxis(const engine::Axis& axis, const engine::AxisScale& scale,
                        const xlsx::AxisPresentation& presentation) {
    QAbstractAxis* made = nullptr;
    if (axis.IsLogarithmic()) {
        auto* log = new QLogValueAxis;
        log->setBase(axis.LogBase());
        log->setRange(scale.minimum, scale.maximum);
        log->setMinorTickCount(0);
        log->setLabelFormat(LabelFormat(presentation.numberFormat));
        made = log;
    } else {
        auto* linear = new QValueAxis;
        linear->setRange(scale.minimum, scale.maximum);
        const double span = scale.maximum - scale.minimum;
        if (scale.majorUnit > 0.0 && span / scale.majorUnit <= kMaxTicks) {
            linear->setTickType(QValueAxis::TicksDynamic);
            linear->setTickAnchor(scale.minimum);
            linear->setTickInterval(scale.majorUnit);
        } else {
            linear->setTickType(QValueAxis::TicksFixed);
            linear->setTickCount(2);
        }
        linear->setMinorTickCount(0);
        linear->setLabelFormat(LabelFormat(presentation.numberFormat));
        made = linear;
    }
    made->setReverse(axis.ReversePlotOrder());
    made->setGridLineVisible(presentation.majorGridlines);
    made->setTitleText(QString::fromStdString(presentation.title));
    if (presentation.deleted) {
        made->setLineVisible(false);
        made->setLabelsVisible(false);
        made->setTitleVisible(false);
    }
    return made;
}

// The labels of a logarithmic axis in the engineering form ("10", "1k", "100k"), at the powers
// of its base: a category axis over the exponents, drawn where the logarithmic axis's own
// (printf-formatted) labels and title would be, which stay hidden.
QCategoryAxis* LogLabels(const QLogValueAxis& log) {
    auto* labels = new QCategoryAxis;
    const double base = log.base();
    const double from = std::log(log.min()) / std::log(base);
    const double to = std::log(log.max()) / std::log(base);
    labels->setRange(from, to);
    labels->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    labels->setStartValue(from);
    for (double power = std::ceil(from - 1e-9); power <= to + 1e-9; power += 1.0) {
        labels->append(EngineeringLabel(std::pow(base, power)), power);
    }
    labels->setGridLineVisible(false);
    labels->setLineVisible(false);
    labels->setTitleText(log.titleText());
    labels->setTitleVisible(log.isTitleVisible());
    labels->setLabelsVisible(log.labelsVisible());
    labels->setReverse(log.isReverse());
    return labels;
}

// The axis labels go to the edge of the plot where the crossing lies: the minimum's
// edge, or the maximum's when the crossing is at the maximum.
Qt::Alignment EdgeOf(double crossing, const engine::AxisScale& crossed, bool reversed,
                     Qt::Alignment minimumEdge, Qt::Alignment maximumEdge) {
    const bool atMaximum = crossing >= crossed.maximum && crossing > crossed.minimum;
    if (reversed) {
        std::swap(minimumEdge, maximumEdge);
    }
    return atMaximum ? maximumEdge : minimumEdge;
}

// The envelope of a series whose x values never decrease, for a plot `columns` pixels
// wide between xMinimum and xMaximum (see the header); other series as they are.
QList<QPointF> Envelope(const QList<QPointF>& points, double xMinimum, double xMaximum,
                        bool logarithmic, int columns) {
    if (points.size() <= 4 * static_cast<qsizetype>(columns) || !(xMaximum > xMinimum)) {
        return points;
    }
    for (qsizetype i = 1; i < points.size(); ++i) {
        if (points[i].x() < points[i - 1].x()) {
            return points;
        }
    }
    const double from = logarithmic ? std::log(xMinimum) : xMinimum;
    const double span = (logarithmic ? std::log(xMaximum) : xMaximum) - from;
    auto columnOf = [&](double x) {
        const double t = ((logarithmic ? std::log(x) : x) - from) / span;
        return static_cast<int>(std::clamp(std::floor(t * columns), -1.0, double(columns)));
    };
    QList<QPointF> envelope;
    qsizetype first = 0;
    qsizetype lowest = 0;
    qsizetype highest = 0;
    int column = columnOf(points[0].x());
    auto flush = [&](qsizetype last) {
        qsizetype kept[4] = {first, lowest, highest, last};
        std::sort(std::begin(kept), std::end(kept));
        for (int k = 0; k < 4; ++k) {
            if (k == 0 || kept[k] != kept[k - 1]) {
                envelope.append(points[kept[k]]);
            }
        }
    };
    for (qsizetype i = 1; i < points.size(); ++i) {
        const int here = columnOf(points[i].x());
        if (here != column) {
            flush(i - 1);
            first = lowest = highest = i;
            column = here;
            continue;
        }
        if (points[i].y() < points[lowest].y()) {
            lowest = i;
        }
        if (points[i].y() > points[highest].y()) {
            highest = i;
        }
    }
    flush(points.size() - 1);
    return envelope;
}

bool Plottable(double v, bool logarithmic) {
    return !std::isnan(v) && (!logarithmic || v > 0.0);
}

}  // namespace

SheetChartView::SheetChartView(QWidget* parent) : QChartView(parent) {
    chart()->setMargins(QMargins(2, 2, 2, 2));
    chart()->setBackgroundRoundness(0);
    setRenderHint(QPainter::Antialiasing, true);
    setMinimumSize(200, 150);
}

void SheetChartView::Show(const engine::Chart& model, engine::Workbook& workbook,
                          const xlsx::ChartPresentation* presentation) {
    QChart* chart = this->chart();
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    m_drawn = {};
    m_points.clear();
    m_series.clear();

    const bool scatter = model.kind == engine::ChartKind::Scatter;
    struct SeriesData {
        std::vector<double> x;
        std::vector<double> y;
    };
    std::vector<SeriesData> data;
    std::vector<double> categoryData;
    std::vector<double> valueData;
    for (const engine::ChartSeries& series : model.series) {
        SeriesData read;
        if (series.values) {
            read.y = AreaValues(workbook, *series.values);
        }
        if (scatter && series.xValues) {
            read.x = AreaValues(workbook, *series.xValues);
            AppendNumbers(read.x, categoryData);
        } else {
            // Plotted at the positions 1, 2, 3, ...
            for (size_t i = 1; i <= read.y.size(); ++i) {
                read.x.push_back(static_cast<double>(i));
            }
            categoryData.insert(categoryData.end(), read.x.begin(), read.x.end());
        }
        AppendNumbers(read.y, valueData);
        data.push_back(std::move(read));
    }

    const engine::AxisScale categoryScale = model.categoryAxis.ScaleInUse(categoryData);
    const engine::AxisScale valueScale = model.valueAxis.ScaleInUse(valueData);
    m_drawn.categoryScale = categoryScale;
    m_drawn.valueScale = valueScale;
    m_drawn.categoryLogarithmic = model.categoryAxis.IsLogarithmic();
    m_drawn.valueLogarithmic = model.valueAxis.IsLogarithmic();

    const xlsx::AxisPresentation& categoryLook =
        presentation != nullptr ? presentation->categoryAxis : kDefaultCategoryAxis;
    const xlsx::AxisPresentation& valueLook =
        presentation != nullptr ? presentation->valueAxis : kDefaultValueAxis;
    ApplyFonts();
    QAbstractAxis* horizontal = MakeAxis(model.categoryAxis, categoryScale, categoryLook);
    QAbstractAxis* vertical = MakeAxis(model.valueAxis, valueScale, valueLook);
    m_ticks.clear();
    for (auto [axis, scale, look, across] :
         {std::tuple{horizontal, categoryScale, &categoryLook, true},
          std::tuple{vertical, valueScale, &valueLook, false}}) {
        auto* linear = qobject_cast<QValueAxis*>(axis);
        if (linear != nullptr && linear->tickType() == QValueAxis::TicksDynamic) {
            m_ticks.push_back({linear, scale, LabelFormat(look->numberFormat), across});
        }
    }
    for (QAbstractAxis* axis : {horizontal, vertical}) {
        axis->setLabelsFont(LabelFont());
        axis->setTitleFont(AxisTitleFont());
    }
    // The horizontal axis lies where the value axis's crossing says, and the other way
    // round.
    const double horizontalAt = CrossingValue(model.valueAxis, valueScale);
    const double verticalAt = CrossingValue(model.categoryAxis, categoryScale);
    chart->addAxis(horizontal, EdgeOf(horizontalAt, valueScale, model.valueAxis.ReversePlotOrder(),
                                      Qt::AlignBottom, Qt::AlignTop));
    const Qt::Alignment verticalEdge =
        EdgeOf(verticalAt, categoryScale, model.categoryAxis.ReversePlotOrder(), Qt::AlignLeft,
               Qt::AlignRight);
    chart->addAxis(vertical, verticalEdge);
    const Qt::Alignment horizontalEdge =
        EdgeOf(horizontalAt, valueScale, model.valueAxis.ReversePlotOrder(), Qt::AlignBottom,
               Qt::AlignTop);
    for (auto [axis, edge] :
         {std::pair{horizontal, horizontalEdge}, std::pair{vertical, verticalEdge}}) {
        if (auto* log = qobject_cast<QLogValueAxis*>(axis)) {
            QCategoryAxis* labels = LogLabels(*log);
            labels->setLabelsFont(LabelFont());
            labels->setTitleFont(AxisTitleFont());
            log->setLabelsVisible(false);
            log->setTitleVisible(false);
            chart->addAxis(labels, edge);
        }
    }

    const qreal pixelsPerPoint = logicalDpiX() / 72.0;
    for (size_t i = 0; i < data.size(); ++i) {
        const xlsx::SeriesPresentation& look =
            presentation != nullptr && i < presentation->series.size() ? presentation->series[i]
                                                                       : kDefaultSeries;
        QList<QPointF> points;
        const size_t count = std::min(data[i].x.size(), data[i].y.size());
        points.reserve(static_cast<qsizetype>(count));
        for (size_t j = 0; j < count; ++j) {
            const double x = data[i].x[j];
            const double y = data[i].y[j];
            if (Plottable(x, m_drawn.categoryLogarithmic) &&
                Plottable(y, m_drawn.valueLogarithmic)) {
                points.append(QPointF(x, y));
            }
        }
        m_drawn.seriesPoints.push_back(static_cast<int>(points.size()));
        QXYSeries* series = nullptr;
        if (look.line) {
            series = new QLineSeries;
            series->setPointsVisible(look.markers || points.size() <= kMarkedPoints);
            if (!look.markers && points.size() <= kMarkedPoints) {
                series->setMarkerSize(kFewPointsMarkerSize);
            }
        } else {
            auto* markers = new QScatterSeries;
            markers->setMarkerSize(6);
            series = markers;
        }
        series->setName(QString::fromStdString(model.series[i].name));
        m_points.push_back(std::move(points));
        m_series.push_back(series);
        chart->addSeries(series);
        series->attachAxis(horizontal);
        series->attachAxis(vertical);
        if (look.line) {
            QPen pen = series->pen();
            if (look.lineColour) {
                pen.setColor(QColor::fromRgb(*look.lineColour));
            }
            pen.setWidthF(look.lineWidthPoints > 0.0 ? look.lineWidthPoints * pixelsPerPoint : 1.5);
            series->setPen(pen);
        } else if (look.lineColour) {
            series->setColor(QColor::fromRgb(*look.lineColour));
        }
    }

    // An axis that crosses the other inside the plot is drawn there.
    auto axisLine = [&](QPointF from, QPointF to) {
        auto* line = new QLineSeries;
        line->setPen(QPen(QColor(0x59, 0x59, 0x59), 1.0));
        line->append(from);
        line->append(to);
        chart->addSeries(line);
        line->attachAxis(horizontal);
        line->attachAxis(vertical);
        for (QLegendMarker* marker : chart->legend()->markers(line)) {
            marker->setVisible(false);
        }
    };
    if (horizontalAt > valueScale.minimum && horizontalAt < valueScale.maximum) {
        axisLine({categoryScale.minimum, horizontalAt}, {categoryScale.maximum, horizontalAt});
    }
    if (verticalAt > categoryScale.minimum && verticalAt < categoryScale.maximum) {
        axisLine({verticalAt, valueScale.minimum}, {verticalAt, valueScale.maximum});
    }

    SetPoints();
    FitTicks();
    chart->setTitle(QString::fromStdString(model.title));
    chart->setTitleFont(ChartTitleFont());
    const xlsx::LegendPosition legend =
        presentation != nullptr ? presentation->legend : xlsx::LegendPosition::Bottom;
    m_legend = legend != xlsx::LegendPosition::None;
    chart->legend()->setVisible(m_legend && height() >= kLegendMinimumHeight);
    switch (legend) {
        case xlsx::LegendPosition::Top:
            chart->legend()->setAlignment(Qt::AlignTop);
            break;
        case xlsx::LegendPosition::Left:
            chart->legend()->setAlignment(Qt::AlignLeft);
            break;
        case xlsx::LegendPosition::Right:
            chart->legend()->setAlignment(Qt::AlignRight);
            break;
        default:
            chart->legend()->setAlignment(Qt::AlignBottom);
            break;
    }
    // Lay the chart out now rather than at the next turn of the event loop, so that a
    // paint or grab straight after Show (an update's refresh, a test) draws it whole.
    if (QGraphicsLayout* layout = chart->layout()) {
        layout->activate();
    }
}

}  // namespace stimresp::frontpanel::view

namespace stimresp::frontpanel::view {

void SheetChartView::SetPoints() {
    // One column a pixel of the view's width, which the plot area never exceeds.
    m_envelopeColumns = std::max(width(), 320);
    const bool logarithmic = m_drawn.categoryLogarithmic;
    for (size_t i = 0; i < m_series.size(); ++i) {
        m_series[i]->replace(Envelope(m_points[i], m_drawn.categoryScale.minimum,
                                      m_drawn.categoryScale.maximum, logarithmic,
                                      m_envelopeColumns));
    }
}

bool SheetChartView::Small() const {
    return height() < kSmallChartHeight;
}

QFont SheetChartView::LabelFont() const {
    QFont font = QApplication::font();
    font.setPointSizeF(Small() ? 7.0 : std::max(8.0, font.pointSizeF() - 1.0));
    return font;
}

QFont SheetChartView::AxisTitleFont() const {
    QFont font = LabelFont();
    font.setBold(false);
    return font;
}

QFont SheetChartView::ChartTitleFont() const {
    QFont font = QApplication::font();
    font.setPointSizeF(Small() ? 8.0 : font.pointSizeF() + 1.0);
    font.setBold(true);
    return font;
}

void SheetChartView::FitTicks() {
    // The plot takes the view less the margins, the other axis's labels and the titles.
    for (const TickedAxis& ticked : m_ticks) {
        const AxisRoom room{ticked.horizontal ? width() - 90 : height() - 80, ticked.horizontal,
                            LabelFont()};
        const double span = ticked.scale.maximum - ticked.scale.minimum;
        ticked.axis->setTickInterval(FittingUnit(ticked.scale.majorUnit, span,
                                                 FittingTicks(room, ticked.format, ticked.scale)));
    }
}

void SheetChartView::ApplyFonts() {
    chart()->setTitleFont(ChartTitleFont());
    chart()->legend()->setFont(LabelFont());
    for (QAbstractAxis* axis : chart()->axes()) {
        axis->setLabelsFont(LabelFont());
        axis->setTitleFont(AxisTitleFont());
    }
}

void SheetChartView::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    if ((event->oldSize().height() < kSmallChartHeight) != Small()) {
        ApplyFonts();
    }
    FitTicks();
    chart()->legend()->setVisible(m_legend && height() >= kLegendMinimumHeight);
    if (width() > m_envelopeColumns && !m_series.empty()) {
        SetPoints();
    }
}

}  // namespace stimresp::frontpanel::view
