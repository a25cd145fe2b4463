// Time per call of the wave routines on the largest wave (32766 samples).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "wave/Distortion.h"
#include "wave/ResponseAnalysis.h"
#include "wave/WaveAnalysis.h"

namespace {

using stimresp::wave::StimulusParameters;

constexpr int16_t kLargestWave = 32766;

StimulusParameters Parameters(float cycles) {
    StimulusParameters parameters;
    parameters.Cycles = cycles;
    return parameters;
}

std::vector<float> Wave(float cycles, float amplitude = 1) {
    StimulusParameters parameters = Parameters(cycles);
    parameters.Amplitude = amplitude;
    std::vector<float> samples(kLargestWave);
    stimresp::wave::GenerateStimulus(parameters, samples, kLargestWave);
    return samples;
}

void BM_GenerateStimulus(benchmark::State& state) {
    const StimulusParameters parameters = Parameters(static_cast<float>(state.range(0)));
    std::vector<float> samples(kLargestWave);
    for (auto _ : state) {
        stimresp::wave::GenerateStimulus(parameters, samples, kLargestWave);
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GenerateStimulus)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

// The list as the phase formula supplies it: one entry per index after the first; each
// call starts from a fresh copy, as the formula does.
void BM_FindPeaks(benchmark::State& state) {
    const std::vector<float> signal = Wave(static_cast<float>(state.range(0)));
    const std::vector<float> list(signal.size() - 1);
    for (auto _ : state) {
        std::vector<float> positions = list;
        benchmark::DoNotOptimize(stimresp::wave::FindPeaks(positions, signal));
    }
}
BENCHMARK(BM_FindPeaks)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

// A response 0.6 times the stimulus, half a cycle of 100 later.
void BM_PhaseShiftFormula(benchmark::State& state) {
    const std::vector<float> stimulus = Wave(100);
    std::vector<float> response(stimulus.size());
    const std::size_t delay = stimulus.size() / 200;
    for (std::size_t i = 0; i < stimulus.size(); ++i) {
        response[(i + delay) % stimulus.size()] = 0.6f * stimulus[i];
    }
    const StimulusParameters parameters = Parameters(100);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            stimresp::wave::PhaseShiftFormula(response, stimulus, parameters, kLargestWave));
    }
}
BENCHMARK(BM_PhaseShiftFormula)->Unit(benchmark::kMicrosecond);

// The analyses of one buffer of the largest wave, 101 cycles (a response with a little of
// every harmonic): the gain and phase, and the distortion of the response and the
// stimulus, which a continuous run can show at every buffer. Arg 1 limits the band.
stimresp::wave::ResponseSetup LargestSetup() {
    stimresp::wave::ResponseSetup setup;
    setup.samplingFrequency = 333333.0;
    setup.samplesPerBuffer = kLargestWave;
    setup.cycles = 101;
    setup.settleCycles = 0;
    return setup;
}

std::vector<float> DistortedResponse() {
    std::vector<float> response = Wave(101, 0.5F);
    const std::vector<float> third = Wave(303, 0.001F);
    for (size_t i = 0; i < response.size(); ++i) {
        response[i] += third[i];
    }
    return response;
}

void BM_AnalyseResponse(benchmark::State& state) {
    const std::vector<float> stimulus = Wave(101);
    const std::vector<float> response = DistortedResponse();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            stimresp::wave::AnalyseResponse(LargestSetup(), stimulus, response));
    }
}
BENCHMARK(BM_AnalyseResponse)->Unit(benchmark::kMicrosecond);

void BM_AnalyseDistortion(benchmark::State& state) {
    const std::vector<float> stimulus = Wave(101);
    const std::vector<float> response = DistortedResponse();
    const double bandwidth = state.range(0) != 0 ? 20000.0 : 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            stimresp::wave::AnalyseDistortion(LargestSetup(), stimulus, response, bandwidth));
    }
}
BENCHMARK(BM_AnalyseDistortion)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
