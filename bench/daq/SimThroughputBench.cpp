// Samples per second that the simulated board sustains on its virtual clock: a continuous
// run with two buffers of 32766 samples through the RC circuit of device 0, with a consumer
// that copies every filled buffer into an array on its own thread, as the front panel does.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

#include "daq/ConfigureTasks.h"
#include "daq/QualvexLDD.h"
#include "daq/QualvexLibrary.h"
#include "daq/QualvexSR.h"
#include "daq/sim/SimDriver.h"
#include "support/daq/EventQueue.h"

namespace {

using namespace stimresp::daq;
using stimresp::daq::testing::EventQueue;

void ContinuousVirtualRun(benchmark::State& state) {
    constexpr int16_t kSamples = 32766;
    constexpr int16_t kDevice = 0;
    DriverRegistry registry;
    sim::RegisterSimDriver(registry);
    auto driver = std::dynamic_pointer_cast<sim::SimDriver>(registry.Open("*.DLL"));
    sim::SimSettings settings;
    settings.clock = sim::SimClock::Virtual;
    driver->SetSettings(settings);

    EventQueue queue;
    QualvexSR sr1(queue.Poster(), registry);
    QualvexSR sr2(queue.Poster(), registry);
    QualvexLDD ldd(registry);
    std::vector<float> input(kSamples);
    std::vector<float> stimulus(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        stimulus[static_cast<size_t>(i)] = static_cast<float>((i % 100) / 50.0 - 1.0);
    }
    int64_t buffers = 0;
    bool done = false;
    SrEventHandlers handlers;
    handlers.bufferFilled = [&](int16_t& index) {
        GetQualvexAIBuffer(sr1, index, input);
        ++buffers;
    };
    handlers.taskDone = [&] { done = true; };
    sr1.SetEventHandlers(handlers);

    OpenDriver(sr1, "", false);
    sr2.SetString(SrProperty::ReqDllName, sr1.GetString(SrProperty::ReqDllName));
    if (InitializeDevice(sr1, kDevice) != 0 || InitializeDevice(sr2, kDevice) != 0) {
        state.SkipWithError("initialisation failed");
        return;
    }
    ConfigureTasks(sr1, sr2, ldd, {true, kDevice, kSamples, 333333.0F});
    PutQualvexAIBuffer(sr2, 0, kSamples, stimulus);
    PutQualvexAIBuffer(sr2, 1, kSamples, stimulus);
    sr2.Refresh();
    sr1.Refresh();

    for (auto _ : state) {
        const int64_t before = buffers;
        if (!queue.RunUntil([&] { return buffers != before; })) {
            state.SkipWithError("the run stopped delivering buffers");
            break;
        }
    }
    StopTask(sr1);
    queue.RunUntil([&] { return done; });
    StopTask(sr2);
    benchmark::DoNotOptimize(input.data());
    state.counters["samples"] =
        benchmark::Counter(static_cast<double>(buffers) * kSamples, benchmark::Counter::kIsRate);
}

BENCHMARK(ContinuousVirtualRun)->UseRealTime()->MinTime(2.0);

}  // namespace
