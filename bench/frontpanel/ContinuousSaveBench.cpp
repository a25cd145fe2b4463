// The continuous save at full speed: a continuous run on the board's virtual clock, 32,766
// samples per buffer, 2,000 buffers, every buffer appended to the combined file by the front
// panel (over a panel without a window), against formatting the same pairs with std::to_chars
// into a buffer, and against the shared list-output text (a string per value).
//
// The file goes to the system's temporary folder (STIMRESP_BENCH_FOLDER to choose another)
// and is removed afterwards: about 1.4 GB per run.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/Dialogs.h"
#include "common/NumberText.h"
#include "daq/DriverRegistry.h"
#include "daq/sim/SimDriver.h"
#include "frontpanel/FrontPanel.h"
#include "frontpanel/HeadlessPanel.h"

namespace {

using namespace stimresp;
using frontpanel::Control;

constexpr int kSamples = 32766;
constexpr int kBuffers = 2000;

std::filesystem::path BenchFolder() {
    const char* folder = std::getenv("STIMRESP_BENCH_FOLDER");
    return folder != nullptr && *folder != '\0' ? std::filesystem::path(folder)
                                                : std::filesystem::temp_directory_path();
}

// The pairs of one buffer as the board gives them: the stimulus and a response of device 0,
// taken from a one-shot run so that both formatters see the board's own values.
struct Pairs {
    std::vector<float> stimulus;
    std::vector<float> response;
};

// A front panel over a panel without a window on the virtual clock.
struct Bench {
    Bench() {
        daq::sim::SimSettings settings;
        settings.clock = daq::sim::SimClock::Virtual;
        registry.Register(std::string(daq::sim::kSimDriverName),
                          [settings] { return std::make_shared<daq::sim::SimDriver>(settings); });
        frontpanel::FrontPanelOptions options;
        options.registry = &registry;
        options.programFolder = BenchFolder();
        core = std::make_unique<frontpanel::FrontPanel>(panel, dialogs, options);
        core->Load();
        panel.SetText(Control::NumberOfSamplesTextBox, std::to_string(kSamples));
        core->LostFocus(frontpanel::ParameterBox::NumberOfSamples);
        panel.SetText(Control::CyclesTextBox, "100");
        core->LostFocus(frontpanel::ParameterBox::Cycles);
    }

    bool RunToStopped() {
        return panel.RunUntil([this] { return panel.IsEnabled(Control::cmdStart); },
                              std::chrono::seconds(600));
    }

    daq::DriverRegistry registry;
    frontpanel::HeadlessPanel panel;
    common::ScriptedDialogs dialogs;
    std::unique_ptr<frontpanel::FrontPanel> core;
};

const Pairs& BoardPairs() {
    static const Pairs pairs = [] {
        Bench bench;
        bench.core->Click(Control::cmdStart);
        bench.RunToStopped();
        const auto& state = bench.core->State();
        return Pairs{{state.OutputData().begin(), state.OutputData().end()},
                     {state.InputData().begin(), state.InputData().end()}};
    }();
    return pairs;
}

void SetPairCounters(benchmark::State& state, double pairs, double bytes) {
    state.counters["pairs_per_s"] = benchmark::Counter(pairs, benchmark::Counter::kIsRate);
    state.counters["MB_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

void BM_ContinuousSaveRun(benchmark::State& state) {
    Bench bench;
    const std::string file = (BenchFolder() / "stimresp-bench-aiao.txt").string();
    bench.panel.SetValue(Control::chkContinuous, 1);
    bench.core->Click(Control::chkContinuous);
    bench.panel.SetValue(Control::chkSaveContinuous, 1);
    bench.panel.SetText(Control::FileBoxBoth, file);
    double pairs = 0;
    double bytes = 0;
    for (auto _ : state) {
        int buffers = 0;
        bench.panel.onStatus = [&](std::string_view text) {
            // One "Writing to" per block; the stop follows the kBuffers-th block.
            if (text.starts_with("Writing to") && ++buffers == kBuffers) {
                bench.panel.Post([&] { bench.core->Click(Control::cmdStop); });
            }
        };
        bench.core->Click(Control::cmdStart);
        if (!bench.RunToStopped() || !bench.dialogs.Calls().empty()) {
            state.SkipWithError("the run did not end cleanly");
            break;
        }
        pairs += static_cast<double>(bench.core->ContinuousBlocksWritten()) * kSamples;
        bytes += static_cast<double>(std::filesystem::file_size(file));
    }
    std::filesystem::remove(file);
    SetPairCounters(state, pairs, bytes);
}
BENCHMARK(BM_ContinuousSaveRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same number of pairs formatted into memory with one std::to_chars per value and
// nothing else: the bound of any writer of this form.
void BM_ToCharsPairs(benchmark::State& state) {
    const Pairs& p = BoardPairs();
    std::vector<char> buffer(static_cast<size_t>(kSamples) * 40);
    double pairs = 0;
    double bytes = 0;
    for (auto _ : state) {
        for (int block = 0; block < kBuffers; ++block) {
            char* out = buffer.data();
            for (int i = 0; i < kSamples; ++i) {
                out =
                    std::to_chars(out, out + 16, p.stimulus[i], std::chars_format::general, 7).ptr;
                *out++ = ',';
                out =
                    std::to_chars(out, out + 16, p.response[i], std::chars_format::general, 7).ptr;
                *out++ = '\r';
                *out++ = '\n';
            }
            benchmark::DoNotOptimize(buffer.data());
            bytes += static_cast<double>(out - buffer.data());
        }
        pairs += static_cast<double>(kBuffers) * kSamples;
    }
    SetPairCounters(state, pairs, bytes);
}
BENCHMARK(BM_ToCharsPairs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The shared text form, a string per value, over one buffer.
void BM_ListOutputTextPairs(benchmark::State& state) {
    const Pairs& p = BoardPairs();
    std::string text;
    for (auto _ : state) {
        text.clear();
        for (int i = 0; i < kSamples; ++i) {
            text += common::ListOutputText(p.stimulus[i]);
            text += ',';
            text += common::ListOutputText(p.response[i]);
            text += "\r\n";
        }
        benchmark::DoNotOptimize(text.data());
    }
    SetPairCounters(state, static_cast<double>(state.iterations()) * kSamples,
                    static_cast<double>(state.iterations()) * static_cast<double>(text.size()));
}
BENCHMARK(BM_ListOutputTextPairs)->Unit(benchmark::kMillisecond);

}  // namespace
