// The live scope: a redraw of the longest buffer (32,766 samples of stimulus and response,
// min/max per pixel column) into an image of the scope's size, and the hand-over inside the
// buffer event (a copy of both traces). Goal: the redraw under 5 ms on one core.
//
// Run: taskset -c 3 build/bench/frontpanel/frontpanel_scope_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>
#include <vector>

#include "frontpanel/window/ScopeWindow.h"

namespace {

using stimresp::frontpanel::ScopeView;

constexpr int kLongestBuffer = 32766;

std::vector<float> Sine(int n, double cycles, double amplitude, double phase) {
    std::vector<float> wave(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        wave[static_cast<size_t>(i)] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * cycles * i / n + phase));
    }
    return wave;
}

// Arguments: samples, image width, image height.
void BM_ScopeRedraw(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const std::vector<float> stimulus = Sine(n, 50, 1.0, 0.0);
    const std::vector<float> response = Sine(n, 50, 0.7, -0.8);
    ScopeView view;
    view.SetTraces(stimulus, response, 333333.0);
    const QSize size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        view.Draw(painter, size);
        painter.end();
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["samples"] = n;
}
BENCHMARK(BM_ScopeRedraw)
    ->Args({kLongestBuffer, 752, 384})
    ->Args({kLongestBuffer, 1920, 1080})
    ->Args({1000, 752, 384})
    ->Unit(benchmark::kMillisecond);

// What a buffer event costs the scope: both traces copied, a paint asked for.
void BM_ScopeHandOver(benchmark::State& state) {
    const std::vector<float> stimulus = Sine(kLongestBuffer, 50, 1.0, 0.0);
    const std::vector<float> response = Sine(kLongestBuffer, 50, 0.7, -0.8);
    ScopeView view;
    for (auto _ : state) {
        view.SetTraces(stimulus, response, 333333.0);
    }
}
BENCHMARK(BM_ScopeHandOver)->Unit(benchmark::kMicrosecond);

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
