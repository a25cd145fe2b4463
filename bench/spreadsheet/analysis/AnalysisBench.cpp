// The spreadsheet analysis, timed:
//  - BM_UpdateSteps: the update of the default layout workbook on disk at n = 16384
//    (L = 16384, windowed), step by step as UpdateAnalysisWorkbook makes them; counters
//    give each step in ms (open, write, calc1, fourier, calc2, charts, log, save, close)
//    and the minor page faults of the whole update (faults_k, thousands a run).
//    /0 starts each time from the default layout workbook as make-layout writes it, /1
//    from the workbook the previous update saved (the usual case after the first).
//  - BM_UpdateAnalysisWorkbook: the same as one call of the analysis' routine, from the
//    default layout workbook: with the autosave (/1; goal: under 80 ms on one core) and
//    without it (/0).
//  - BM_FourierRun: one run of the Fourier macro at L = 16384 including its complex-number
//    texts (goal: under 1 ms); BM_ComplexTexts: those texts alone, written and read back.
//  - BM_ComplexTextsOf/D/R: the texts without the strings around them, FormatComplexInto
//    into one buffer (R = 0) and ParseComplex (R = 1), on the update's two transforms (the
//    bins of columns E and F, D = 0) and on BM_ComplexTexts' mixed values (D = 1).
//  - BM_Calculate: the first and the second Calculate of an update (goal: the second no
//    slower than the first): /0 and /1 on the default layout workbook, whose transform
//    columns are empty at the first; /2 and /3 on the workbook an earlier update saved,
//    whose first Calculate reads that update's transforms.
//  - BM_OpenAnalysisWorkbook: opening the workbook an update saved (16384 rows of data,
//    formulas and transform texts), the first step of every update after the first.
//  - BM_SaveRawDataWorkbook: the raw-data export at N = 32766 (goal: under 60 ms).
//  - BM_OpenpyxlWritesRawData: openpyxl writing the same cells and saving (its own
//    timing of that, without Python's start; goal: ours at least 10 times faster).
//  - BM_LibreOfficeRecalculatesUpdate: LibreOffice headless opening the saved analysis
//    workbook with a profile that recalculates every formula on load, and saving it
//    (wall time of the conversion; goal: the update at least 25 times faster).
// The last two need /usr/bin/python3 with openpyxl and soffice; they are skipped
// with an error message when those are missing.
//
// Run: build/bench/spreadsheet/analysis/analysis_bench  (taskset -c N for one core)

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/Dialogs.h"
#include "spreadsheet/BenchFolder.h"
#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/LibreOfficeRecalc.h"
#include "spreadsheet/engine/ComplexText.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/host/FourierTransform.h"
#include "spreadsheet/host/HostConstants.h"
#include "spreadsheet/host/XlsxWorkbookFiles.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"
#include "wave/WaveAnalysis.h"

namespace {

using namespace stimresp;
using namespace stimresp::spreadsheet;
using Clock = std::chrono::steady_clock;

constexpr int16_t kSamples = 16384;
constexpr int16_t kRawSamples = 32766;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Minor page faults of this process so far.
long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Fresh default layout workbooks in the program's own folder, removed at exit.
stimresp::bench::BenchFolder& Folder() {
    static stimresp::bench::BenchFolder folder("analysis");
    return folder;
}

std::filesystem::path FreshLayout(const std::string& name) {
    xlsx::WriteLayoutWorkbook(Folder() / name);
    return Folder() / name;
}

// A measurement of 16384 samples: 16 cycles, the response halved and 20 samples late.
struct Measurement {
    wave::StimulusParameters parameters;
    double samplingFrequency = 48000;
    std::vector<float> stimulus;
    std::vector<float> response;
};

Measurement MakeMeasurement(int16_t n) {
    Measurement m;
    m.parameters.Cycles = 16;
    m.parameters.ActualFrequency =
        static_cast<float>(m.samplingFrequency / (static_cast<double>(n) / 16));
    m.stimulus.resize(static_cast<size_t>(n));
    wave::GenerateStimulus(m.parameters, m.stimulus, n);
    m.response.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        m.response[static_cast<size_t>(i)] =
            0.5f * m.stimulus[static_cast<size_t>((i + n - 20) % n)];
    }
    return m;
}

class Panel : public AnalysisPanel {
public:
    std::string path;
    CheckBoxValue autosave = 1;
    void SetStatusCaption(std::string_view) override {}
    std::string ExcelLinkText() const override { return path; }
    CheckBoxValue MakeExcelVisibleValue() const override { return 0; }
    CheckBoxValue HanningValue() const override { return 1; }
    CheckBoxValue SaveAfterUpdateValue() const override { return autosave; }
};

