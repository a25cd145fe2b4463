// Engine micro-benchmarks:
//  - BM_AutomaticWriteWithIndependentFormulas: one cell write in automatic mode while
//    100,000 formula cells are present that do not depend on it (goal: under 2 us).
//  - BM_AnalysisSheet: the analysis sheet for n = L = 16384 written cell by cell by the
//    analysis' WriteAnalysisSheet through the host objects (3 cells a sample, row-2
//    formulas, the clear, the fill-downs, the N cells, the windowed columns), Calculate,
//    the two transform columns written as texts (what the Fourier tool writes, here
//    without the FFT), Calculate again.
//  - BM_FirstAutomaticWriteAfterUpdate: one write into that sheet once calculation is
//    automatic again (builds the dependency index, recomputes column B).
//  - BM_AnalysisSheetMemory: the resident memory that sheet adds (counter rss_mb); run it
//    alone (--benchmark_filter=Memory) for a clean figure.
//  - BM_WholeRowsAndColumns/0..3: =SUM(Data!1:1048576), =SUM(Data!A:A), =SUM(Data!2:2)
//    and =SUM(Data!A1:C16384) over a data sheet of 16384 rows by 3 columns, computed anew:
//    the whole-sheet sum visits the stored cells only, so it costs what the range does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "spreadsheet/engine/ComplexText.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "support/AnalysisSheetCells.h"

using namespace stimresp::spreadsheet::engine;

namespace {

double ResidentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

void BM_AutomaticWriteWithIndependentFormulas(benchmark::State& state) {
    Workbook book;
    Sheet& sheet = book.AddSheet("Sheet1");
    constexpr int kFormulas = 100000;
    for (int r = 1; r <= kFormulas; ++r) {
        sheet.SetValue({r, 1}, Value::Number(r));
    }
    sheet.SetFormula({1, 2}, "=A1*2+1");
    sheet.FillDown({{1, 2}, {kFormulas, 2}});
    sheet.GetValue({kFormulas, 2});
    sheet.SetValue({1, 4}, Value::Number(0));
    double x = 0;
    for (auto _ : state) {
        sheet.SetValue({1, 4}, Value::Number(x));
        x += 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AutomaticWriteWithIndependentFormulas);

using stimresp::bench::AnalysisSheetSession;

void WriteTransformTexts(Sheet& sheet, int length) {
    sheet.Clear(*ParseRangeAddress("$E$2:$F$" + std::to_string(length + 1)));
    for (int k = 0; k < length; ++k) {
        const std::complex<double> z(std::cos(0.1 * k) * 1234.5678901234,
                                     -std::sin(0.1 * k) * 987.654321);
        sheet.SetValue({k + 2, 5}, Value::Text(FormatComplex(z)));
        sheet.SetValue({k + 2, 6}, Value::Text(FormatComplex(z * 0.5)));
    }
}

void BM_AnalysisSheet(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto session = std::make_unique<AnalysisSheetSession>();
        Workbook& book = session->Book();
        Sheet& sheet = session->Sheet();
        session->Write(n, n);
        book.Calculate();
        WriteTransformTexts(sheet, n);
        book.Calculate();
        benchmark::DoNotOptimize(sheet.CachedValue({n + 1, 8}));
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AnalysisSheet)->Arg(16384)->Unit(benchmark::kMillisecond);

// Resident memory that one calculated analysis sheet adds; runs first, once, in a fresh
// process so that freed memory of other runs does not hide it.
void BM_AnalysisSheetMemory(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const double before = ResidentMegabytes();
        AnalysisSheetSession session;
        Workbook& book = session.Book();
        Sheet& sheet = session.Sheet();
        session.Write(n, n);
        book.Calculate();
        WriteTransformTexts(sheet, n);
        book.Calculate();
        state.counters["rss_mb"] = ResidentMegabytes() - before;
    }
}
BENCHMARK(BM_AnalysisSheetMemory)->Arg(16384)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WriteAnalysisSheetOnly(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto session = std::make_unique<AnalysisSheetSession>();
        session->Write(n, n);
        WriteTransformTexts(session->Sheet(), n);
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WriteAnalysisSheetOnly)->Arg(16384)->Unit(benchmark::kMillisecond);

// The first write in automatic mode after the manual update: the dependency index of
// the written sheet is built then (here the analysis sheet itself, the worst case).
void BM_FirstAutomaticWriteAfterUpdate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<AnalysisSheetSession>();
        Workbook& book = session->Book();
        Sheet& sheet = session->Sheet();
        session->Write(n, n);
        WriteTransformTexts(sheet, n);
        book.Calculate();
        book.SetCalculation(CalculationMode::Automatic);
        state.ResumeTiming();
        sheet.SetValue({20, 14}, Value::Number(n));
        benchmark::DoNotOptimize(sheet.GetValue({n + 1, 2}));
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstAutomaticWriteAfterUpdate)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_WholeRowsAndColumns(benchmark::State& state) {
    const char* formulas[] = {"=SUM(Data!1:1048576)", "=SUM(Data!A:A)", "=SUM(Data!2:2)",
                              "=SUM(Data!A1:C16384)"};
    const char* formula = formulas[state.range(0)];
    Workbook book;
    Sheet& data = book.AddSheet("Data");
    Sheet& sheet = book.AddSheet("Sheet1");
    for (int32_t row = 1; row <= 16384; ++row) {
        for (int32_t column = 1; column <= 3; ++column) {
            data.SetValue({row, column}, Value::Number(row + column));
        }
    }
    sheet.SetFormula({1, 1}, formula);
    for (auto _ : state) {
        book.Calculate();
        benchmark::DoNotOptimize(sheet.CachedValue({1, 1}));
    }
    state.SetLabel(formula);
}
BENCHMARK(BM_WholeRowsAndColumns)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_CalculateAnalysisSheet(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    AnalysisSheetSession session;
    Workbook& book = session.Book();
    Sheet& sheet = session.Sheet();
    session.Write(n, n);
    WriteTransformTexts(sheet, n);
    for (auto _ : state) {
        book.Calculate();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{n} * 8);
}
BENCHMARK(BM_CalculateAnalysisSheet)->Arg(16384)->Unit(benchmark::kMillisecond);

}  // namespace
