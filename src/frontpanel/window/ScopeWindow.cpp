#include "frontpanel/window/ScopeWindow.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPolygonF>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace stimresp::frontpanel {
namespace {

const QColor kStimulusColour(0x1f, 0x77, 0xb4);
const QColor kResponseColour(0xd6, 0x27, 0x28);
const QColor kGridColour(0xdd, 0xdd, 0xdd);
constexpr int kLeft = 52;
constexpr int kRight = 12;
constexpr int kTop = 22;
constexpr int kBottom = 30;
constexpr int kDivisions = 4;  // grid lines across the volts, and along the time

// The smallest of 1, 2, 5 times a power of ten at or above value.
double NiceCeiling(double value) {
    const double decade = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * decade >= value * (1.0 - 1e-9)) {
            return step * decade;
        }
    }
    return 10.0 * decade;
}

// A time in the unit that suits the span: "250 µs", "1.5 ms", "2 s".
QString TimeLabel(double seconds, double span) {
    if (span < 2e-3) {
        return QString::number(seconds * 1e6, 'g', 4) + QStringLiteral(" \u00b5s");
    }
    if (span < 2.0) {
        return QString::number(seconds * 1e3, 'g', 4) + QStringLiteral(" ms");
    }
    return QString::number(seconds, 'g', 4) + QStringLiteral(" s");
}

float LargestMagnitude(const std::vector<float>& samples) {
    float largest = 0;
    for (const float v : samples) {
        largest = std::max(largest, std::abs(v));
    }
    return largest;
}

}  // namespace

ScopeView::ScopeView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ScopeView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 200);
}

void ScopeView::SetTraces(std::span<const float> stimulus, std::span<const float> response,
                          double samplingFrequency) {
    m_stimulus.samples.assign(stimulus.begin(), stimulus.end());
    m_response.samples.assign(response.begin(), response.end());
    m_rate = samplingFrequency;
    ++m_given;
    update();
}

void ScopeView::paintEvent(QPaintEvent* /*event*/) {
    QElapsedTimer timer;
    timer.start();
    QPainter painter(this);
    Draw(painter, size());
    ++m_frames;
    m_drawingNanoseconds += timer.nsecsElapsed();
}

void ScopeView::DrawTrace(QPainter& painter, Trace& trace, const QRectF& plot, double volts,
                          const QColor& colour) {
    const size_t n = trace.samples.size();
    if (n == 0) {
        return;
    }
    const double middle = plot.center().y();
    const double scale = plot.height() / 2.0 / volts;
    const auto y = [&](float v) { return middle - static_cast<double>(v) * scale; };
    const auto columns = static_cast<size_t>(std::max(1.0, std::floor(plot.width())));
    QPolygonF line;
    if (n > columns) {
        // The envelope: each column's low and high in turn, so the line sweeps every column's
        // whole range and joins it to the next.
        trace.columns.resize(columns);
        MinMaxColumns(trace.samples, trace.columns);
        line.reserve(static_cast<qsizetype>(2 * columns));
        for (size_t c = 0; c < columns; ++c) {
            const double x = plot.left() + static_cast<double>(c) + 0.5;
            const ColumnRange& range = trace.columns[c];
            const bool rising = c % 2 == 0;
            line.append(QPointF(x, y(rising ? range.low : range.high)));
            line.append(QPointF(x, y(rising ? range.high : range.low)));
        }
    } else {
        line.reserve(static_cast<qsizetype>(n));
        const double step = n > 1 ? plot.width() / static_cast<double>(n - 1) : 0.0;
        for (size_t i = 0; i < n; ++i) {
            line.append(QPointF(plot.left() + step * static_cast<double>(i), y(trace.samples[i])));
        }
    }
    painter.setPen(QPen(colour, 1.0));
    painter.drawPolyline(line);
    if (n == 1) {
        painter.drawEllipse(line.front(), 2.0, 2.0);
    }
}

void ScopeView::Draw(QPainter& painter, QSize size) {
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    const QRectF plot(kLeft, kTop, std::max(1, size.width() - kLeft - kRight),
                      std::max(1, size.height() - kTop - kBottom));
    const double largest =
        std::max(LargestMagnitude(m_stimulus.samples), LargestMagnitude(m_response.samples));
    const double volts = NiceCeiling(std::max(0.01, largest * 1.05));
    const size_t n = std::max(m_stimulus.samples.size(), m_response.samples.size());
    const double span = m_rate > 0 && n > 0 ? static_cast<double>(n) / m_rate : 0.0;

    QFont small = painter.font();
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1.0));
    painter.setFont(small);
    const QFontMetrics metrics(small);
    for (int i = 0; i <= kDivisions; ++i) {
        // Volts: -volts at the bottom to +volts at the top.
        const double yLine = plot.top() + plot.height() * i / kDivisions;
        painter.setPen(kGridColour);
        painter.drawLine(QPointF(plot.left(), yLine), QPointF(plot.right(), yLine));
        const double value = volts * (1.0 - 2.0 * i / kDivisions);
        const QString label = QString::number(value, 'g', 3) + QStringLiteral(" V");
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, yLine - metrics.height() / 2.0, kLeft - 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
        // Time: 0 at the left to the buffer's length at the right.
        const double xLine = plot.left() + plot.width() * i / kDivisions;
        painter.setPen(kGridColour);
        painter.drawLine(QPointF(xLine, plot.top()), QPointF(xLine, plot.bottom()));
        if (span > 0) {
            painter.setPen(Qt::black);
            // The last label ends at the plot's right edge rather than past the window's.
            const bool last = i == kDivisions;
            painter.drawText(
                QRectF(last ? xLine - 100 : xLine - 50, plot.bottom() + 2, 100, metrics.height()),
                (last ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignTop,
                TimeLabel(span * i / kDivisions, span));
        }
    }
    painter.setPen(Qt::gray);
    painter.drawRect(plot);

    painter.setRenderHint(QPainter::Antialiasing, false);
    DrawTrace(painter, m_stimulus, plot, volts, kStimulusColour);
    DrawTrace(painter, m_response, plot, volts, kResponseColour);

    painter.setPen(kStimulusColour);
    painter.drawText(QPointF(plot.left(), kTop - 6), QStringLiteral("AO (stimulus)"));
    painter.setPen(kResponseColour);
    painter.drawText(
        QPointF(plot.left() + metrics.horizontalAdvance("AO (stimulus)") + 16, kTop - 6),
        QStringLiteral("AI (response, last buffer)"));
}

ScopeWindow::ScopeWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Scope"));
    setWindowTitle(QStringLiteral("Scope"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("ScopeCaption"));
    m_view = new ScopeView(this);
    layout->addWidget(m_caption);
    layout->addWidget(m_view, 1);
    resize(760, 420);
}

void ScopeWindow::SetCaption(const QString& text) {
    m_caption->setText(text);
}

}  // namespace stimresp::frontpanel
