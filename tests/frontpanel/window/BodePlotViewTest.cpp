// The Sweep window's Bode plot without a sweep: points of the resonant low-pass (2 kHz,
// Q = 5) handed to it as a sweep would.

#include <gtest/gtest.h>

#include <QLineSeries>
#include <QScatterSeries>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "../BoardForTests.h"
#include "frontpanel/window/sweep/BodePlotView.h"

namespace stimresp::frontpanel {
namespace {

namespace measure = app::measure;

measure::SweepRow Row(double frequencyHz) {
    const std::complex<double> s(0.0, frequencyHz / 2000.0);
    const std::complex<double> h = 1.0 / (s * s + s / 5.0 + 1.0);
    measure::SweepRow row;
    row.frequencyHz = static_cast<float>(frequencyHz);
    row.gain = std::abs(h);
    row.gainDb = 20.0 * std::log10(row.gain);
    row.dftPhaseDegrees = std::arg(h) * 180.0 / std::numbers::pi;
    row.responseAmplitude = row.gain;
    row.noiseFloor = 1e-6;
    return row;
}

std::vector<measure::SweepRow> Sweep(int points, double fromHz = 100.0, double toHz = 20000.0) {
    std::vector<measure::SweepRow> rows;
    for (int i = 0; i < points; ++i) {
        rows.push_back(Row(fromHz * std::pow(toHz / fromHz, i / (points - 1.0))));
    }
    return rows;
}

std::string Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BodePlotViewTest : public ::testing::Test {
protected:
    BodePlotViewTest() {
        plot.resize(900, 520);
        plot.show();
    }
    BodePlotView plot;
    testing::TemporaryFolder folder;
};

// Points handed over in any order (refined ones fall between the others) are drawn as the
// same series as all of them shown at once, with the phase unwrapped past -180 degrees.
TEST_F(BodePlotViewTest, PointsAddedInAnyOrderDrawTheSameSeriesAsAllAtOnce) {
    std::vector<measure::SweepRow> rows = Sweep(40);
    std::vector<measure::SweepRow> shuffled = rows;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    plot.Begin(100, 20000);
    for (const measure::SweepRow& row : shuffled) {
        plot.Add(row);
    }
    const QList<QPointF> gain = plot.GainSeries()->points();
    const QList<QPointF> phase = plot.PhaseSeries()->points();
    BodePlotView whole;
    whole.Show(rows);
    EXPECT_EQ(gain, whole.GainSeries()->points());
    EXPECT_EQ(phase, whole.PhaseSeries()->points());
    ASSERT_EQ(gain.size(), 40);
    EXPECT_LT(phase.back().y(), -170.0);
}

// Every point is drawn with a marker: around the first point (far from the others and from
// its phase), the gain's colour covers a disc, more than the line from it does.
TEST_F(BodePlotViewTest, EveryPointIsDrawnWithAMarker) {
    plot.Show(Sweep(3));
    QCoreApplication::processEvents();
    const QImage picture = plot.grab().toImage();
    const measure::SweepRow& first = plot.Rows()[0];
    const QPointF inChart = plot.chart()->mapToPosition(
        {static_cast<double>(first.frequencyHz), first.gainDb}, plot.GainSeries());
    const QPoint centre = plot.mapFromScene(plot.chart()->mapToScene(inChart));
    const QColor gain = plot.GainSeries()->color();
    int coloured = 0;
    for (int dx = -3; dx <= 3; ++dx) {
        for (int dy = -3; dy <= 3; ++dy) {
            const QColor pixel = picture.pixelColor(centre + QPoint(dx, dy));
            coloured += std::abs(pixel.red() - gain.red()) < 40 &&
                                std::abs(pixel.green() - gain.green()) < 40 &&
                                std::abs(pixel.blue() - gain.blue()) < 40
                            ? 1
                            : 0;
        }
    }
    EXPECT_GE(coloured, 20) << "no marker at " << first.frequencyHz << " Hz";
}

// A flagged point is drawn again on the flagged series; the crosshair on it names its flags.
TEST_F(BodePlotViewTest, FlaggedPointsAreDrawnApartAndTheCursorNamesTheirFlags) {
    std::vector<measure::SweepRow> rows = Sweep(9);
    rows[4].flags.clipped = true;
    plot.Show(rows);
    ASSERT_EQ(plot.FlaggedGainSeries()->count(), 1);
    EXPECT_EQ(plot.FlaggedGainSeries()->at(0).x(), rows[4].frequencyHz);
    plot.PlaceCursorNear(rows[4].frequencyHz * 1.01);
    EXPECT_TRUE(plot.CursorText().contains("flags: ")) << plot.CursorText().toStdString();
}

// The mouse over the plot puts the crosshair on the nearest point: its frequency, gain and
// phase; off the plot area it goes.
TEST_F(BodePlotViewTest, TheCursorReadsTheNearestPointAtTheMouse) {
    plot.Show(Sweep(31));
    QCoreApplication::processEvents();
    const measure::SweepRow& peak = plot.Rows()[20];
    const QPointF inChart = plot.chart()->mapToPosition(
        {static_cast<double>(peak.frequencyHz) * 1.02, peak.gainDb}, plot.GainSeries());
    const QPoint inView = plot.mapFromScene(plot.chart()->mapToScene(inChart));
    QTest::mouseMove(plot.viewport(), inView);
    QCoreApplication::processEvents();
    const QString expected = QString::number(peak.frequencyHz, 'g', 6) +
                             " Hz: " + QString::number(peak.gainDb, 'g', 4) + " dB, " +
                             QString::number(peak.dftPhaseDegrees, 'g', 4) + "\u00b0";
    EXPECT_EQ(plot.CursorText(), expected);
    QTest::mouseMove(plot.viewport(), QPoint(2, 2));
    QCoreApplication::processEvents();
    EXPECT_TRUE(plot.CursorText().isEmpty());
}

// The frequency axis is labelled at its decades in the engineering form, and at 2 and 5 times
// them over less than two decades.
TEST_F(BodePlotViewTest, TheFrequencyAxisIsLabelledInTheEngineeringForm) {
    const struct {
        double from;
        double to;
        QStringList labels;
    } cases[] = {
        {10, 20000, {"10", "100", "1k", "10k"}},
        {1000, 20000, {"1k", "2k", "5k", "10k", "20k"}},
        {0.5, 100, {"1", "10", "100"}},
    };
    for (const auto& c : cases) {
        plot.Begin(c.from, c.to);
        EXPECT_EQ(plot.FrequencyLabels(), c.labels) << c.from << " " << c.to;
    }
}

// The summary's peak and corners are drawn where the summary reads them.
TEST_F(BodePlotViewTest, TheSummaryIsDrawnAsMarkers) {
    const std::vector<measure::SweepRow> rows = Sweep(61);
    plot.Show(rows);
    const measure::SweepSummary summary = measure::Summarise(rows);
    ASSERT_TRUE(summary.peak);
    plot.ShowSummary(summary);
    ASSERT_EQ(plot.PeakSeries()->count(), 1);
    EXPECT_NEAR(plot.PeakSeries()->at(0).x(), 2000.0 * std::sqrt(1.0 - 1.0 / 50.0), 20.0);
    ASSERT_EQ(plot.CornerSeries()->count(), static_cast<int>(summary.corners.size()));
    EXPECT_DOUBLE_EQ(plot.CornerSeries()->at(0).y(), summary.cornerLevelDb);
    plot.Begin(100, 20000);
    EXPECT_EQ(plot.PeakSeries()->count(), 0);
}

// At most five sweeps are kept as overlays: the oldest goes.
TEST_F(BodePlotViewTest, FiveOverlaysAtMostTheOldestGoes) {
    const QDateTime start(QDate(2027, 1, 5), QTime(4, 0, 0));
    for (int sweep = 0; sweep < 7; ++sweep) {
        plot.Begin(100, 20000);
        for (const measure::SweepRow& row : Sweep(5)) {
            plot.Add(row);
        }
        plot.KeepAsOverlay(sweep, start.addSecs(sweep));
    }
    ASSERT_EQ(plot.Overlays(), BodePlotView::kOverlays);
    EXPECT_EQ(plot.OverlayName(0), "device 2 at 04:00:02");
    EXPECT_EQ(plot.OverlayName(4), "device 6 at 04:00:06");
    plot.ClearOverlays();
    EXPECT_EQ(plot.Overlays(), 0);
    EXPECT_EQ(plot.GainSeries()->count(), 5);
}

// The plot is saved by the file's extension; another extension is refused and leaves the
// file as it was.
TEST_F(BodePlotViewTest, ExportWritesTheFormatOfTheExtension) {
    plot.Show(Sweep(11));
    const struct {
        const char* name;
        std::string start;
    } cases[] = {
        {"plot.png", "\x89PNG"},
        {"plot.SVG", "<?xml"},
        {"plot.pdf", "%PDF"},
    };
    for (const auto& c : cases) {
        const std::string file = folder.File(c.name);
        plot.Export(file);
        EXPECT_TRUE(Bytes(file).starts_with(c.start)) << c.name;
    }
    const std::string other = folder.File("plot.bmp");
    std::ofstream(other) << "kept";
    EXPECT_THROW(plot.Export(other), std::invalid_argument);
    EXPECT_EQ(Bytes(other), "kept");
}

}  // namespace
}  // namespace stimresp::frontpanel
