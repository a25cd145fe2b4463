// UpdateGridWindow at the largest buffer (32,766 samples): the front panel filling the grid's
// text store over a panel without a window, and the same in the window Acquire on the
// offscreen platform, where the view is told of the new texts and the grid is painted; and
// scrolling the window's grid from the first to the last of its 32,767 rows.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTableView>

#include <memory>
#include <string>

#include "common/Dialogs.h"
#include "daq/DriverRegistry.h"
#include "daq/sim/SimDriver.h"
#include "frontpanel/FrontPanel.h"
#include "frontpanel/HeadlessPanel.h"
#include "frontpanel/window/Acquire.h"
#include "frontpanel/window/GridView.h"

namespace {

using namespace stimresp;
using frontpanel::Control;

constexpr int kSamples = 32766;

daq::DriverRegistry& VirtualBoard() {
    static daq::DriverRegistry* registry = [] {
        auto* r = new daq::DriverRegistry;
        daq::sim::SimSettings settings;
        settings.clock = daq::sim::SimClock::Virtual;
        r->Register(std::string(daq::sim::kSimDriverName),
                    [settings] { return std::make_shared<daq::sim::SimDriver>(settings); });
        return r;
    }();
    return *registry;
}

frontpanel::FrontPanelOptions Options() {
    frontpanel::FrontPanelOptions options;
    options.registry = &VirtualBoard();
    options.programFolder = std::filesystem::temp_directory_path();
    return options;
}

// A one-shot run at the largest buffer, so both data columns hold real values.
template <typename PanelType>
void Measure(PanelType& panel, frontpanel::FrontPanel& core, const std::function<void()>& drain) {
    panel.SetText(Control::NumberOfSamplesTextBox, std::to_string(kSamples));
    core.LostFocus(frontpanel::ParameterBox::NumberOfSamples);
    panel.SetValue(Control::chkUpdateOnEnd, 0);
    core.Click(Control::cmdStart);
    drain();
}

void BM_UpdateGridWindow_Core(benchmark::State& state) {
    frontpanel::HeadlessPanel panel;
    common::ScriptedDialogs dialogs;
    frontpanel::FrontPanel core(panel, dialogs, Options());
    core.Load();
    Measure(panel, core, [&] {
        panel.RunUntil([&] { return panel.IsEnabled(Control::cmdStart); },
                       std::chrono::seconds(60));
    });
    for (auto _ : state) {
        core.Click(Control::cmdUpdateGridWindow);
    }
    state.counters["rows"] = panel.Grid().Rows();
}
BENCHMARK(BM_UpdateGridWindow_Core)->Unit(benchmark::kMillisecond);

QApplication& Application() {
    static int argc = 1;
    static char name[] = "frontpanel_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(argc, argv);
    return application;
}

struct WindowBench {
    WindowBench() : window(dialogs, Options()) {
        Application();
        window.SetEndFunction([](int) {});
        window.Load();
        window.show();
        Measure(window, window.Core(), [&] {
            window.RunEventsUntil([&] { return window.IsEnabled(Control::cmdStart); },
                                  std::chrono::seconds(60));
        });
    }
    common::ScriptedDialogs dialogs;
    frontpanel::Acquire window;
};

void BM_UpdateGridWindow_Window(benchmark::State& state) {
    Application();
    WindowBench bench;
    QTableView& grid = bench.window.Grid1();
    for (auto _ : state) {
        bench.window.Core().Click(Control::cmdUpdateGridWindow);
        grid.viewport()->repaint();
    }
    state.counters["rows"] = bench.window.Grid().Rows();
}
BENCHMARK(BM_UpdateGridWindow_Window)->Unit(benchmark::kMillisecond);

void BM_ScrollGridEndToEnd_Window(benchmark::State& state) {
    Application();
    WindowBench bench;
    QTableView& grid = bench.window.Grid1();
    bench.window.Core().Click(Control::cmdUpdateGridWindow);
    QScrollBar* bar = grid.verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->maximum());
        grid.viewport()->repaint();
        bar->setValue(bar->minimum());
        grid.viewport()->repaint();
    }
}
BENCHMARK(BM_ScrollGridEndToEnd_Window)->Unit(benchmark::kMillisecond);

}  // namespace
