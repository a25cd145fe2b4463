#include "frontpanel/window/sweep/BodePlotView.h"

#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsEllipseItem>
#include <QGraphicsItem>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/measure/BodePlot.h"
#include "common/SafeSave.h"
#include "frontpanel/view/SheetChartView.h"

namespace stimresp::frontpanel {
namespace {

namespace measure = app::measure;

const QColor kGainColour(0x1f, 0x77, 0xb4);
const QColor kPhaseColour(0x2c, 0xa0, 0x2c);
const QColor kFlaggedColour(0xff, 0x7f, 0x0e);
const QColor kSummaryColour(0xd6, 0x27, 0x28);
const QColor kCursorColour(0x55, 0x55, 0x55);
// The overlays' colours, one a sweep kept, lighter than the current sweep's.
const QColor kOverlayColours[] = {QColor(0x9e, 0xc5, 0xe6), QColor(0xc5, 0xb0, 0xd5),
                                  QColor(0xf7, 0xb6, 0xd2), QColor(0xc7, 0xc7, 0xc7),
                                  QColor(0xdb, 0xdb, 0x8d)};

QString Number(double value, int digits = 4) {
    return QString::number(value, 'g', digits);
}

// A step of 1, 2 or 5 times a power of ten that cuts span into at most `most` parts.
double NiceStep(double span, int most) {
    const double rough = span / most;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= rough * (1.0 - 1e-9)) {
            return step * power;
        }
    }
    return 10.0 * power;
}

struct AxisRange {
    double low = 0;
    double high = 0;
    int ticks = 2;
    bool operator==(const AxisRange&) const = default;
};

// From low to high with room (a share of the span, so that no marker sits on an edge) on
// whole steps, at least `least` wide.
AxisRange NiceRange(double low, double high, double least, double roomShare) {
    if (!(high - low >= least)) {
        const double middle = (low + high) / 2.0;
        low = middle - least / 2.0;
        high = middle + least / 2.0;
    }
    const double room = (high - low) * roomShare;
    low -= room;
    high += room;
    const double step = NiceStep(high - low, 7);
    AxisRange range;
    range.low = std::floor(low / step + 1e-9) * step;
    range.high = std::ceil(high / step - 1e-9) * step;
    if (range.high <= range.low) {
        range.high = range.low + step;
    }
    range.ticks = static_cast<int>(std::lround((range.high - range.low) / step)) + 1;
    return range;
}

void SetRange(QValueAxis& axis, const AxisRange& range) {
    if (axis.min() != range.low || axis.max() != range.high) {
        axis.setRange(range.low, range.high);
    }
    if (axis.tickCount() != range.ticks) {
        axis.setTickCount(range.ticks);
    }
}

// A filled circle of the colour, diameter pixels, on a transparent ground.
QImage MarkerImage(const QColor& colour, int diameter) {
    QImage image(diameter, diameter, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(0.5, 0.5, diameter - 1.0, diameter - 1.0));
    }
    return image;
}

bool SameDrawn(const measure::BodePoint& a, const measure::BodePoint& b) {
    return a.frequencyHz == b.frequencyHz && a.gainDb == b.gainDb &&
           a.phaseDegrees == b.phaseDegrees && a.flagged == b.flagged;
}

}  // namespace

// The markers of the gain's and the phase's points: the marker image drawn at every point
// of the plot area, one item for all (cheaper to paint than a shape stroked at each
// point, which is what the series' own markers cost).
class PointMarkers final : public QGraphicsItem {
public:
    PointMarkers(QChart* chart, std::vector<std::pair<QXYSeries*, QImage>> series)
        : QGraphicsItem(chart), m_chart(chart), m_series(std::move(series)) {
        // Over the grid and the axes, under the series (the chart draws them all at 4 and its
        // legend at 5): the lines pass through the markers, and the summary's and the flagged
        // points' markers lie over them.
        setZValue(3.5);
    }
    QRectF boundingRect() const override { return m_chart->plotArea().adjusted(-8, -8, 8, 8); }
    void Changed() {
        prepareGeometryChange();
        update();
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->setClipRect(m_chart->plotArea().adjusted(-4, -4, 4, 4));
        for (const auto& [series, image] : m_series) {
            const QPointF half(image.width() / 2.0, image.height() / 2.0);
            for (const QPointF& point : series->points()) {
                painter->drawImage(m_chart->mapToPosition(point, series) - half, image);
            }
        }
    }

private:
    QChart* m_chart;
    std::vector<std::pair<QXYSeries*, QImage>> m_series;
};

