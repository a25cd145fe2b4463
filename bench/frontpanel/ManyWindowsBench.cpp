// Windows made and destroyed one after another in one process, each after a one-shot run
// and an "Update Excel" of 16384 samples on the simulated board's virtual clock: the update of
// the Nth window against the first's. Nothing of a destroyed window may stay behind and slow
// the next ones down.
//
// What did: every window of a process updates the same layout workbook (the program folder's
// layout.xlsx), and each update's transform texts (two columns of 16384 complex numbers) once
// stayed in the workbook's shared strings after the cells had new ones, so the file and every
// later read and save grew window by window (sharedStrings.xml 2.8 MB after one window, 7.5 MB
// after seven; the bare update 147 ms to 266 ms). The counters show the workbook's size and the
// process's resident memory at the measured window: both stay flat now.
//
// Run: taskset -c 3 build/bench/frontpanel/frontpanel_many_windows_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/Dialogs.h"
#include "daq/DriverRegistry.h"
#include "daq/sim/SimDriver.h"
#include "frontpanel/FrontPanel.h"
#include "frontpanel/window/Acquire.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"

namespace {

using namespace stimresp;
using frontpanel::Control;

constexpr int16_t kSamples = 16384;

// Never destroyed: requests of the last window may still hold its drivers at exit.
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

struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("stimresp-many-windows-bench-" + std::to_string(getpid()));
    Folder() {
        std::filesystem::create_directories(path);
        spreadsheet::xlsx::WriteLayoutWorkbook(path / "layout.xlsx");
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path& ProgramFolder() {
    static const Folder folder;
    return folder.path;
}

// A window after a one-shot run of 16384 samples (20 cycles), autosave ticked, "Make Excel
// visible" off.
class WindowAfterARun {
public:
    WindowAfterARun() : m_window(m_dialogs, Options()) {
        m_window.SetEndFunction([](int) {});
        m_window.Load();
        m_window.show();
        QApplication::processEvents();
        m_window.SetText(Control::NumberOfSamplesTextBox, std::to_string(kSamples));
        m_window.Core().LostFocus(frontpanel::ParameterBox::NumberOfSamples);
        m_window.SetText(Control::CyclesTextBox, "20");
        m_window.Core().LostFocus(frontpanel::ParameterBox::Cycles);
        m_window.SetValue(Control::chkUpdateOnEnd, 0);
        m_window.SetValue(Control::chkSaveAfterUpdate, 1);
        m_window.SetValue(Control::chkMakeExcelVisible, 0);
        m_window.Core().Click(Control::cmdStart);
        m_window.RunEventsUntil([&] { return m_window.IsEnabled(Control::cmdStart); },
                                std::chrono::seconds(60));
    }
    void Update() {
        m_window.Core().Click(Control::cmdUpdateExcelWindow);
        QApplication::processEvents();  // the first paint of OLE1
    }
    bool Updated() const {
        return m_window.Text(Control::StatusLabel) == "Stopped." && m_dialogs.Calls().empty();
    }
    void Exit() { m_window.Core().Click(Control::cmdExit); }

private:
    static frontpanel::FrontPanelOptions Options() {
        frontpanel::FrontPanelOptions options;
        options.registry = &VirtualBoard();
        options.programFolder = ProgramFolder();
        return options;
    }
    common::ScriptedDialogs m_dialogs;
    frontpanel::Acquire m_window;
};

double ResidentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    double resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// The windows made and destroyed so far in this process.
int g_windowsGone = 0;

// Argument: which window of the process is measured (windows before it are made, run,
// updated, exited and destroyed first).
void BM_UpdateOfTheNthWindow(benchmark::State& state) {
    while (g_windowsGone + 1 < state.range(0)) {
        WindowAfterARun window;
        window.Update();
        window.Exit();
        ++g_windowsGone;
    }
    WindowAfterARun window;
    for (auto _ : state) {
        window.Update();
    }
    if (!window.Updated()) {
        state.SkipWithError("the update did not run to its end");
    }
    window.Exit();
    ++g_windowsGone;
    state.counters["window"] = static_cast<double>(g_windowsGone);
    state.counters["layout_bytes"] =
        static_cast<double>(std::filesystem::file_size(ProgramFolder() / "layout.xlsx"));
    state.counters["rss_MB"] = ResidentMegabytes();
}
BENCHMARK(BM_UpdateOfTheNthWindow)
    ->Arg(1)
    ->Arg(2)
    ->Arg(10)
    ->Arg(25)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
