// Workbook file benchmarks:
//  - BM_LayoutUpdateCycle: open the layout workbook, let the analysis write, calculate
//    and transform n = 16384 samples, save. Counters open_ms and
//    save_ms give the two file steps on their own (goal: open + save under 150 ms).
//  - BM_SaveUpdatedLayout: that save alone, the workbook updated outside the timing.
//  - BM_SaveChangedAnalysis: the updated analysis workbook saved again and again, one cell
//    changed before each save so that its cell table and shared strings are written anew:
//    to bytes in memory (/0) or safely to a file (/1, with its fsyncs).
//  - BM_OpenAnalysisWorkbook: read a saved 16384-row analysis workbook.
//  - BM_RecalcAnalysisWorkbook: what `stimresp recalc` does to it: open, calculate every
//    formula, save over itself.
//  - BM_RecalcOpenpyxlWorkbook: the same for the analysis workbook as openpyxl writes it
//    (make_openpyxl_analysis_workbook.py through /usr/bin/python3: every formula on its
//    own, no cached values, inline strings); BM_OpenOpenpyxlWorkbook reads it only.
//  - BM_Deflate: the updated analysis sheet's XML deflated by zlib, libdeflate and ISA-L
//    at their levels (counter ratio_pct: compressed size in percent of the XML), to choose
//    the compressor of written parts at the same ratio.
//  - BM_Inflate: that XML as a save deflates it (ISA-L, level 1) unpacked by zlib,
//    libdeflate and ISA-L, to choose the reader's inflate (the largest step of opening
//    the workbook after the cells).
#include <benchmark/benchmark.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "AnalysisWorkbook.h"
#include "spreadsheet/BenchFolder.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"
#include "spreadsheet/xlsx/Package.h"
#include "spreadsheet/xlsx/Recalculation.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace {

using namespace stimresp::spreadsheet;
using Clock = std::chrono::steady_clock;

// The program's folder with the layout and a 16384-row analysis workbook, made once and
// removed at exit.
std::filesystem::path BenchFolder() {
    static const stimresp::bench::BenchFolder folder("xlsx");
    [[maybe_unused]] static const bool made = [] {
        const std::filesystem::path& path = folder.Path();
        xlsx::WriteLayoutWorkbook(path / "layout.xlsx");
        auto analysis =
            stimresp::bench::AnalysedWorkbook(xlsx::ReadWorkbook(path / "layout.xlsx"), 16384);
        xlsx::WriteWorkbook(analysis->Book(), path / "analysis.xlsx");
        return true;
    }();
    return folder.Path();
}

// The openpyxl workbook, written once; empty when python3 or openpyxl is missing.
std::filesystem::path OpenpyxlWorkbook() {
    static const std::filesystem::path file = [] {
        const std::filesystem::path path = BenchFolder() / "openpyxl.xlsx";
        const std::string command = std::string("/usr/bin/python3 ") + STIMRESP_BENCH_XLSX_DIR +
                                    "/make_openpyxl_analysis_workbook.py " + path.string();
        return std::system(command.c_str()) == 0 ? path : std::filesystem::path();
    }();
    return file;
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

void BM_SaveUpdatedLayout(benchmark::State& state) {
    const std::filesystem::path folder = BenchFolder();
    for (auto _ : state) {
        state.PauseTiming();
        auto analysis =
            stimresp::bench::AnalysedWorkbook(xlsx::ReadWorkbook(folder / "layout.xlsx"), 16384);
        state.ResumeTiming();
        xlsx::WriteWorkbook(analysis->Book(), folder / "saved.xlsx");
        state.PauseTiming();
        analysis.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveUpdatedLayout)->Unit(benchmark::kMillisecond);

void BM_SaveChangedAnalysis(benchmark::State& state) {
    const std::filesystem::path folder = BenchFolder();
    auto analysis =
        stimresp::bench::AnalysedWorkbook(xlsx::ReadWorkbook(folder / "layout.xlsx"), 16384);
    engine::Workbook& book = analysis->Book();
    const std::filesystem::path file = folder / "again.xlsx";
    xlsx::WriteWorkbook(book, file);
    double mark = 0;
    for (auto _ : state) {
        book.SheetAt(0).SetValue({1, 26}, engine::Value::Number(++mark));
        if (state.range(0) == 0) {
            benchmark::DoNotOptimize(xlsx::WriteWorkbookToBytes(book));
        } else {
            xlsx::WriteWorkbook(book, file);
        }
    }
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file));
}
BENCHMARK(BM_SaveChangedAnalysis)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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

void BM_OpenOpenpyxlWorkbook(benchmark::State& state) {
    const std::filesystem::path file = OpenpyxlWorkbook();
    if (file.empty()) {
        state.SkipWithError("/usr/bin/python3 with openpyxl is needed");
        return;
    }
    for (auto _ : state) {
        auto workbook = xlsx::ReadWorkbook(file);
        benchmark::DoNotOptimize(workbook.get());
    }
}
BENCHMARK(BM_OpenOpenpyxlWorkbook)->Unit(benchmark::kMillisecond);