// The view's chart from the start: a view made without one makes a chart of its own, which
// setChart would let go of without deleting.
BodePlotView::BodePlotView(QWidget* parent) : QChartView(new QChart, parent) {
    m_chart = chart();
    m_chart->setTitle(QStringLiteral("Bode plot"));
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setMargins(QMargins(4, 4, 4, 4));

    QFont labels = font();
    labels.setPointSizeF(std::max(7.0, labels.pointSizeF() - 1.0));
    m_frequencyAxis = new QLogValueAxis;
    m_frequencyAxis->setLabelsVisible(false);
    m_frequencyAxis->setTitleVisible(false);
    m_frequencyAxis->setMinorTickCount(8);
    m_frequencyAxis->setMinorGridLineColor(QColor(0xee, 0xee, 0xee));
    m_frequencyLabels = new QCategoryAxis;
    m_frequencyLabels->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_frequencyLabels->setGridLineVisible(false);
    m_frequencyLabels->setLineVisible(false);
    m_frequencyLabels->setTitleText(QStringLiteral("Frequency (Hz)"));
    m_frequencyLabels->setLabelsFont(labels);
    m_gainAxis = new QValueAxis;
    m_gainAxis->setTitleText(QStringLiteral("Gain (dB)"));
    m_gainAxis->setLabelFormat(QStringLiteral("%g"));
    m_gainAxis->setLabelsFont(labels);
    m_phaseAxis = new QValueAxis;
    m_phaseAxis->setTitleText(QStringLiteral("Phase (\u00b0, lag negative)"));
    m_phaseAxis->setLabelFormat(QStringLiteral("%g"));
    m_phaseAxis->setLabelsFont(labels);
    m_phaseAxis->setGridLineVisible(false);
    m_chart->addAxis(m_frequencyAxis, Qt::AlignBottom);
    m_chart->addAxis(m_frequencyLabels, Qt::AlignBottom);
    m_chart->addAxis(m_gainAxis, Qt::AlignLeft);
    m_chart->addAxis(m_phaseAxis, Qt::AlignRight);

    const auto attach = [&](QXYSeries* made, const QString& name, const QColor& colour,
                            QValueAxis* axis) {
        made->setName(name);
        made->setColor(colour);
        m_chart->addSeries(made);
        made->attachAxis(m_frequencyAxis);
        made->attachAxis(axis);
    };
    m_gain = new QLineSeries;
    m_phase = new QLineSeries;
    attach(m_gain, QStringLiteral("Gain"), kGainColour, m_gainAxis);
    attach(m_phase, QStringLiteral("Phase"), kPhaseColour, m_phaseAxis);
    m_markers = new PointMarkers(
        m_chart, {{m_gain, MarkerImage(kGainColour, 7)}, {m_phase, MarkerImage(kPhaseColour, 7)}});
    connect(m_chart, &QChart::plotAreaChanged, this, [this] { m_markers->Changed(); });
    connect(m_frequencyAxis, &QLogValueAxis::rangeChanged, this, [this] { m_markers->Changed(); });
    for (QValueAxis* axis : {m_gainAxis, m_phaseAxis}) {
        connect(axis, &QValueAxis::rangeChanged, this, [this] { m_markers->Changed(); });
    }
    m_gainFlagged = new QScatterSeries;
    m_phaseFlagged = new QScatterSeries;
    attach(m_gainFlagged, QStringLiteral("Flagged"), kFlaggedColour, m_gainAxis);
    attach(m_phaseFlagged, QStringLiteral("Flagged"), kFlaggedColour, m_phaseAxis);
    for (QScatterSeries* flagged : {m_gainFlagged, m_phaseFlagged}) {
        flagged->setMarkerSize(10);
        flagged->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    }
    m_corners = new QScatterSeries;
    attach(m_corners, QStringLiteral("\u22123 dB corner"), kSummaryColour, m_gainAxis);
    m_corners->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
    m_corners->setMarkerSize(13);
    m_peak = new QScatterSeries;
    attach(m_peak, QStringLiteral("Peak"), kSummaryColour, m_gainAxis);
    m_peak->setMarkerShape(QScatterSeries::MarkerShapeStar);
    m_peak->setMarkerSize(16);
    // One legend entry for the flagged points of both curves.
    for (QLegendMarker* marker : m_chart->legend()->markers(m_phaseFlagged)) {
        marker->setVisible(false);
    }
    // Hovering a flagged point shows its flags.
    for (QScatterSeries* flagged : {m_gainFlagged, m_phaseFlagged}) {
        connect(flagged, &QXYSeries::hovered, this, [this](const QPointF& point, bool state) {
            if (!state) {
                QToolTip::hideText();
                return;
            }
            PlaceCursorNear(point.x());
            if (m_cursorRow) {
                QToolTip::showText(QCursor::pos(), PointText(m_rows[*m_cursorRow]), this);
            }
        });
    }

    m_cursorLine = new QGraphicsLineItem(m_chart);
    m_cursorLine->setPen(QPen(kCursorColour, 1, Qt::DashLine));
    m_cursorGain = new QGraphicsEllipseItem(-5, -5, 10, 10, m_chart);
    m_cursorPhase = new QGraphicsEllipseItem(-5, -5, 10, 10, m_chart);
    m_cursorGain->setPen(QPen(kGainColour, 2));
    m_cursorPhase->setPen(QPen(kPhaseColour, 2));
    m_cursorLabel = new QGraphicsSimpleTextItem(m_chart);
    m_cursorLabel->setBrush(QColor(0x22, 0x22, 0x22));
    for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{
             m_cursorLine, m_cursorGain, m_cursorPhase, m_cursorLabel}) {
        item->setZValue(20);
        item->hide();
    }

    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setMinimumSize(560, 380);
    Begin(10.0, 20000.0);
}

