// The 31-point sweep of device 0 from 10 Hz to 20 kHz through `stimresp sweep`, in the
// process, on the simulated board's virtual clock: every point typed into the front
// panel's boxes, run, analysed by the DFT and by the layout workbook and logged there, the
// CSV saved after every point, the refinement's extra points around the corner (measured,
// logged and saved the same way), the workbook saved once and the Bode plot drawn at the
// end. The sweep should take under 3 s.
// Each iteration starts from a fresh copy of the default layout (copied outside the timed
// part). The figure is the wall time of one sweep.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Verbs.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"

namespace {

using stimresp::app::RunSweepVerb;

void SweepOfDevice0(benchmark::State& state) {
    // Before the board is first opened: its settings are read then.
    ::setenv("STIMRESP_SIM_SETTINGS", "clock=virtual", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("stimresp-sweep-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path fresh = folder / "default-layout.xlsx";
    stimresp::spreadsheet::xlsx::WriteLayoutWorkbook(fresh);
    const std::filesystem::path layout = folder / "layout.xlsx";
    const std::vector<std::string> args = {"--device", "0",
                                           "--from",   "10",
                                           "--to",     "20000",
                                           "--points", "31",
                                           "--layout", layout.string(),
                                           "--csv",    (folder / "bode.csv").string(),
                                           "--png",    (folder / "bode.png").string()};
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(fresh, layout,
                                   std::filesystem::copy_options::overwrite_existing);
        std::ostringstream out;
        std::ostringstream err;
        state.ResumeTiming();
        const int code = RunSweepVerb(args, out, err);
        if (code != 0) {
            state.SkipWithError(("the sweep failed: " + err.str()).c_str());
            break;
        }
        benchmark::DoNotOptimize(out.str().size());
    }
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(SweepOfDevice0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
