// The analysis sheet written, calculated and transformed through the host objects, at the
// largest transform length (n = L = 16384, windowed), its memory, and a single cell write
// beside 100,000 formulas that do not depend on it. BM_AnalysisUpdateWithFiles is the
// whole update on the default layout workbook on disk: open, write, calculate, the two
// transforms, calculate, the chart sources, save (counters: each step in ms, and the
// save's processor time).
//
// Run: build/bench/spreadsheet/host/stimresp_host_bench

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <time.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <chrono>
#include <filesystem>

#include "spreadsheet/host/Application.h"
#include "spreadsheet/host/TestWorkbooks.h"
#include "spreadsheet/host/XlsxWorkbookFiles.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"

namespace stimresp::spreadsheet::host {
namespace {

constexpr int kSamples = 16384;
constexpr int kLength = 16384;

struct Signals {
    std::vector<float> stimulus;
    std::vector<float> response;
};

Signals MakeSignals() {
    Signals s;
    for (int i = 0; i < kSamples; ++i) {
        const double phase = 2 * std::numbers::pi * 16 * i / kSamples;
        s.stimulus.push_back(static_cast<float>(std::sin(phase)));
        s.response.push_back(static_cast<float>(0.5 * std::sin(phase - 0.3)));
    }
    return s;
}

std::shared_ptr<fixtures::MemoryWorkbookFiles> LayoutFiles() {
    auto files = std::make_shared<fixtures::MemoryWorkbookFiles>();
    files->files["layout.xlsx"] = fixtures::MakeLayoutWorkbook;
    return files;
}

std::string Rows(const char* first, const char* last, int lastRow) {
    return std::string("$") + first + "$2:$" + last + "$" + std::to_string(lastRow);
}

// The analysis sheet's writes in their order, windowed, for n = L.
void WriteAnalysisSheet(Worksheet& sheet, const Signals& signals) {
    const int n = kSamples;
    const int last = kLength + 1;
    for (int j = 0; j < n; ++j) {
        sheet.Cells(j + 2, 1).SetValue(j + 1);
        sheet.Cells(j + 2, 3).SetValue(static_cast<double>(signals.stimulus[j]));
        sheet.Cells(j + 2, 4).SetValue(static_cast<double>(signals.response[j]));
    }
    sheet.Range("B2").SetValue("=($A2*$N$19)/$N$20");
    sheet.Range("G2").SetValue("=IF(IMABS($E2)=0,-100,20*LOG10(IMABS($E2)))");
    sheet.Range("H2").SetValue("=IF(IMABS($F2)=0,-100,20*LOG10(IMABS($F2)))");
    sheet.Range("I2").SetValue("=DEGREES(ATAN2(IMREAL($E2),IMAGINARY($E2)))");
    sheet.Range("J2").SetValue("=DEGREES(ATAN2(IMREAL($F2),IMAGINARY($F2)))");
    sheet.Range("$A$" + std::to_string(kLength + 2) + ":$T$37768").Clear();
    sheet.Range(Rows("B", "B", last)).FillDown();
    sheet.Range(Rows("G", "J", last)).FillDown();
    const std::string dataEnd = std::to_string(n + 1);
    sheet.Range("N2").SetValue("=(MAX($C$2:$C$" + dataEnd + ")-MIN($C$2:$C$" + dataEnd + "))/2");
    sheet.Range("N4").SetValue("=(MAX($D$2:$D$" + dataEnd + ")-MIN($D$2:$D$" + dataEnd + "))/2");
    sheet.Range("N6").SetValue("=$N$4/$N$2");
    sheet.Range("N8").SetValue("=20*LOG10($N$6)");
    sheet.Range("N10").SetValue("=360*((48.5)/($N$20/$N$17))");
    sheet.Range("N12").SetValue("=(1/$N$14)");
    sheet.Range("N14").SetValue(static_cast<double>(16.0f));
    sheet.Range("N17").SetValue(static_cast<double>(16.0f));
    sheet.Range("N18").SetValue(kLength);
    sheet.Range("N19").SetValue(48000.0);
    sheet.Range("N20").SetValue(n);
    sheet.Range("K2").SetValue("=(0.5-0.5*COS(2*PI()*$A2/$N$18))");
    sheet.Range(Rows("K", "K", last)).FillDown();
    sheet.Range("L2").SetValue("=$C2*$K2");
    sheet.Range("M2").SetValue("=$D2*$K2");
    sheet.Range(Rows("L", "L", last)).FillDown();
    sheet.Range(Rows("M", "M", last)).FillDown();
}

// Calculate, the two transforms (with the clear of their output), Calculate again.
void TransformAndCalculate(Application& app, Worksheet& sheet) {
    const int last = kLength + 1;
    app.Calculate();
    sheet.Range(Rows("E", "F", last)).Clear();
    app.Run("ATPVBAEN.XLA!Fourier", sheet.Range(Rows("L", "L", last)),
            sheet.Range(Rows("E", "E", last)), false, false);
    app.Run("ATPVBAEN.XLA!Fourier", sheet.Range(Rows("M", "M", last)),
            sheet.Range(Rows("F", "F", last)), false, false);
    app.Calculate();
}

struct Update {
    Application app;
    Workbook workbook;
    Worksheet sheet;

