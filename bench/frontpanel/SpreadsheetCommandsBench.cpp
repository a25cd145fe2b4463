// "Update Excel" in the window Acquire on the offscreen platform at n = 16384 (a one-shot
// run on the simulated board's virtual clock first): the click end to end, CloseLink, the
// update, OpenLink of OLE1 and its first paint; beside it, in the same run, the bare
// UpdateAnalysisWorkbook on the same data, flags and file. Goal: the click within 1.5 times
// the bare update. And OpenLink of OLE1 after such an update, read, model and first paint of
// the active sheet with both its charts at the front panel's size: goal under 150 ms.
//
// Both updates save the workbook (autosave ticked) and log the point (the same frequency
// every time, so the log keeps one row); "Make Excel visible" is off unless the argument
// visible is 1, where the visible spreadsheet's window draws each step as well.
//
// One front panel serves every benchmark of the process, as one window serves the program:
// a process that makes and destroys the window with a run on the board many times gets
// slower from one to the next (seen here, with the bare update as slow as the rest). Run
// one benchmark a process (--benchmark_filter) for figures to compare.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QPixmap>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/Dialogs.h"
#include "daq/DriverRegistry.h"
#include "daq/sim/SimDriver.h"
#include "frontpanel/FrontPanel.h"
#include "frontpanel/view/WorkbookView.h"
#include "frontpanel/window/Acquire.h"
#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/SpreadsheetHost.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"

namespace {

using namespace stimresp;
using frontpanel::Control;

constexpr int16_t kSamples = 16384;

// Never destroyed: at exit it would outlive Qt's own objects made after it (the input
// devices of the first window) and crash freeing them.
QApplication& Application() {
    static QApplication* application = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "frontpanel_spreadsheet_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *application;
}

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

// The program's folder with the layout workbook, removed at exit.
const std::filesystem::path& ProgramFolder() {
    struct Folder {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("stimresp-update-bench-" + std::to_string(getpid()));
        Folder() {
            std::filesystem::create_directories(path);
            spreadsheet::xlsx::WriteLayoutWorkbook(path / "layout.xlsx");
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

// The front panel after a one-shot run of 16384 samples (20 cycles at 50 kHz, 61 Hz),
// autosave ticked, the grid left alone; one update done, so the workbook holds the analysis
// of this size and OLE1 shows it.
struct FrontPanelAfterARun {
    FrontPanelAfterARun() : window(dialogs, Options()) {
        window.SetEndFunction([](int) {});
        window.Load();
        window.show();
        QApplication::processEvents();
        window.SetText(Control::NumberOfSamplesTextBox, std::to_string(kSamples));
        window.Core().LostFocus(frontpanel::ParameterBox::NumberOfSamples);
        window.SetText(Control::CyclesTextBox, "20");
        window.Core().LostFocus(frontpanel::ParameterBox::Cycles);
        window.SetValue(Control::chkUpdateOnEnd, 0);
        window.SetValue(Control::chkSaveAfterUpdate, 1);
        window.SetValue(Control::chkMakeExcelVisible, 0);
        window.Core().Click(Control::cmdStart);
        window.RunEventsUntil([&] { return window.IsEnabled(Control::cmdStart); },
                              std::chrono::seconds(60));
        Click();
    }
    static frontpanel::FrontPanelOptions Options() {
        Application();
        frontpanel::FrontPanelOptions options;
        options.registry = &VirtualBoard();
        options.programFolder = ProgramFolder();
        return options;
    }
    void Click() {
        window.Core().Click(Control::cmdUpdateExcelWindow);
        QApplication::processEvents();  // the first paint of OLE1
    }
    common::ScriptedDialogs dialogs;
    frontpanel::Acquire window;
};

FrontPanelAfterARun& Panel() {
    static FrontPanelAfterARun panel;
    return panel;
}

void CheckUpdated(benchmark::State& state, const frontpanel::Acquire& window,
                  const common::ScriptedDialogs& dialogs) {
    if (window.Text(Control::StatusLabel) != "Stopped." || !dialogs.Calls().empty() ||
        !window.Ole1().HasWorkbook()) {
        state.SkipWithError("the update did not run to its end");
    }
}

void BM_UpdateExcelClick(benchmark::State& state) {
    FrontPanelAfterARun& panel = Panel();
    panel.window.SetValue(Control::chkMakeExcelVisible, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        panel.Click();
    }
    panel.window.SetValue(Control::chkMakeExcelVisible, 0);
    CheckUpdated(state, panel.window, panel.dialogs);
}
BENCHMARK(BM_UpdateExcelClick)
    ->ArgName("visible")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The analysis's panel with the window's flags: not visible, Hanning, autosave.
class BarePanel final : public spreadsheet::AnalysisPanel {
public:
    explicit BarePanel(std::string layout) : m_layout(std::move(layout)) {}
    void SetStatusCaption(std::string_view) override {}
    std::string ExcelLinkText() const override { return m_layout; }
    spreadsheet::CheckBoxValue MakeExcelVisibleValue() const override { return 0; }
    spreadsheet::CheckBoxValue HanningValue() const override { return 1; }
    spreadsheet::CheckBoxValue SaveAfterUpdateValue() const override { return 1; }

private:
    std::string m_layout;
};

void BM_BareUpdateAnalysisWorkbook(benchmark::State& state) {
    FrontPanelAfterARun& panel = Panel();
    const frontpanel::MeasurementState& measured = panel.window.Core().State();
    const std::vector<float> input(measured.InputData().begin(), measured.InputData().end());
    const std::vector<float> output(measured.OutputData().begin(), measured.OutputData().end());
    BarePanel bare(panel.window.Text(Control::FileBoxExcelLink));
    common::ScriptedDialogs dialogs;
    const spreadsheet::SpreadsheetHost host(dialogs);
    for (auto _ : state) {
        auto results = spreadsheet::UpdateAnalysisWorkbook(
            input, output, measured.StimulusParameters, bare, measured.NumberOfSamples(),
            measured.SamplingFrequency, false, true, host);
        benchmark::DoNotOptimize(results);
        QApplication::processEvents();
    }
    if (!dialogs.Calls().empty()) {
        state.SkipWithError("the update asked something");
    }
}
BENCHMARK(BM_BareUpdateAnalysisWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime();

// OLE1 at the front panel's size, linked again to the updated workbook: read, model, and
// the first paint of the analysis sheet with its two charts. CloseLink, which frees the
// workbook shown before, is left out of the time.
void BM_OpenLinkOfOle1(benchmark::State& state) {
    FrontPanelAfterARun& panel = Panel();
    frontpanel::view::WorkbookView& ole1 = panel.window.Ole1();
    for (auto _ : state) {
        state.PauseTiming();
        panel.window.CloseLink();
        state.ResumeTiming();
        panel.window.OpenLink(nullptr);
        QApplication::processEvents();
        QPixmap picture = ole1.grab();
        benchmark::DoNotOptimize(picture);
    }
    state.counters["width"] = ole1.width();
    state.counters["height"] = ole1.height();
    CheckUpdated(state, panel.window, panel.dialogs);
}
BENCHMARK(BM_OpenLinkOfOle1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The other part of the click that the bare update does not have: CloseLink, which frees
// the workbook OLE1 shows.
void BM_CloseLinkOfOle1(benchmark::State& state) {
    FrontPanelAfterARun& panel = Panel();
    for (auto _ : state) {
        state.PauseTiming();
        panel.window.OpenLink(nullptr);
        state.ResumeTiming();
        panel.window.CloseLink();
    }
    panel.window.OpenLink(nullptr);
}
BENCHMARK(BM_CloseLinkOfOle1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