BodePlotView::~BodePlotView() = default;

void BodePlotView::Begin(double fromHz, double toHz) {
    m_rows.clear();
    m_points.clear();
    m_gain->clear();
    m_phase->clear();
    m_gainFlagged->clear();
    m_phaseFlagged->clear();
    m_corners->clear();
    m_peak->clear();
    m_markers->Changed();
    HideCursor();
    if (!(fromHz > 0) || !(toHz > fromHz)) {
        fromHz = 10.0;
        toHz = 20000.0;
    }
    SetFrequencyRange(fromHz, toHz);
    FitValueAxes(true);
}

void BodePlotView::SetFrequencyRange(double lowHz, double highHz) {
    // A little room beyond the ends, so that their markers are whole.
    const double room = std::pow(highHz / lowHz, 0.02);
    const double from = lowHz / room;
    const double to = highHz * room;
    if (m_frequencyAxis->min() == from && m_frequencyAxis->max() == to) {
        return;
    }
    m_frequencyAxis->setRange(from, to);
    for (const QString& label : m_frequencyLabels->categoriesLabels()) {
        m_frequencyLabels->remove(label);
    }
    const double lowPower = std::log10(from);
    const double highPower = std::log10(to);
    m_frequencyLabels->setRange(lowPower, highPower);
    m_frequencyLabels->setStartValue(lowPower);
    // The decades; over less than two of them, 2 and 5 times them too.
    const bool fine = highPower - lowPower < 2.0;
    for (double power = std::floor(lowPower); power <= highPower; power += 1.0) {
        for (const double times : {1.0, 2.0, 5.0}) {
            if (times != 1.0 && !fine) {
                continue;
            }
            const double at = power + std::log10(times);
            if (at >= lowPower && at <= highPower) {
                m_frequencyLabels->append(view::EngineeringLabel(std::pow(10.0, at)), at);
            }
        }
    }
}

QStringList BodePlotView::FrequencyLabels() const {
    return m_frequencyLabels->categoriesLabels();
}

void BodePlotView::Add(const measure::SweepRow& row) {
    const auto at = std::upper_bound(m_rows.begin(), m_rows.end(), row.frequencyHz,
                                     [](float frequency, const measure::SweepRow& other) {
                                         return frequency < other.frequencyHz;
                                     });
    const auto index = static_cast<size_t>(at - m_rows.begin());
    m_rows.insert(at, row);
    Redraw(index);
}

void BodePlotView::Show(std::span<const measure::SweepRow> rows) {
    m_rows.assign(rows.begin(), rows.end());
    Redraw(std::nullopt);
    FitValueAxes(true);
}

