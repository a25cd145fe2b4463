#pragma once
// The live scope: the stimulus (AO) and the response (AI, the last buffer read) against time,
// in volts, in a window of its own opened from the strip under the panel. Each buffer of a run
// is handed over as it is read (a copy, nothing more, inside the buffer event); the drawing
// happens at the next paint, so when buffers come faster than the screen takes them the
// frames in between are never drawn, while every buffer is still read, saved and analysed by
// the panel. A trace longer than the plot is wide is drawn by its minimum and maximum per
// pixel column (ScopeTrace).
//
// GUI thread only.

#include <QWidget>

#include <cstdint>
#include <span>
#include <vector>

#include "frontpanel/window/ScopeTrace.h"

class QLabel;

namespace stimresp::frontpanel {

class ScopeView final : public QWidget {
public:
    explicit ScopeView(QWidget* parent = nullptr);

    // The traces to show next (copied): the stimulus played in every buffer and the buffer
    // read, both at samplingFrequency. Asks for a paint; draws nothing itself.
    void SetTraces(std::span<const float> stimulus, std::span<const float> response,
                   double samplingFrequency);

    // Draws the plot into painter over size pixels (what a paint of the view draws).
    void Draw(QPainter& painter, QSize size);

    int64_t TracesGiven() const { return m_given; }
    int64_t FramesDrawn() const { return m_frames; }
    // Nanoseconds spent drawing, all frames together.
    int64_t DrawingNanoseconds() const { return m_drawingNanoseconds; }

    QSize sizeHint() const override { return {720, 360}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Trace {
        std::vector<float> samples;
        std::vector<ColumnRange> columns;
    };
    void DrawTrace(QPainter& painter, Trace& trace, const QRectF& plot, double volts,
                   const QColor& colour);

    Trace m_stimulus;
    Trace m_response;
    double m_rate = 0;
    int64_t m_given = 0;
    int64_t m_frames = 0;
    int64_t m_drawingNanoseconds = 0;
};

class ScopeWindow final : public QWidget {
public:
    explicit ScopeWindow(QWidget* parent = nullptr);

    ScopeView& View() const { return *m_view; }
    // The line above the plot: which buffer is shown.
    void SetCaption(const QString& text);

private:
    QLabel* m_caption = nullptr;
    ScopeView* m_view = nullptr;
};

}  // namespace stimresp::frontpanel