// Each run starts from the file as openpyxl wrote it, so every run reads unshared
// formulas without cached values.
void BM_RecalcOpenpyxlWorkbook(benchmark::State& state) {
    const std::filesystem::path file = OpenpyxlWorkbook();
    if (file.empty()) {
        state.SkipWithError("/usr/bin/python3 with openpyxl is needed");
        return;
    }
    const std::filesystem::path output = BenchFolder() / "openpyxl-recalc.xlsx";
    for (auto _ : state) {
        benchmark::DoNotOptimize(xlsx::RecalculateWorkbookFile(file, output));
    }
}
BENCHMARK(BM_RecalcOpenpyxlWorkbook)->Unit(benchmark::kMillisecond);

// The sheet XML of the updated layout workbook, as the writer produces it.
const std::string& AnalysisSheetXml() {
    static const std::string xml = [] {
        xlsx::Package package = xlsx::Package::Open(BenchFolder() / "analysis.xlsx");
        return package.ReadPart("xl/worksheets/sheet1.xml");
    }();
    return xml;
}

// One raw ISA-L stream of the whole text into out (resized to what it holds). The stream
// is zeroed first: isal_deflate_stateless_init leaves some fields unset, and a stream with
// stack garbage in them compresses worse (the save does the same).
void IsalDeflate(const std::string& text, int level, std::vector<uint8_t>& levelBuffer,
                 std::vector<uint8_t>& out) {
    out.resize(text.size() + text.size() / 8192 + 1024);
    isal_zstream stream{};
    isal_deflate_stateless_init(&stream);
    stream.level = static_cast<uint32_t>(level);
    stream.level_buf = levelBuffer.data();
    stream.level_buf_size = static_cast<uint32_t>(levelBuffer.size());
    stream.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uint32_t>(text.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uint32_t>(out.size());
    stream.end_of_stream = 1;
    isal_deflate_stateless(&stream);
    out.resize(stream.total_out);
}

// Arguments: library (0 zlib, 1 libdeflate, 2 ISA-L) and level; one raw deflate stream
// of the whole text on one thread.
void BM_Deflate(benchmark::State& state) {
    const std::string& xml = AnalysisSheetXml();
    const int64_t library = state.range(0);
    const int level = static_cast<int>(state.range(1));
    std::vector<uint8_t> out;
    std::vector<uint8_t> levelBuffer(ISAL_DEF_LVL3_DEFAULT);
    size_t size = 0;
    for (auto _ : state) {
        if (library == 2) {
            IsalDeflate(xml, level, levelBuffer, out);
            size = out.size();
        } else if (library == 1) {
            libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
            out.resize(libdeflate_deflate_compress_bound(compressor, xml.size()));
            size = libdeflate_deflate_compress(compressor, xml.data(), xml.size(), out.data(),
                                               out.size());
            libdeflate_free_compressor(compressor);
        } else {
            z_stream stream{};
            deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            out.resize(deflateBound(&stream, static_cast<uLong>(xml.size())));
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(xml.data()));
            stream.avail_in = static_cast<uInt>(xml.size());
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, Z_FINISH);
            size = stream.total_out;
            deflateEnd(&stream);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(library == 2 ? "ISA-L" : library == 1 ? "libdeflate" : "zlib");
    state.counters["ratio_pct"] =
        100.0 * static_cast<double>(size) / static_cast<double>(xml.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_Deflate)
    ->ArgsProduct({{0}, {1, 2, 3, 6}})
    ->ArgsProduct({{1}, {1, 2, 3, 4, 6}})
    ->ArgsProduct({{2}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

// The analysis sheet's XML deflated as a save writes it: ISA-L at level 1, one raw stream.
const std::vector<uint8_t>& DeflatedAnalysisSheetXml() {
    static const std::vector<uint8_t> stored = [] {
        std::vector<uint8_t> levelBuffer(ISAL_DEF_LVL1_DEFAULT);
        std::vector<uint8_t> out;
        IsalDeflate(AnalysisSheetXml(), 1, levelBuffer, out);
        return out;
    }();
    return stored;
}

// Argument: library (0 zlib, 1 libdeflate, 2 ISA-L), unpacking the whole stream in one
// call into a buffer of the known size, as the reader does.
void BM_Inflate(benchmark::State& state) {
    const std::string& xml = AnalysisSheetXml();
    const std::vector<uint8_t>& stored = DeflatedAnalysisSheetXml();
    const int64_t library = state.range(0);
    std::vector<uint8_t> out(xml.size());
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    size_t size = 0;
    for (auto _ : state) {
        if (library == 2) {
            inflate_state inflater{};
            isal_inflate_init(&inflater);
            inflater.next_in = const_cast<uint8_t*>(stored.data());
            inflater.avail_in = static_cast<uint32_t>(stored.size());
            inflater.next_out = out.data();
            inflater.avail_out = static_cast<uint32_t>(out.size());
            isal_inflate_stateless(&inflater);
            size = inflater.total_out;
        } else if (library == 1) {
            libdeflate_deflate_decompress(decompressor, stored.data(), stored.size(), out.data(),
                                          out.size(), &size);
        } else {
            z_stream stream{};
            inflateInit2(&stream, -15);
            stream.next_in = const_cast<Bytef*>(stored.data());
            stream.avail_in = static_cast<uInt>(stored.size());
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            inflate(&stream, Z_FINISH);
            size = stream.total_out;
            inflateEnd(&stream);
        }
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(decompressor);
    if (size != xml.size() || std::memcmp(out.data(), xml.data(), xml.size()) != 0) {
        state.SkipWithError("the unpacked text differs from the XML");
    }
    state.SetLabel(library == 2 ? "ISA-L" : library == 1 ? "libdeflate" : "zlib");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_Inflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