    explicit Update(std::shared_ptr<WorkbookFiles> files, const std::string& path = "layout.xlsx")
        : app(std::move(files)),
          workbook(app.Workbooks().Open(path)),
          sheet(workbook.Worksheets("Sheet1")) {
        app.AddIns("Analysis ToolPak").SetInstalled(true);
        app.AddIns("Analysis ToolPak - VBA").SetInstalled(true);
        app.SetCalculation(kCalculationManual);
    }
};

long ResidentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// (b) Registered first so that it runs in a fresh process heap: the growth of resident
// memory while the sheet is built and calculated, and the heap bytes in use for it.
void BM_AnalysisSheetMemory(benchmark::State& state) {
    const Signals signals = MakeSignals();
    const auto files = LayoutFiles();
    for (auto _ : state) {
        const long rssBefore = ResidentBytes();
        const size_t heapBefore = mallinfo2().uordblks;
        auto update = std::make_unique<Update>(files);
        WriteAnalysisSheet(update->sheet, signals);
        TransformAndCalculate(update->app, update->sheet);
        const long rssAfter = ResidentBytes();
        const size_t heapAfter = mallinfo2().uordblks;
        state.counters["rss_growth_MB"] = static_cast<double>(rssAfter - rssBefore) / 1e6;
        state.counters["heap_in_use_MB"] =
            static_cast<double>(heapAfter) / 1e6 - static_cast<double>(heapBefore) / 1e6;
        update->app.Quit();
    }
}
BENCHMARK(BM_AnalysisSheetMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// (a) The whole update's spreadsheet work for n = L = 16384.
void BM_AnalysisSheetUpdate(benchmark::State& state) {
    const Signals signals = MakeSignals();
    const auto files = LayoutFiles();
    for (auto _ : state) {
        Update update(files);
        WriteAnalysisSheet(update.sheet, signals);
        TransformAndCalculate(update.app, update.sheet);
        benchmark::DoNotOptimize(update.sheet.Range("N6").Value());
        state.PauseTiming();
        update.app.Quit();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AnalysisSheetUpdate)->Unit(benchmark::kMillisecond);

// The parts of (a) on their own, to see where the time goes.
void BM_AnalysisSheetWriteOnly(benchmark::State& state) {
    const Signals signals = MakeSignals();
    const auto files = LayoutFiles();
    for (auto _ : state) {
        state.PauseTiming();
        auto update = std::make_unique<Update>(files);
        state.ResumeTiming();
        WriteAnalysisSheet(update->sheet, signals);
        state.PauseTiming();
        update.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AnalysisSheetWriteOnly)->Unit(benchmark::kMillisecond);

void BM_AnalysisSheetCalculateAndTransform(benchmark::State& state) {
    const Signals signals = MakeSignals();
    const auto files = LayoutFiles();
    for (auto _ : state) {
        state.PauseTiming();
        auto update = std::make_unique<Update>(files);
        WriteAnalysisSheet(update->sheet, signals);
        state.ResumeTiming();
        TransformAndCalculate(update->app, update->sheet);
        state.PauseTiming();
        update.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AnalysisSheetCalculateAndTransform)->Unit(benchmark::kMillisecond);

// The steps of TransformAndCalculate one by one, each in a workbook that has had the
// steps before it.
void BM_AnalysisSheetSteps(benchmark::State& state) {
    const Signals signals = MakeSignals();
    const auto files = LayoutFiles();
    const int last = kLength + 1;
    const int step = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto update = std::make_unique<Update>(files);
        Worksheet& sheet = update->sheet;
        Application& app = update->app;
        WriteAnalysisSheet(sheet, signals);
        auto runs = [&] {
            app.Run("ATPVBAEN.XLA!Fourier", sheet.Range(Rows("L", "L", last)),
                    sheet.Range(Rows("E", "E", last)), false, false);
            app.Run("ATPVBAEN.XLA!Fourier", sheet.Range(Rows("M", "M", last)),
                    sheet.Range(Rows("F", "F", last)), false, false);
        };
        if (step > 0) {
            app.Calculate();
        }
        if (step > 1) {
            runs();
        }
        state.ResumeTiming();
        switch (step) {
            case 0:
                app.Calculate();
                break;
            case 1:
                runs();
                break;
            default:
                app.Calculate();
                break;
        }
        state.PauseTiming();
        update.reset();
        state.ResumeTiming();
    }
    state.SetLabel(step == 0   ? "first Calculate"
                   : step == 1 ? "two Fourier runs"
                               : "second Calculate");
}
BENCHMARK(BM_AnalysisSheetSteps)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The update end to end on the default layout workbook, read from and saved to disk.
void BM_AnalysisUpdateWithFiles(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const Signals signals = MakeSignals();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("stimresp-host-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string layout = (folder / "layout.xlsx").string();
    const std::string saved = (folder / "updated.xlsx").string();
    xlsx::WriteLayoutWorkbook(layout);
    const auto files = std::make_shared<XlsxWorkbookFiles>();
    const char* names[] = {"open_ms", "write_ms", "calculate_ms", "charts_ms", "save_ms"};
    double totals[std::size(names)] = {};
    double saveCpu = 0;
    auto threadCpu = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    };
    for (auto _ : state) {
        Clock::time_point t[std::size(names) + 1];
        t[0] = Clock::now();
        Update update(files, layout);
        t[1] = Clock::now();
        WriteAnalysisSheet(update.sheet, signals);
        t[2] = Clock::now();
        TransformAndCalculate(update.app, update.sheet);
        t[3] = Clock::now();
        for (engine::Chart& chart : update.workbook.Engine().FindSheet("Sheet1")->Charts()) {
            for (engine::ChartSeries& series : chart.series) {
                if (series.xValues) {
                    series.xValues->lastRow = kSamples + 1;
                }
                if (series.values) {
                    series.values->lastRow = kSamples + 1;
                }
            }
        }
        t[4] = Clock::now();
        const double cpuBefore = threadCpu();
        update.workbook.SaveAs(saved);
        saveCpu += threadCpu() - cpuBefore;
        t[5] = Clock::now();
        for (size_t i = 0; i < std::size(names); ++i) {
            totals[i] += std::chrono::duration<double, std::milli>(t[i + 1] - t[i]).count();
        }
        state.PauseTiming();
        update.app.Quit();
        state.ResumeTiming();
    }
    for (size_t i = 0; i < std::size(names); ++i) {
        state.counters[names[i]] =
            benchmark::Counter(totals[i], benchmark::Counter::kAvgIterations);
    }
    // The save's processor time on this thread (all of it when pinned to one core); the
    // rest of save_ms is waiting, mostly for the disk to confirm the safe save's syncs.
    state.counters["save_cpu_ms"] = benchmark::Counter(saveCpu, benchmark::Counter::kAvgIterations);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AnalysisUpdateWithFiles)->Unit(benchmark::kMillisecond);

// (c) One cell write in automatic mode while 100,000 formulas that do not read it exist.
void BM_SingleWriteBesideIndependentFormulas(benchmark::State& state) {
    constexpr int kFormulas = 100000;
    Application app;
    Workbook workbook = app.Workbooks().Add();
    Worksheet sheet = workbook.Worksheets("Sheet1");
    for (int row = 1; row <= kFormulas; ++row) {
        sheet.Cells(row, 1).SetValue(row);
    }
    sheet.Range("B1").SetValue("=$A1*2+1");
    sheet.Range("$B$1:$B$" + std::to_string(kFormulas)).FillDown();
    workbook.Engine().CalculateOutOfDate();
    benchmark::DoNotOptimize(sheet.Range("B100000").Value());
    Range target = sheet.Range("D1");
    double value = 0;
    for (auto _ : state) {
        target.SetValue(value);
        value += 1;
    }
    if (sheet.Range("B100000").Value() != engine::Value::Number(200001)) {
        state.SkipWithError("formulas were not kept");
    }
}
BENCHMARK(BM_SingleWriteBesideIndependentFormulas);

// The same through a fresh Cells(row, column) object for each write, as the analysis
// addresses cells.
void BM_SingleWriteThroughCells(benchmark::State& state) {
    constexpr int kFormulas = 100000;
    Application app;
    Workbook workbook = app.Workbooks().Add();
    Worksheet sheet = workbook.Worksheets("Sheet1");
    for (int row = 1; row <= kFormulas; ++row) {
        sheet.Cells(row, 1).SetValue(row);
    }
    sheet.Range("B1").SetValue("=$A1*2+1");
    sheet.Range("$B$1:$B$" + std::to_string(kFormulas)).FillDown();
    workbook.Engine().CalculateOutOfDate();
    double value = 0;
    int row = 1;
    for (auto _ : state) {
        sheet.Cells(row, 4).SetValue(value);
        value += 1;
        row = row % 1000 + 1;
    }
}
BENCHMARK(BM_SingleWriteThroughCells);

}  // namespace
}  // namespace stimresp::spreadsheet::host
