// Lookup-heavy sheets, recalculated in full (Workbook::Calculate), one figure each:
//  - BM_LookupSheet/0: 16,384 VLOOKUP exact lookups (=VLOOKUP(A1,Table!$A$1:$B$16384,2,
//    FALSE)) into a table of 16,384 rows whose keys are shuffled numbers;
//  - BM_LookupSheet/1: 16,384 MATCH exact lookups into the same keys;
//  - BM_LookupSheet/2: 16,384 SUMIFS (=SUMIFS(Table!$B:$B,Table!$C:$C,A1)) over the
//    table's 1,024 groups of 16 rows;
//  - BM_LookupSheet/3: 16,384 VLOOKUP exact lookups of texts ("key12345").
// Goal: each under 100 ms on one core. BM_LibreOfficeLookupSheet/0..3 times LibreOffice
// headless converting the same workbooks with a profile that recalculates on load, and
// /4 the table alone (no formulas): the difference is its calculation. They need soffice
// and are skipped without it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../BenchFolder.h"
#include "../LibreOfficeRecalc.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

using namespace stimresp::spreadsheet::engine;

namespace {

constexpr int32_t kRows = 16384;
constexpr int32_t kGroups = 1024;

const char* const kFormulas[] = {
    "=VLOOKUP(A1,Table!$A$1:$B$16384,2,FALSE)",
    "=MATCH(A1,Table!$A$1:$A$16384,0)",
    "=SUMIFS(Table!$B:$B,Table!$C:$C,A1)",
    "=VLOOKUP(A1,Table!$D$1:$E$16384,2,FALSE)",
};

// Table!A: the keys 1..16384 shuffled, B: a value per row, C: the row's group, D: the
// keys as texts, E: the values again. Lookups!A: the keys to look up (for SUMIFS the
// groups), B: the formula of the kind, filled down.
std::unique_ptr<Workbook> LookupWorkbook(int kind, bool withFormulas) {
    auto book = std::make_unique<Workbook>();
    Sheet& table = book->AddSheet("Table");
    Sheet& lookups = book->AddSheet("Lookups");
    std::vector<int32_t> keys(kRows);
    for (int32_t i = 0; i < kRows; ++i) {
        keys[i] = i + 1;
    }
    std::mt19937 random(7);
    std::shuffle(keys.begin(), keys.end(), random);
    for (int32_t row = 1; row <= kRows; ++row) {
        const int32_t key = keys[row - 1];
        table.SetValue({row, 1}, Value::Number(key));
        table.SetValue({row, 2}, Value::Number(key * 0.5));
        table.SetValue({row, 3}, Value::Number(row % kGroups));
        table.SetValue({row, 4}, Value::Text("key" + std::to_string(key)));
        table.SetValue({row, 5}, Value::Number(key * 0.25));
        const int32_t wanted = kind == 2 ? row % kGroups : (row * 7919) % kRows + 1;
        lookups.SetValue({row, 1}, kind == 3 ? Value::Text("key" + std::to_string(wanted))
                                             : Value::Number(wanted));
    }
    if (withFormulas) {
        lookups.SetFormula({1, 2}, kFormulas[kind]);
        lookups.FillDown({{1, 2}, {kRows, 2}});
    }
    return book;
}

void BM_LookupSheet(benchmark::State& state) {
    const auto kind = static_cast<int>(state.range(0));
    auto book = LookupWorkbook(kind, true);
    book->SetCalculation(CalculationMode::Manual);
    book->Calculate();
    Sheet& lookups = *book->FindSheet("Lookups");
    if (!lookups.CachedValue({kRows, 2}).IsNumber()) {
        state.SkipWithError("the lookups did not compute numbers");
        return;
    }
    for (auto _ : state) {
        book->Calculate();
        benchmark::DoNotOptimize(lookups.CachedValue({kRows, 2}));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LookupSheet)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

bool HaveLibreOffice() {
    return std::system("command -v soffice >/dev/null 2>&1") == 0;
}

void BM_LibreOfficeLookupSheet(benchmark::State& state) {
    if (!HaveLibreOffice()) {
        state.SkipWithError("soffice (LibreOffice) is not installed");
        return;
    }
    const auto kind = static_cast<int>(state.range(0));
    static const stimresp::bench::BenchFolder folder("lookup");
    const auto book = LookupWorkbook(kind == 4 ? 0 : kind, kind != 4);
    book->Calculate();
    const std::filesystem::path file = folder / ("lookups" + std::to_string(kind) + ".xlsx");
    stimresp::spreadsheet::xlsx::WriteWorkbook(*book, file.string());
    const std::filesystem::path profile = folder / "profile";
    stimresp::bench::WriteRecalculatingProfile(profile);
    const std::string command =
        stimresp::bench::RecalculatingConversion(profile, folder / "libreoffice", file.string());
    // The first start sets up the profile; it is not timed.
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("LibreOffice failed to convert the workbook");
        return;
    }
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("LibreOffice failed to convert the workbook");
            return;
        }
    }
}
BENCHMARK(BM_LibreOfficeLookupSheet)
    ->DenseRange(0, 4)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
