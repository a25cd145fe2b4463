// The JACK driver's process callback: the time of one period's move between the ports'
// buffers and the run's rings (MovePeriod, all that the callback does per cycle besides
// asking the server for the buffers), at 256-frame periods with a reference, as median and
// worst case over every cycle timed.
//
//   Steady: the rings kept in their running state between timed cycles on the one thread.
//   WithWorker: a second thread plays the run's worker at the same time, keeping the output
//     ring ahead and emptying the input rings, so the rings' cache lines move between cores
//     as they do in a run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "daq/jack/RunSlot.h"

namespace {

using stimresp::daq::jack::MovePeriod;
using stimresp::daq::jack::RunSlot;
using stimresp::daq::jack::SampleRing;

constexpr uint32_t kPeriod = 256;
constexpr size_t kRing = size_t{1} << 17;

struct Rig {
    SampleRing output{kRing};
    SampleRing input{kRing};
    SampleRing reference{kRing};
    RunSlot slot;
    std::vector<float> out = std::vector<float>(kPeriod);
    std::vector<float> in = std::vector<float>(kPeriod, 0.25F);
    std::vector<float> ref = std::vector<float>(kPeriod, 0.5F);
    std::vector<float> scratch = std::vector<float>(kRing);
    float hold = 0.0F;

    Rig() {
        slot.output = &output;
        slot.input = &input;
        slot.reference = &reference;
        slot.state.store(RunSlot::Running);
    }
};

void Report(benchmark::State& state, std::vector<double>& nanoseconds) {
    std::sort(nanoseconds.begin(), nanoseconds.end());
    state.counters["median_ns"] = nanoseconds[nanoseconds.size() / 2];
    state.counters["p99.9_ns"] = nanoseconds[nanoseconds.size() * 999 / 1000];
    state.counters["worst_ns"] = nanoseconds.back();
    // The share of a 256-frame period at 48 kHz (5.33 ms) that the worst cycle takes.
    state.counters["worst_share_of_period"] = nanoseconds.back() / (1e9 * kPeriod / 48000.0);
}

// One callback's work, timed into the benchmark's manual time and the list of times.
void TimedPeriod(benchmark::State& state, Rig& rig, std::vector<double>& nanoseconds) {
    const auto start = std::chrono::steady_clock::now();
    MovePeriod(rig.slot, rig.out.data(), rig.in.data(), rig.ref.data(), kPeriod, rig.hold);
    const auto took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    nanoseconds.push_back(std::chrono::duration<double, std::nano>(took).count());
}

void Steady(benchmark::State& state) {
    Rig rig;
    std::vector<float> block(kPeriod, 0.1F);
    for (int i = 0; i < 16; ++i) {
        rig.output.Write(block.data(), kPeriod);
    }
    std::vector<double> nanoseconds;
    nanoseconds.reserve(1 << 20);
    for (auto _ : state) {
        TimedPeriod(state, rig, nanoseconds);
        // Back to the running state: the worker's part, untimed.
        rig.output.Write(block.data(), kPeriod);
        rig.input.Read(rig.scratch.data(), kPeriod);
        rig.reference.Read(rig.scratch.data(), kPeriod);
    }
    benchmark::DoNotOptimize(rig.out.data());
    Report(state, nanoseconds);
    state.SetItemsProcessed(state.iterations() * kPeriod);
}
BENCHMARK(Steady)->UseManualTime()->Iterations(200000);

void WithWorker(benchmark::State& state) {
    Rig rig;
    std::atomic<bool> done{false};
    std::thread worker([&rig, &done]() {
        std::vector<float> block(4096, 0.1F);
        while (!done.load(std::memory_order_relaxed)) {
            if (rig.output.WriteSpace() >= block.size() &&
                rig.output.Capacity() - rig.output.WriteSpace() < kRing / 2) {
                rig.output.Write(block.data(), block.size());
            }
            rig.input.Read(rig.scratch.data(), rig.input.ReadSpace());
            rig.reference.Read(rig.scratch.data(), rig.reference.ReadSpace());
        }
    });
    std::vector<float> block(kPeriod, 0.1F);
    for (int i = 0; i < 64; ++i) {
        rig.output.Write(block.data(), kPeriod);
    }
    std::vector<double> nanoseconds;
    nanoseconds.reserve(1 << 20);
    for (auto _ : state) {
        TimedPeriod(state, rig, nanoseconds);
    }
    done = true;
    worker.join();
    benchmark::DoNotOptimize(rig.out.data());
    Report(state, nanoseconds);
    state.counters["underruns"] = rig.slot.underrun.load() ? 1 : 0;
    state.SetItemsProcessed(state.iterations() * kPeriod);
}
BENCHMARK(WithWorker)->UseManualTime()->Iterations(200000);

}  // namespace
