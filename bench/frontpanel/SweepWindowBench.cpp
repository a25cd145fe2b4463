// A point added to the Sweep window's live Bode plot that holds 200 already (the plot redrawn
// at once, as a sweep's point is): the point put among the others, the series updated, the
// axes fitted where it falls outside them, and the paint of the plot. Goal: under 2 ms. Every
// iteration adds a point, so a run is 40 of them (200 to 240 points on the plot), repeated
// five times: at the end of the sweep (the grid's points, in order) and between the points
// already there (as a refined point falls).
//
// Run: taskset -c 3 build/bench/frontpanel/frontpanel_sweep_window_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include <cmath>
#include <complex>
#include <numbers>

#include "frontpanel/window/sweep/BodePlotView.h"

namespace {

using stimresp::app::measure::SweepRow;
using stimresp::frontpanel::BodePlotView;

// The resonant low-pass (2 kHz, Q = 5) at f.
SweepRow Row(double frequencyHz) {
    const std::complex<double> s(0.0, frequencyHz / 2000.0);
    const std::complex<double> h = 1.0 / (s * s + s / 5.0 + 1.0);
    SweepRow row;
    row.frequencyHz = static_cast<float>(frequencyHz);
    row.gain = std::abs(h);
    row.gainDb = 20.0 * std::log10(row.gain);
    row.dftPhaseDegrees = std::arg(h) * 180.0 / std::numbers::pi;
    return row;
}

// Arguments: the points on the plot before the one measured; 1 for a point between them,
// 0 for one after the last.
void BM_BodePointAdded(benchmark::State& state) {
    BodePlotView plot;
    plot.resize(760, 540);
    plot.show();
    const auto points = static_cast<int>(state.range(0));
    const bool between = state.range(1) != 0;
    plot.Begin(10.0, between ? 20000.0 : 2e6);
    for (int i = 0; i < points; ++i) {
        plot.Add(Row(10.0 * std::pow(2000.0, i / (points - 1.0))));
    }
    QApplication::processEvents();
    plot.repaint();
    int added = 0;
    for (auto _ : state) {
        ++added;
        plot.Add(Row(between ? 15.0 * std::pow(1000.0, (added % 97) / 97.0)
                             : 20000.0 * std::pow(1.01, added)));
        QApplication::processEvents();  // the chart's own layout of the new points
        plot.repaint();
    }
    state.counters["points_at_end"] = static_cast<double>(plot.Rows().size());
}
BENCHMARK(BM_BodePointAdded)
    ->Args({200, 0})
    ->Args({200, 1})
    ->Iterations(40)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The application lives on main's stack, so it is gone before the static objects are.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
