#pragma once
// One chart of a worksheet drawn with Qt Charts from the workbook's chart model: its
// series over the cells of their ranges (scatter charts against their x values, line
// charts against the positions 1, 2, 3, ...), and both axes as the workbook holds them:
// minimum, maximum, major unit, logarithmic scale and base, reversed order, and where
// each axis crosses the other. Where an axis is automatic, its limits and unit are the
// engine's automatic scale over the plotted values (Axis::ScaleInUse over the same values
// the host's axis reads use), so the view shows the numbers a read of MinimumScale or
// MaximumScale returns.
//
// What Qt Charts cannot place is approximated: tick labels sit at the plot's edge (the
// "low" position of the layout's charts) and an axis that crosses the other one inside
// the plot is drawn there as a thin line; on a logarithmic axis ticks fall on the powers
// of the base, whatever its major unit; minor units are not drawn. Presentation the
// model does not hold (axis titles, tick-label formats, gridlines, series colours and
// markers, the legend) comes from the file (WorkbookPresentation); a chart without it is
// drawn with value-axis gridlines, lines without markers and a legend below. A chart
// drawn lower than 230 pixels leaves its legend out.
//
// Readable at the front panel's sizes: below 320 pixels of height the labels and titles use
// small fonts; a linear axis whose unit would crowd its labels ticks at a multiple of it
// (2, 5, 10, ... times); a logarithmic axis is labelled "10", "1k", "100k"; a line of 30
// points or fewer is drawn with markers, so a single point shows.
//
// Window thread only.

#include <QChartView>
#include <QList>
#include <QPointF>
#include <QValueAxis>
#include <QXYSeries>

#include <vector>

#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/engine/chart/ChartModel.h"
#include "spreadsheet/xlsx/WorkbookPresentation.h"

namespace stimresp::frontpanel::view {

// A number as an axis label in the engineering form: "10", "1k", "100k", "2.5M", "1m".
QString EngineeringLabel(double value);

class SheetChartView : public QChartView {
public:
    explicit SheetChartView(QWidget* parent = nullptr);

    // Draws the chart anew: reads its series' cells through the workbook (GetValue, so an
    // out-of-date formula is computed first in automatic calculation) and sets the axes.
    void Show(const spreadsheet::engine::Chart& chart, spreadsheet::engine::Workbook& workbook,
              const spreadsheet::xlsx::ChartPresentation* presentation);

    // What was drawn, for tests and tools: the scales in use and, per series, the points
    // its cells give (a long series is handed to Qt Charts as the envelope that the
    // plot's pixel columns can show: per column its first, lowest, highest and last point,
    // which draws the same line).
    struct Drawn {
        spreadsheet::engine::AxisScale categoryScale;
        spreadsheet::engine::AxisScale valueScale;
        bool categoryLogarithmic = false;
        bool valueLogarithmic = false;
        std::vector<int> seriesPoints;
    };
    const Drawn& LastDrawn() const { return m_drawn; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetPoints();
    // Fonts by the chart's size: small ones below 320 pixels of height (the front panel's).
    bool Small() const;
    QFont LabelFont() const;
    QFont AxisTitleFont() const;
    QFont ChartTitleFont() const;
    void ApplyFonts();
    // Ticks of the linear axes at the workbook's unit where their labels fit the view's size,
    // else at a multiple of it.
    void FitTicks();

    struct TickedAxis {
        QValueAxis* axis;  // owned by the chart
        spreadsheet::engine::AxisScale scale;
        QString format;
        bool horizontal;
    };

    Drawn m_drawn;
    std::vector<TickedAxis> m_ticks;
    std::vector<QList<QPointF>> m_points;  // per drawn series, in cell order
    std::vector<QXYSeries*> m_series;      // owned by the chart
    int m_envelopeColumns = 0;
    bool m_legend = false;
};

}  // namespace stimresp::frontpanel::view
