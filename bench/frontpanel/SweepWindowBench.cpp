// A point added to the Sweep window's live Bode plot that holds 200 already (the plot redrawn
// at once, as a sweep's point is): the hand-over on the window's thread, the series replaced,
// the axes fitted, and the paint of the window. Goal: under 2 ms. Every iteration adds a point,
// so a run is 40 of them (200 to 240 points on the plot), repeated five times.
//
// Run: taskset -c 3 build/bench/frontpanel/frontpanel_sweep_window_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include <cmath>
#include <complex>
#include <numbers>

#include "daq/BuiltInDrivers.h"
#include "frontpanel/window/sweep/SweepWindow.h"

namespace {

using stimresp::app::measure::SweepRow;
using stimresp::frontpanel::SweepWindow;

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

// Argument: the points on the plot before the one measured.
void BM_BodePointAdded(benchmark::State& state) {
    SweepWindow window(stimresp::daq::BuiltInDriverRegistry(), [] { return int16_t{2}; });
    window.resize(1000, 560);
    window.show();
    const auto points = static_cast<int>(state.range(0));
    for (int i = 0; i < points; ++i) {
        window.AddRow(Row(10.0 * std::pow(2000.0, i / (points - 1.0))));
    }
    QApplication::processEvents();
    int added = 0;
    for (auto _ : state) {
        // Between the points already there, as a refined point would fall.
        window.AddRow(Row(15.0 * std::pow(1000.0, (added++ % 97) / 97.0)));
        QApplication::processEvents();  // the chart's own layout of the new points
        window.repaint();
    }
    state.counters["points_at_end"] = static_cast<double>(window.Rows().size());
}
BENCHMARK(BM_BodePointAdded)
    ->Arg(200)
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
