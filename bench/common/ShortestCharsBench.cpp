// The shortest number texts of a saved workbook, one value after another into one
// buffer: ShortestChars against std::to_chars on the values an analysis sheet holds
// (frequencies, magnitudes in dB, phases in degrees, single-precision samples).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <random>
#include <vector>

#include "common/ShortestChars.h"

namespace {

constexpr int kValues = 131072;

const std::vector<double>& AnalysisValues() {
    static const std::vector<double> values = [] {
        std::mt19937_64 random(1);
        std::normal_distribution<double> normal(0.0, 30.0);
        std::vector<double> v(kValues);
        for (int i = 0; i < kValues; ++i) {
            switch (i % 4) {
                case 0:
                    v[i] = 2.9296875 * i;
                    break;
                case 1:
                    v[i] = 20.0 * std::log10(std::fabs(normal(random)));
                    break;
                case 2:
                    v[i] = std::atan2(normal(random), normal(random)) * 57.29577951308232;
                    break;
                default:
                    v[i] = static_cast<float>(normal(random) / 30.0);
                    break;
            }
        }
        return v;
    }();
    return values;
}

void BM_ShortestChars(benchmark::State& state) {
    const std::vector<double>& values = AnalysisValues();
    const bool reference = state.range(0) != 0;
    std::vector<char> out(values.size() * stimresp::common::kShortestCharsRoom);
    for (auto _ : state) {
        char* at = out.data();
        for (const double value : values) {
            at = reference ? std::to_chars(at, at + stimresp::common::kShortestCharsRoom, value).ptr
                           : stimresp::common::ShortestChars(at, value);
        }
        benchmark::DoNotOptimize(at);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
    state.SetLabel(reference ? "std::to_chars" : "ShortestChars");
}
BENCHMARK(BM_ShortestChars)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
