// Workbook file benchmarks:
//  - BM_LayoutUpdateCycle: open the layout workbook, let the analysis write, calculate
//    and transform n = 16384 samples, save. Counters open_ms and
//    save_ms give the two file steps on their own (goal: open + save under 150 ms).
//  - BM_OpenAnalysisWorkbook: read a saved 16384-row analysis workbook.
//  - BM_RecalcAnalysisWorkbook: what `stimresp recalc` does to it: open, calculate every
//    formula, save over itself.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>

#include "AnalysisWorkbook.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"
#include "spreadsheet/xlsx/Recalculation.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace {

using namespace stimresp::spreadsheet;
using Clock = std::chrono::steady_clock;

std::filesystem::path BenchFolder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("stimresp-xlsx-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        xlsx::WriteLayoutWorkbook(path / "layout.xlsx");
        auto analysis =
            stimresp::bench::AnalysedWorkbook(xlsx::ReadWorkbook(path / "layout.xlsx"), 16384);
        xlsx::WriteWorkbook(analysis->Book(), path / "analysis.xlsx");
        return path;
    }();
    return folder;
}

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void BM_LayoutUpdateCycle(benchmark::State& state) {
    const std::filesystem::path folder = BenchFolder();
    double openMs = 0;
    double saveMs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto workbook = xlsx::ReadWorkbook(folder / "layout.xlsx");
        const auto opened = Clock::now();
        auto analysis = stimresp::bench::AnalysedWorkbook(std::move(workbook),
                                                          static_cast<int>(state.range(0)));
        const auto filled = Clock::now();
        xlsx::WriteWorkbook(analysis->Book(), folder / "updated.xlsx");
        const auto saved = Clock::now();
        openMs += Milliseconds(opened - start);
        saveMs += Milliseconds(saved - filled);
    }
    state.counters["open_ms"] = benchmark::Counter(openMs, benchmark::Counter::kAvgIterations);
    state.counters["save_ms"] = benchmark::Counter(saveMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LayoutUpdateCycle)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_OpenAnalysisWorkbook(benchmark::State& state) {
    const std::filesystem::path file = BenchFolder() / "analysis.xlsx";
    for (auto _ : state) {
        auto workbook = xlsx::ReadWorkbook(file);
        benchmark::DoNotOptimize(workbook.get());
    }
}
BENCHMARK(BM_OpenAnalysisWorkbook)->Unit(benchmark::kMillisecond);

void BM_RecalcAnalysisWorkbook(benchmark::State& state) {
    const std::filesystem::path folder = BenchFolder();
    std::filesystem::copy_file(folder / "analysis.xlsx", folder / "recalc.xlsx",
                               std::filesystem::copy_options::overwrite_existing);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            xlsx::RecalculateWorkbookFile(folder / "recalc.xlsx", folder / "recalc.xlsx"));
    }
}
BENCHMARK(BM_RecalcAnalysisWorkbook)->Unit(benchmark::kMillisecond);

}  // namespace
