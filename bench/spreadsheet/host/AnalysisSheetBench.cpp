// The analysis sheet written, calculated and transformed by the analysis routines through
// the host objects, at the largest transform length (n = L = 16384, windowed), its
// memory, and a single cell write beside 100,000 formulas that do not depend on it.
//
// Run: build-host/bench/spreadsheet/host/stimresp_host_bench

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/host/Application.h"
#include "spreadsheet/host/TestWorkbooks.h"

namespace stimresp::spreadsheet::host {
namespace {

constexpr int16_t kSamples = 16384;
constexpr int16_t kLength = 16384;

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

// The analysis sheet as the analysis writes it, windowed, for n = L.
void WriteAnalysisSheet(Worksheet& sheet, const Signals& signals) {
    wave::StimulusParameters parameters;
    parameters.Cycles = 16;
    parameters.ActualFrequency = 16;
    spreadsheet::WriteAnalysisSheet(sheet, signals.response, signals.stimulus, parameters, kLength,
                                    kSamples, 48000.0, true);
}

// Calculate, the Fourier step (with the clear of its output), Calculate again.
void TransformAndCalculate(Application& app, Worksheet& sheet) {
    app.Calculate();
    spreadsheet::RunFourierTransforms(app, sheet, kLength, true);
    app.Calculate();
}

struct Update {
    Application app;
    Workbook workbook;
    Worksheet sheet;

    explicit Update(std::shared_ptr<WorkbookFiles> files)
        : app(std::move(files)),
          workbook(app.Workbooks().Open("layout.xlsx")),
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