void BodePlotView::Redraw(std::optional<size_t> inserted) {
    std::vector<measure::BodePoint> points = measure::BodePointsOf(m_rows);
    // Only the new point when the others are drawn as they were (the grid's points come in
    // order, and a point between others rarely moves their unwrapped phase).
    bool incremental = inserted && points.size() == m_points.size() + 1;
    for (size_t i = 0; incremental && i < m_points.size(); ++i) {
        incremental = SameDrawn(m_points[i], points[i < *inserted ? i : i + 1]);
    }
    if (incremental) {
        const measure::BodePoint& point = points[*inserted];
        const auto index = static_cast<int>(*inserted);
        if (*inserted == m_points.size()) {
            m_gain->append(point.frequencyHz, point.gainDb);
            m_phase->append(point.frequencyHz, point.phaseDegrees);
        } else {
            m_gain->insert(index, QPointF(point.frequencyHz, point.gainDb));
            m_phase->insert(index, QPointF(point.frequencyHz, point.phaseDegrees));
        }
        if (point.flagged) {
            m_gainFlagged->append(point.frequencyHz, point.gainDb);
            m_phaseFlagged->append(point.frequencyHz, point.phaseDegrees);
        }
    } else {
        QList<QPointF> gain;
        QList<QPointF> phase;
        QList<QPointF> gainFlagged;
        QList<QPointF> phaseFlagged;
        for (const measure::BodePoint& point : points) {
            gain.append({point.frequencyHz, point.gainDb});
            phase.append({point.frequencyHz, point.phaseDegrees});
            if (point.flagged) {
                gainFlagged.append({point.frequencyHz, point.gainDb});
                phaseFlagged.append({point.frequencyHz, point.phaseDegrees});
            }
        }
        m_gain->replace(gain);
        m_phase->replace(phase);
        m_gainFlagged->replace(gainFlagged);
        m_phaseFlagged->replace(phaseFlagged);
    }
    m_points = std::move(points);
    m_markers->Changed();
    if (!m_points.empty()) {
        const double low =
            std::min(m_points.front().frequencyHz, m_frequencyAxis->min() * 1.0000001);
        const double high =
            std::max(m_points.back().frequencyHz, m_frequencyAxis->max() / 1.0000001);
        if (m_points.front().frequencyHz < m_frequencyAxis->min() ||
            m_points.back().frequencyHz > m_frequencyAxis->max()) {
            SetFrequencyRange(low, high);
        }
    }
    FitValueAxes(!incremental);
    if (m_cursorRow) {
        PlaceCursor();
    }
}

void BodePlotView::FitValueAxes(bool shrink) {
    if (!shrink) {
        // A point within what is shown already leaves the axes as they are.
        const bool inside =
            std::all_of(m_points.begin(), m_points.end(), [this](const measure::BodePoint& point) {
                return point.gainDb >= m_lowDb && point.gainDb <= m_highDb &&
                       point.phaseDegrees >= m_lowDegrees && point.phaseDegrees <= m_highDegrees;
            });
        if (inside) {
            return;
        }
    }
    double lowDb = std::numeric_limits<double>::infinity();
    double highDb = -lowDb;
    double lowDegrees = lowDb;
    double highDegrees = -lowDb;
    const auto take = [&](double db, double degrees) {
        lowDb = std::min(lowDb, db);
        highDb = std::max(highDb, db);
        lowDegrees = std::min(lowDegrees, degrees);
        highDegrees = std::max(highDegrees, degrees);
    };
    for (const measure::BodePoint& point : m_points) {
        take(point.gainDb, point.phaseDegrees);
    }
    for (const Overlay& overlay : m_overlays) {
        for (qsizetype i = 0; i < overlay.gain->count(); ++i) {
            take(overlay.gain->at(i).y(), overlay.phase->at(i).y());
        }
    }
    if (!std::isfinite(lowDb)) {
        take(-40.0, -180.0);
        take(0.0, 0.0);
    }
    // The phase starts near 0 below a corner: no room there, or the axis would reach +50.
    const AxisRange gain = NiceRange(lowDb, highDb, 2.0, 0.02);
    const AxisRange phase = NiceRange(lowDegrees, highDegrees, 20.0, 0.0);
    SetRange(*m_gainAxis, gain);
    SetRange(*m_phaseAxis, phase);
    m_lowDb = gain.low;
    m_highDb = gain.high;
    m_lowDegrees = phase.low;
    m_highDegrees = phase.high;
}

