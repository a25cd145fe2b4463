#pragma once
// The Sweep window's live Bode plot (Qt Charts): the gain in dB (left axis) and the
// unwrapped phase in degrees (right axis, lag negative) over a log frequency axis labelled
// "10", "1k", "10k". Every point has a marker; points whose flags spoil the transform are
// drawn again as orange squares, and hovering one shows its flags. A crosshair follows the
// mouse: a vertical line on the nearest point with its frequency, gain and phase (and its
// distortion and flags). After a sweep its summary is drawn as markers: the -3 dB corners
// on the corner level and the peak. The last sweeps (up to kOverlays) can stay on the plot
// as thinner lines, each named by its device and time in the legend, until cleared.
//
// A point added while a sweep runs costs little: it is inserted into the series where it
// falls (the whole series is replaced only when the unwrapped phase of other points moves),
// and the axes change only when the point falls outside them.
//
// GUI thread only.

#include <QChartView>
#include <QDateTime>
#include <QString>

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "app/measure/SweepResults.h"

class QCategoryAxis;
class QGraphicsEllipseItem;
class QGraphicsLineItem;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QLogValueAxis;
class QScatterSeries;
class QValueAxis;

namespace stimresp::frontpanel {

class PointMarkers;

class BodePlotView final : public QChartView {
    Q_OBJECT

public:
    static constexpr int kOverlays = 5;

    explicit BodePlotView(QWidget* parent = nullptr);
    ~BodePlotView() override;

    // A new sweep from fromHz to toHz: the points go, the summary's markers too, and the
    // frequency axis spans the sweep.
    void Begin(double fromHz, double toHz);
    // A measured point, put among the others by frequency.
    void Add(const app::measure::SweepRow& row);
    // All the points at once (the sweep's final rows), and the summary's markers over them.
    void Show(std::span<const app::measure::SweepRow> rows);
    void ShowSummary(const app::measure::SweepSummary& summary);

    // Keeps the points on the plot as an overlay named by the device and the time (the
    // oldest of kOverlays goes); nothing without points. Clear removes every overlay.
    void KeepAsOverlay(int device, const QDateTime& when);
    void ClearOverlays();
    int Overlays() const { return static_cast<int>(m_overlays.size()); }
    // The legend's name of overlay i (0 the oldest).
    QString OverlayName(int i) const;

    const std::vector<app::measure::SweepRow>& Rows() const { return m_rows; }
    // The series as drawn (for tests): the gain and the phase of every point, the flagged
    // points, the corners and the peak.
    QLineSeries* GainSeries() const { return m_gain; }
    QLineSeries* PhaseSeries() const { return m_phase; }
    QScatterSeries* FlaggedGainSeries() const { return m_gainFlagged; }
    QScatterSeries* CornerSeries() const { return m_corners; }
    QScatterSeries* PeakSeries() const { return m_peak; }
    // The frequency axis's labels ("10", "100", "1k", ...).
    QStringList FrequencyLabels() const;

    // The crosshair on the point nearest a frequency (what a mouse there shows), its text,
    // and nothing shown (HideCursor).
    void PlaceCursorNear(double frequencyHz);
    void HideCursor();
    QString CursorText() const { return m_cursorText; }
    // The frequency at a place of the view (the mouse's), on the log axis.
    double FrequencyAt(const QPointF& viewPoint) const;

    // Saves the plot as shown (without the crosshair) as PNG, SVG or PDF by the file's
    // extension, safely (the old file stays on failure). Throws std::invalid_argument for
    // another extension and common::FileError when it cannot be written.
    void Export(const std::filesystem::path& file);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Redraw(std::optional<size_t> inserted);
    void FitValueAxes(bool shrink);
    void SetFrequencyRange(double lowHz, double highHz);
    void PlaceCursor();
    QString PointText(const app::measure::SweepRow& row) const;

    QChart* m_chart = nullptr;
    QLogValueAxis* m_frequencyAxis = nullptr;
    QCategoryAxis* m_frequencyLabels = nullptr;
    QValueAxis* m_gainAxis = nullptr;
    QValueAxis* m_phaseAxis = nullptr;
    QLineSeries* m_gain = nullptr;
    QLineSeries* m_phase = nullptr;
    QScatterSeries* m_gainFlagged = nullptr;
    QScatterSeries* m_phaseFlagged = nullptr;
    QScatterSeries* m_corners = nullptr;
    QScatterSeries* m_peak = nullptr;
    struct Overlay {
        QLineSeries* gain = nullptr;
        QLineSeries* phase = nullptr;
    };
    std::vector<Overlay> m_overlays;
    int m_overlaysMade = 0;

    PointMarkers* m_markers = nullptr;  // the points' markers, drawn over the series
    QGraphicsLineItem* m_cursorLine = nullptr;
    QGraphicsEllipseItem* m_cursorGain = nullptr;
    QGraphicsEllipseItem* m_cursorPhase = nullptr;
    QGraphicsSimpleTextItem* m_cursorLabel = nullptr;
    std::optional<size_t> m_cursorRow;
    QString m_cursorText;

    std::vector<app::measure::SweepRow> m_rows;
    std::vector<app::measure::BodePoint> m_points;  // as drawn
    double m_lowDb = 0;
    double m_highDb = 0;
    double m_lowDegrees = 0;
    double m_highDegrees = 0;
};

}  // namespace stimresp::frontpanel