// Before each iteration (untimed): the default layout workbook again, unless the
// iterations go on from the workbook the last one saved.
void ResetLayout(benchmark::State& state, bool fresh, const std::filesystem::path& pristine,
                 const std::filesystem::path& layout) {
    if (!fresh) {
        return;
    }
    state.PauseTiming();
    std::filesystem::copy_file(pristine, layout, std::filesystem::copy_options::overwrite_existing);
    state.ResumeTiming();
}

void BM_UpdateSteps(benchmark::State& state) {
    const Measurement m = MakeMeasurement(kSamples);
    const bool fresh = state.range(0) == 0;
    const std::filesystem::path pristine = FreshLayout("steps-default.xlsx");
    const std::filesystem::path layout = FreshLayout("steps.xlsx");
    common::ScriptedDialogs dialogs;
    const SpreadsheetHost host(dialogs);
    const char* names[] = {"open",   "write", "calc1", "fourier", "calc2",
                           "charts", "log",   "save",  "close"};
    double totals[std::size(names)] = {};
    double faults = 0;
    for (auto _ : state) {
        ResetLayout(state, fresh, pristine, layout);
        Clock::time_point t[std::size(names) + 1];
        const long faultsBefore = MinorFaults();
        t[0] = Clock::now();
        host::Application app = host.StartApplication();
        host::Workbook workbook = app.Workbooks().Open(layout.string());
        host::Worksheet analysis = workbook.Worksheets("Sheet1");
        host::Worksheet response = workbook.Worksheets("Sheet2");
        host::Chart timeChart = analysis.ChartObjects(1).Chart();
        host::Chart frequencyChart = analysis.ChartObjects(2).Chart();
        analysis.Activate();
        t[1] = Clock::now();
        LoadAnalysisAddIns(app);
        app.SetCalculation(host::kCalculationManual);
        WriteAnalysisSheet(analysis, m.response, m.stimulus, m.parameters, kSamples, kSamples,
                           m.samplingFrequency, true);
        t[2] = Clock::now();
        app.Calculate();
        t[3] = Clock::now();
        RunFourierTransforms(app, analysis, kSamples, true);
        t[4] = Clock::now();
        app.Calculate();
        t[5] = Clock::now();
        app.SetCalculation(host::kCalculationAutomatic);
        ConfigureChartAxes(timeChart, analysis, kSamples, kTimeDomainChart);
        ConfigureChartAxes(frequencyChart, analysis, kSamples, kFrequencyDomainChart);
        UnloadAnalysisAddIns(app);
        t[6] = Clock::now();
        LogFrequencyResponse(app, workbook, analysis, response, m.parameters);
        t[7] = Clock::now();
        analysis.Activate();
        analysis.Range("A1").Select();
        workbook.Save();
        t[8] = Clock::now();
        workbook.Close();
        app.Quit();
        t[9] = Clock::now();
        faults += static_cast<double>(MinorFaults() - faultsBefore);
        for (size_t i = 0; i < std::size(names); ++i) {
            totals[i] += Milliseconds(t[i], t[i + 1]);
        }
    }
    for (size_t i = 0; i < std::size(names); ++i) {
        state.counters[std::string(names[i]) + "_ms"] =
            benchmark::Counter(totals[i], benchmark::Counter::kAvgIterations);
    }
    state.counters["faults_k"] =
        benchmark::Counter(faults / 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpdateSteps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UpdateAnalysisWorkbook(benchmark::State& state) {
    const Measurement m = MakeMeasurement(kSamples);
    Panel panel;
    const std::filesystem::path pristine = FreshLayout("update-default.xlsx");
    panel.path = FreshLayout("update.xlsx").string();
    panel.autosave = static_cast<CheckBoxValue>(state.range(0));
    common::ScriptedDialogs dialogs;
    const SpreadsheetHost host(dialogs);
    for (auto _ : state) {
        ResetLayout(state, true, pristine, panel.path);
        benchmark::DoNotOptimize(UpdateAnalysisWorkbook(m.response, m.stimulus, m.parameters, panel,
                                                        kSamples, m.samplingFrequency, false, true,
                                                        host));
    }
    state.SetLabel(state.range(0) != 0 ? "with the save" : "without the save");
}
BENCHMARK(BM_UpdateAnalysisWorkbook)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The analysis sheet of an update, written and calculated once, in memory.
struct Prepared {
    std::shared_ptr<host::XlsxWorkbookFiles> files = std::make_shared<host::XlsxWorkbookFiles>();
    host::Application app{files};
    host::Workbook workbook;
    host::Worksheet sheet;

    explicit Prepared(const std::filesystem::path& layout)
        : workbook(app.Workbooks().Open(layout.string())), sheet(workbook.Worksheets("Sheet1")) {
        const Measurement m = MakeMeasurement(kSamples);
        sheet.Activate();
        LoadAnalysisAddIns(app);
        app.SetCalculation(host::kCalculationManual);
        WriteAnalysisSheet(sheet, m.response, m.stimulus, m.parameters, kSamples, kSamples,
                           m.samplingFrequency, true);
    }
};

void BM_FourierRun(benchmark::State& state) {
    Prepared p(FreshLayout("fourier.xlsx"));
    p.app.Calculate();
    const std::string last = std::to_string(kSamples + 1);
    const host::Range input = p.sheet.Range("$L$2:$L$" + last);
    host::Range output = p.sheet.Range("$E$2:$E$" + last);
    for (auto _ : state) {
        // Into emptied cells, as the update runs it.
        state.PauseTiming();
        output.Clear();
        state.ResumeTiming();
        p.app.Run(host::kFourierMacro, input, output, false, false);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_FourierRun)->Unit(benchmark::kMicrosecond);

void BM_ComplexTexts(benchmark::State& state) {
    std::vector<std::complex<double>> bins;
    for (int k = 0; k < kSamples; ++k) {
        bins.emplace_back(std::cos(0.1 * k) * 1234.5678901234 / (k + 1),
                          -std::sin(0.37 * k) * 987.654321 / (k + 1));
    }
    std::vector<std::string> texts(bins.size());
    const bool read = state.range(0) != 0;
    if (read) {
        for (size_t k = 0; k < bins.size(); ++k) {
            texts[k] = engine::FormatComplex(bins[k]);
        }
    }
    for (auto _ : state) {
        if (read) {
            for (const std::string& text : texts) {
                benchmark::DoNotOptimize(engine::ParseComplex(text));
            }
        } else {
            for (size_t k = 0; k < bins.size(); ++k) {
                texts[k] = engine::FormatComplex(bins[k]);
            }
            benchmark::DoNotOptimize(texts.data());
        }
    }
    state.SetLabel(read ? "ParseComplex" : "FormatComplex");
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_ComplexTexts)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The default layout workbook after one update with the autosave, made once.
const std::filesystem::path& UpdatedLayout() {
    static const std::filesystem::path path = [] {
        const Measurement m = MakeMeasurement(kSamples);
        Panel panel;
        panel.path = FreshLayout("updated.xlsx").string();
        common::ScriptedDialogs dialogs;
        const SpreadsheetHost host(dialogs);
        if (!UpdateAnalysisWorkbook(m.response, m.stimulus, m.parameters, panel, kSamples,
                                    m.samplingFrequency, false, true, host)) {
            std::fprintf(stderr, "the update of %s failed\n", panel.path.c_str());
            std::abort();
        }
        return std::filesystem::path(panel.path);
    }();
    return path;
}

void BM_OpenAnalysisWorkbook(benchmark::State& state) {
    const std::filesystem::path& layout = UpdatedLayout();
    for (auto _ : state) {
        host::Application app{std::make_shared<host::XlsxWorkbookFiles>()};
        host::Workbook workbook = app.Workbooks().Open(layout.string());
        state.PauseTiming();
        workbook.Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAnalysisWorkbook)->Unit(benchmark::kMillisecond);

void BM_Calculate(benchmark::State& state) {
    const bool updated = state.range(0) >= 2;
    const std::filesystem::path layout = updated ? UpdatedLayout() : FreshLayout("calculate.xlsx");
    const bool second = state.range(0) % 2 != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto p = std::make_unique<Prepared>(layout);
        if (second) {
            p->app.Calculate();
            RunFourierTransforms(p->app, p->sheet, kSamples, true);
        }
        state.ResumeTiming();
        p->app.Calculate();
        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
    }
    state.SetLabel(std::string(second ? "second Calculate" : "first Calculate") +
                   (updated ? ", updated workbook" : ", default layout"));
}
BENCHMARK(BM_Calculate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

struct RawData {
    std::vector<float> input;
    std::vector<float> output;
};

const RawData& RawSamples() {
    static const RawData data = [] {
        RawData d;
        const Measurement m = MakeMeasurement(kRawSamples);
        d.output = m.stimulus;
        d.input = m.response;
        return d;
    }();
    return data;
}

void BM_SaveRawDataWorkbook(benchmark::State& state) {
    const RawData& data = RawSamples();
    const std::string path = (Folder() / "rawdata.xlsx").string();
    common::ScriptedDialogs dialogs;
    dialogs.fallbackYesNo = common::DialogAnswer::Yes;
    const SpreadsheetHost host(dialogs);
    for (auto _ : state) {
        SaveRawDataWorkbook(data.input, data.output, path, kRawSamples, host);
    }
}
BENCHMARK(BM_SaveRawDataWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime();

bool HaveProgram(const char* check) {
    return std::system(check) == 0;
}

std::string Run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

void BM_OpenpyxlWritesRawData(benchmark::State& state) {
    if (!HaveProgram("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1")) {
        state.SkipWithError("/usr/bin/python3 with openpyxl is not installed");
        return;
    }
    // The same values, each float written as its shortest double text, read back first.
    const RawData& data = RawSamples();
    const std::filesystem::path values = Folder() / "rawdata-values.txt";
    {
        std::ofstream out(values);
        out.precision(17);
        for (size_t i = 0; i < data.input.size(); ++i) {
            out << static_cast<double>(data.output[i]) << " " << static_cast<double>(data.input[i])
                << "\n";
        }
    }
    const std::filesystem::path script = Folder() / "openpyxl_rawdata.py";
    std::ofstream(script) << "import sys, time, openpyxl\n"
                             "pairs = [tuple(map(float, l.split())) for l in open(sys.argv[1])]\n"
                             "t0 = time.perf_counter()\n"
                             "wb = openpyxl.Workbook()\n"
                             "ws = wb.active\n"
                             "for i, (o, r) in enumerate(pairs):\n"
                             "    ws.cell(row=i + 2, column=1, value=i + 1)\n"
                             "    ws.cell(row=i + 2, column=2, value=o)\n"
                             "    ws.cell(row=i + 2, column=3, value=r)\n"
                             "wb.save(sys.argv[2])\n"
                             "print(time.perf_counter() - t0)\n";
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + values.string() +
                                "' '" + (Folder() / "openpyxl-rawdata.xlsx").string() + "'";
    for (auto _ : state) {
        state.SetIterationTime(std::stod(Run(command)));
    }
}
BENCHMARK(BM_OpenpyxlWritesRawData)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LibreOfficeRecalculatesUpdate(benchmark::State& state) {
    if (!HaveProgram("command -v soffice >/dev/null 2>&1")) {
        state.SkipWithError("soffice (LibreOffice) is not installed");
        return;
    }
    // The workbook an update saved.
    const Measurement m = MakeMeasurement(kSamples);
    Panel panel;
    panel.path = FreshLayout("saved-update.xlsx").string();
    common::ScriptedDialogs dialogs;
    UpdateAnalysisWorkbook(m.response, m.stimulus, m.parameters, panel, kSamples,
                           m.samplingFrequency, false, true, SpreadsheetHost(dialogs));
    const std::filesystem::path profile = Folder() / "profile";
    stimresp::bench::WriteRecalculatingProfile(profile);
    const std::string command =
        stimresp::bench::RecalculatingConversion(profile, Folder() / "libreoffice", panel.path);
    // The first start sets up the profile; it is not timed.
    Run(command);
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("LibreOffice failed to convert the workbook");
            return;
        }
    }
}
BENCHMARK(BM_LibreOfficeRecalculatesUpdate)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The bins the update's two transforms write: the windowed stimulus and response columns
// of the calculated analysis sheet, through the Fourier tool's transform.
std::vector<std::complex<double>> UpdateBins() {
    Prepared p(FreshLayout("bins.xlsx"));
    p.app.Calculate();
    const std::string last = std::to_string(kSamples + 1);
    std::vector<std::complex<double>> bins;
    for (const char* column : {"L", "M"}) {
        std::vector<std::complex<double>> samples;
        const std::string address = std::string("$") + column + "$2:$" + column + "$" + last;
        for (const engine::Value& value : p.sheet.Range(address).Values()) {
            samples.emplace_back(value.AsNumber());
        }
        const auto transform = host::FourierTransform(samples, false);
        bins.insert(bins.end(), transform.begin(), transform.end());
    }
    return bins;
}

std::vector<std::complex<double>> MixedBins() {
    std::vector<std::complex<double>> bins;
    for (int k = 0; k < kSamples; ++k) {
        bins.emplace_back(std::cos(0.1 * k) * 1234.5678901234 / (k + 1),
                          -std::sin(0.37 * k) * 987.654321 / (k + 1));
    }
    return bins;
}

void BM_ComplexTextsOf(benchmark::State& state) {
    const bool update = state.range(0) == 0;
    const bool read = state.range(1) != 0;
    const std::vector<std::complex<double>> bins = update ? UpdateBins() : MixedBins();
    std::vector<std::string> texts;
    for (const auto& bin : bins) {
        texts.push_back(engine::FormatComplex(bin));
    }
    char buffer[engine::kComplexTextRoom];
    for (auto _ : state) {
        if (read) {
            for (const std::string& text : texts) {
                benchmark::DoNotOptimize(engine::ParseComplex(text));
            }
        } else {
            for (const auto& bin : bins) {
                benchmark::DoNotOptimize(engine::FormatComplexInto(bin, 'i', buffer));
                benchmark::ClobberMemory();
            }
        }
    }
    state.SetLabel(std::string(update ? "update's bins, " : "mixed values, ") +
                   (read ? "ParseComplex" : "FormatComplexInto"));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bins.size()));
}
BENCHMARK(BM_ComplexTextsOf)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