void BodePlotView::ShowSummary(const measure::SweepSummary& summary) {
    QList<QPointF> corners;
    for (const measure::Corner& corner : summary.corners) {
        corners.append({corner.frequencyHz, summary.cornerLevelDb});
    }
    m_corners->replace(corners);
    QList<QPointF> peak;
    if (summary.peak) {
        peak.append({summary.peak->frequencyHz, summary.peak->gainDb});
    }
    m_peak->replace(peak);
}

QString BodePlotView::OverlayName(int i) const {
    return m_overlays.at(static_cast<size_t>(i)).gain->name();
}

void BodePlotView::KeepAsOverlay(int device, const QDateTime& when) {
    if (m_points.empty()) {
        return;
    }
    if (static_cast<int>(m_overlays.size()) == kOverlays) {
        for (QLineSeries* series : {m_overlays.front().gain, m_overlays.front().phase}) {
            m_chart->removeSeries(series);
            delete series;
        }
        m_overlays.erase(m_overlays.begin());
    }
    const QColor colour = kOverlayColours[m_overlaysMade++ % kOverlays];
    Overlay overlay{new QLineSeries, new QLineSeries};
    const QString name =
        QStringLiteral("device %1 at %2").arg(device).arg(when.toString("HH:mm:ss"));
    for (auto [series, axis, points] :
         {std::tuple{overlay.gain, m_gainAxis, m_gain->points()},
          std::tuple{overlay.phase, m_phaseAxis, m_phase->points()}}) {
        series->setName(name);
        QPen pen(colour, 1.5);
        if (series == overlay.phase) {
            pen.setStyle(Qt::DashLine);
        }
        series->setPen(pen);
        series->replace(points);
        m_chart->addSeries(series);
        series->attachAxis(m_frequencyAxis);
        series->attachAxis(axis);
    }
    for (QLegendMarker* marker : m_chart->legend()->markers(overlay.phase)) {
        marker->setVisible(false);
    }
    m_overlays.push_back(overlay);
    // The current sweep's series drawn over the overlays: added again after them.
    for (auto [series, axis] : {std::pair<QXYSeries*, QValueAxis*>{m_gain, m_gainAxis},
                                {m_phase, m_phaseAxis},
                                {m_gainFlagged, m_gainAxis},
                                {m_phaseFlagged, m_phaseAxis},
                                {m_corners, m_gainAxis},
                                {m_peak, m_gainAxis}}) {
        m_chart->removeSeries(series);
        m_chart->addSeries(series);
        series->attachAxis(m_frequencyAxis);
        series->attachAxis(axis);
    }
    for (QLegendMarker* marker : m_chart->legend()->markers(m_phaseFlagged)) {
        marker->setVisible(false);
    }
}

void BodePlotView::ClearOverlays() {
    for (const Overlay& overlay : m_overlays) {
        for (QLineSeries* series : {overlay.gain, overlay.phase}) {
            m_chart->removeSeries(series);
            delete series;
        }
    }
    m_overlays.clear();
    FitValueAxes(true);
}

QString BodePlotView::PointText(const measure::SweepRow& row) const {
    QString text = Number(row.frequencyHz, 6) + QStringLiteral(" Hz: ") + Number(row.gainDb) +
                   QStringLiteral(" dB, ") + Number(row.dftPhaseDegrees) + QStringLiteral("\u00b0");
    if (row.distortion) {
        text += QStringLiteral("\nTHD ") + Number(row.distortion->thdDb) +
                QStringLiteral(" dB, THD+N ") + Number(row.distortion->thdPlusNoiseDb) +
                QStringLiteral(" dB, SNR ") + Number(row.distortion->snrDb) + QStringLiteral(" dB");
    }
    const std::string flags = measure::RowFlagText(row, ", ");
    if (!flags.empty()) {
        text += QStringLiteral("\nflags: ") + QString::fromStdString(flags);
    }
    return text;
}

double BodePlotView::FrequencyAt(const QPointF& viewPoint) const {
    const QPointF inChart = m_chart->mapFromScene(mapToScene(viewPoint.toPoint()));
    return m_chart->mapToValue(inChart, m_gain).x();
}

