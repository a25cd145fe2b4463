#include "app/measure/MeasurePlan.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/NumberText.h"
#include "frontpanel/FrontPanel.h"

namespace stimresp::app::measure {
namespace {

// The most samples a run may keep.
constexpr double kMostKeptSamples = 5e7;
// The longest a run may take before it counts as hung, whatever its length: far beyond any
// run, and within the range of the clock's time points.
constexpr std::chrono::milliseconds kLongestRunLimit = std::chrono::hours(24 * 365 * 100);

}  // namespace

std::optional<MeasurePlan> PlanMeasurement(const MeasureRequest& request,
                                           std::span<const float> stimulus, std::string& problem) {
    const double c = request.cycles;
    const int16_t n = request.samples;
    const bool whole = wave::WholeCycles(c) != 0;
    const double defaultSettle = whole ? wave::kDefaultSettleCycles : 0.0;
    MeasurePlan plan;
    plan.averagedBuffers = request.average.value_or(1);
    plan.runBuffers = frontpanel::kBufferCount;
    if (request.continuous) {
        const double s = request.settle.value_or(defaultSettle);
        plan.runBuffers = request.buffers
                              ? *request.buffers
                              : (whole ? static_cast<int64_t>(std::ceil(s / c - 1e-9)) : 0) +
                                    plan.averagedBuffers;
        plan.runBuffers = std::max<int64_t>(plan.runBuffers, 1);
    }
    const double buffersBeforeAverage =
        static_cast<double>(std::max<int64_t>(plan.runBuffers - plan.averagedBuffers, 0));
    plan.settleGiven = request.settle.has_value();
    plan.settleCycles = request.settle
                            ? *request.settle
                            : (whole ? std::min(defaultSettle, buffersBeforeAverage * c) : 0.0);
    if (whole && request.average &&
        static_cast<double>(plan.runBuffers) * c - plan.settleCycles <
            static_cast<double>(*request.average) * c - 1e-6) {
        problem = "--buffers " + std::to_string(plan.runBuffers) + " leaves fewer than " +
                  std::to_string(*request.average) + " buffers after the settling part of " +
                  common::ShortestText(plan.settleCycles) + " cycles";
        return std::nullopt;
    }
    if (request.streamed) {
        plan.keptBuffers = std::min(plan.runBuffers, plan.averagedBuffers);
    } else if (static_cast<double>(plan.runBuffers) * n > kMostKeptSamples) {
        problem = "the run of " + std::to_string(plan.runBuffers) + " buffers of " +
                  std::to_string(n) + " samples is too long to keep";
        return std::nullopt;
    }
    plan.setup.samplingFrequency = request.samplingFrequency;
    plan.setup.samplesPerBuffer = n;
    plan.setup.cycles = c;
    plan.setup.settleCycles = plan.settleCycles;
    const int64_t kept = plan.keptBuffers > 0 ? plan.keptBuffers : plan.runBuffers;
    plan.setup = plan.AnalysisSetup(plan.runBuffers - kept);
    try {
        const std::vector<float> silence(static_cast<size_t>(kept) * n, 0.0F);
        wave::AnalyseResponse(plan.setup, stimulus, silence);
    } catch (const wave::AnalysisRefused& e) {
        if (request.settle && e.Reason() == wave::RefusalReason::NothingAfterSettling) {
            problem = std::string("--settle: ") + e.what();
            return std::nullopt;
        }
        plan.noTransform = e.what();
    }
    const double seconds = static_cast<double>(plan.runBuffers) * n / request.samplingFrequency;
    plan.runLimit = std::chrono::milliseconds(10'000) +
                    std::chrono::milliseconds(static_cast<int64_t>(
                        std::min(2000.0 * seconds, static_cast<double>(kLongestRunLimit.count()))));
    plan.runLimit = std::min(plan.runLimit, kLongestRunLimit);
    return plan;
}

wave::ResponseSetup MeasurePlan::AnalysisSetup(int64_t droppedBuffers, int64_t buffersRead) const {
    wave::ResponseSetup analysis = setup;
    double settle = settleCycles;
    if (!settleGiven && buffersRead < runBuffers) {
        const auto before =
            static_cast<double>(std::max<int64_t>(buffersRead - averagedBuffers, 0));
        settle = std::min(settle, before * setup.cycles);
    }
    analysis.settleCycles =
        std::max(0.0, settle - static_cast<double>(droppedBuffers) * setup.cycles);
    return analysis;
}

}  // namespace stimresp::app::measure