void BodePlotView::PlaceCursorNear(double frequencyHz) {
    if (m_rows.empty() || !(frequencyHz > 0)) {
        HideCursor();
        return;
    }
    const auto distance = [&](const measure::SweepRow& row) {
        return std::abs(std::log(row.frequencyHz / frequencyHz));
    };
    const auto nearest =
        std::min_element(m_rows.begin(), m_rows.end(),
                         [&](const auto& a, const auto& b) { return distance(a) < distance(b); });
    m_cursorRow = static_cast<size_t>(nearest - m_rows.begin());
    PlaceCursor();
}

void BodePlotView::PlaceCursor() {
    if (!m_cursorRow || *m_cursorRow >= m_rows.size() || *m_cursorRow >= m_points.size()) {
        HideCursor();
        return;
    }
    const measure::BodePoint& point = m_points[*m_cursorRow];
    const QRectF area = m_chart->plotArea();
    const QPointF gain = m_chart->mapToPosition({point.frequencyHz, point.gainDb}, m_gain);
    const QPointF phase = m_chart->mapToPosition({point.frequencyHz, point.phaseDegrees}, m_phase);
    m_cursorLine->setLine(gain.x(), area.top(), gain.x(), area.bottom());
    m_cursorGain->setPos(gain);
    m_cursorPhase->setPos(phase);
    m_cursorText = PointText(m_rows[*m_cursorRow]);
    m_cursorLabel->setText(m_cursorText);
    // Beside the line, on the side with room.
    const QRectF box = m_cursorLabel->boundingRect();
    const double x =
        gain.x() + 8 + box.width() <= area.right() ? gain.x() + 8 : gain.x() - 8 - box.width();
    m_cursorLabel->setPos(x, area.top() + 4);
    for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{
             m_cursorLine, m_cursorGain, m_cursorPhase, m_cursorLabel}) {
        item->show();
    }
}

void BodePlotView::HideCursor() {
    m_cursorRow.reset();
    m_cursorText.clear();
    for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{
             m_cursorLine, m_cursorGain, m_cursorPhase, m_cursorLabel}) {
        item->hide();
    }
}

void BodePlotView::mouseMoveEvent(QMouseEvent* event) {
    QChartView::mouseMoveEvent(event);
    const QPointF inChart = m_chart->mapFromScene(mapToScene(event->position().toPoint()));
    if (m_chart->plotArea().contains(inChart)) {
        PlaceCursorNear(FrequencyAt(event->position()));
    } else {
        HideCursor();
    }
}

void BodePlotView::leaveEvent(QEvent* event) {
    QChartView::leaveEvent(event);
    HideCursor();
}

void BodePlotView::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    if (m_cursorRow) {
        PlaceCursor();
    }
}

void BodePlotView::Export(const std::filesystem::path& file) {
    const std::optional<measure::PlotFormat> format = measure::PlotFormatOf(file);
    if (!format) {
        throw std::invalid_argument(measure::PlotFormatProblem(file));
    }
    const std::optional<size_t> cursor = m_cursorRow;
    HideCursor();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QSize size = this->size();
    bool written = true;
    switch (*format) {
        case measure::PlotFormat::Png: {
            QImage image(size, QImage::Format_ARGB32);
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                render(&painter);
            }
            written = image.save(&buffer, "PNG");
            break;
        }
        case measure::PlotFormat::Svg: {
            QSvgGenerator svg;
            svg.setOutputDevice(&buffer);
            svg.setSize(size);
            svg.setViewBox(QRect(QPoint(0, 0), size));
            svg.setTitle(m_chart->title());
            QPainter painter(&svg);
            render(&painter);
            break;
        }
        case measure::PlotFormat::Pdf: {
            QPdfWriter pdf(&buffer);
            pdf.setResolution(72);
            pdf.setPageSize(QPageSize(QSizeF(size), QPageSize::Point));
            pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter painter(&pdf);
            render(&painter);
            break;
        }
    }
    buffer.close();
    if (cursor) {
        m_cursorRow = cursor;
        PlaceCursor();
    }
    if (!written || bytes.isEmpty()) {
        throw std::runtime_error("the plot could not be encoded");
    }
    common::SaveFileSafely(file, std::span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                           static_cast<size_t>(bytes.size())));
}

}  // namespace stimresp::frontpanel
