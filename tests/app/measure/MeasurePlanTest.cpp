// The measure verb's plan without a board: the run's length, the settling part and the
// averaged buffers for each way the options combine, the usage problems, and the runs the
// transform leaves out; and the one reporter of a parameter box's decision.

#include "app/measure/MeasurePlan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/measure/BoxReport.h"
#include "frontpanel/MeasurementState.h"
#include "frontpanel/ParameterRules.h"
#include "wave/StimulusParameters.h"
#include "wave/WaveAnalysis.h"

namespace stimresp::app::measure {
namespace {

// The wave of `cycles` periods in n samples at 1 V, as the panel plays it.
std::vector<float> Stimulus(int16_t n, float cycles, float amplitude = 1.0F) {
    wave::StimulusParameters parameters;
    parameters.Cycles = cycles;
    parameters.Amplitude = amplitude;
    std::vector<float> samples(static_cast<size_t>(n));
    wave::GenerateStimulus(parameters, samples, n);
    return samples;
}

MeasureRequest Request(int16_t n, double cycles, bool continuous = false) {
    MeasureRequest request;
    request.samples = n;
    request.cycles = cycles;
    request.samplingFrequency = 50000;
    request.continuous = continuous;
    return request;
}

TEST(MeasurePlanTest, RunLengthSettlingAndAveragingFollowTheOptions) {
    struct Case {
        const char* name;
        MeasureRequest request;
        int64_t runBuffers;
        double settleCycles;
        int64_t averaged;
    };
    auto with = [](MeasureRequest r, std::optional<int64_t> buffers, std::optional<int64_t> average,
                   std::optional<double> settle) {
        r.buffers = buffers;
        r.average = average;
        r.settle = settle;
        return r;
    };
    const Case cases[] = {
        // One-shot: the panel's two buffers; 64 cycles default, but the run holds 20, so all
        // but the last buffer (10 cycles) settle.
        {"one-shot, whole cycles", Request(1000, 10), 2, 10, 1},
        // Not whole: the wave restarts every buffer, nothing settles by default.
        {"one-shot, not whole", Request(1000, 2.5), 2, 0, 1},
        {"one-shot, --settle", with(Request(1000, 10), {}, {}, 5.0), 2, 5, 1},
        // --average 3 at 10 cycles a buffer: ceil(64 / 10) + 3 = 10 buffers.
        {"continuous --average", with(Request(1000, 10, true), {}, 3, {}), 10, 64, 3},
        {"continuous --average --settle", with(Request(1000, 10, true), {}, 3, 25.0), 6, 25, 3},
        // --buffers 40 of 20 cycles: the default 64 cycles fit.
        {"continuous --buffers", with(Request(2000, 20, true), 40, {}, {}), 40, 64, 1},
        // --buffers 5 --average 2: 64 cycles would leave less than 2, so 3 buffers settle.
        {"continuous --buffers --average", with(Request(1000, 10, true), 5, 2, {}), 5, 30, 2},
        {"continuous, not whole", with(Request(500, 2.5, true), {}, 3, {}), 3, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        const std::vector<float> stimulus =
            Stimulus(c.request.samples, static_cast<float>(c.request.cycles));
        const std::optional<MeasurePlan> plan = PlanMeasurement(c.request, stimulus, problem);
        ASSERT_TRUE(plan) << problem;
        EXPECT_EQ(plan->runBuffers, c.runBuffers);
        EXPECT_DOUBLE_EQ(plan->settleCycles, c.settleCycles);
        EXPECT_EQ(plan->averagedBuffers, c.averaged);
        EXPECT_EQ(plan->setup.settleCycles, c.settleCycles);
        EXPECT_FALSE(plan->noTransform) << *plan->noTransform;
    }
}

TEST(MeasurePlanTest, RefusesWhatTheUserMustFixAndNamesIt) {
    struct Case {
        const char* name;
        MeasureRequest request;
        std::string problem;
    };
    MeasureRequest fewAfterSettling = Request(1000, 10, true);
    fewAfterSettling.buffers = 5;
    fewAfterSettling.average = 3;
    fewAfterSettling.settle = 30;
    MeasureRequest settleTooLong = Request(1000, 10);
    settleTooLong.settle = 100;
    MeasureRequest tooLong = Request(32766, 10, true);
    tooLong.buffers = 2000;
    const Case cases[] = {
        {"average after settling", fewAfterSettling,
         "--buffers 5 leaves fewer than 3 buffers after the settling part of 30 cycles"},
        {"settling leaves nothing", settleTooLong,
         "--settle: After the settling part of 100 cycles no whole cycle is left to analyse: "
         "the run holds 20 cycles."},
        {"too long to keep", tooLong,
         "the run of 2000 buffers of 32766 samples is too long to keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        const std::vector<float> stimulus =
            Stimulus(c.request.samples, static_cast<float>(c.request.cycles));
        EXPECT_FALSE(PlanMeasurement(c.request, stimulus, problem));
        EXPECT_EQ(problem, c.problem);
    }
}

// A run streamed to the continuous save keeps only the last M buffers, whatever its length:
// it is never too long to keep, and the transform's setup drops of its settling part only
// what reaches into those buffers.
TEST(MeasurePlanTest, AStreamedRunKeepsItsLastBuffersWhateverItsLength) {
    struct Case {
        const char* name;
        int64_t buffers;
        std::optional<int64_t> average;
        std::optional<double> settle;
        int64_t kept;
        double runSettle;   // cycles from the start of the run
        double keptSettle;  // cycles from the first buffer kept
    };
    // 1000 samples, 10 cycles a buffer.
    const Case cases[] = {
        {"a day at the top rate", 8'640'000'000 / 1000, {}, {}, 1, 64, 0},
        {"the last three", 100, 3, {}, 3, 64, 0},
        {"a settling part that reaches into the last", 10, {}, 95.0, 1, 95, 5},
        {"a run shorter than the average", 2, 3, 0.0, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeasureRequest request = Request(1000, 10, true);
        request.buffers = c.buffers;
        request.average = c.average;
        request.settle = c.settle;
        request.streamed = true;
        std::string problem;
        const std::optional<MeasurePlan> plan =
            PlanMeasurement(request, Stimulus(1000, 10), problem);
        if (c.average && *c.average > c.buffers) {
            // Fewer buffers than the average asks for: refused, streamed or not.
            EXPECT_FALSE(plan);
            continue;
        }
        ASSERT_TRUE(plan) << problem;
        EXPECT_EQ(plan->runBuffers, c.buffers);
        EXPECT_EQ(plan->keptBuffers, c.kept);
        EXPECT_EQ(plan->settleCycles, c.runSettle);
        EXPECT_EQ(plan->setup.settleCycles, c.keptSettle);
        EXPECT_FALSE(plan->noTransform);
        // A run that read fewer: what it kept is analysed after the rest of the settling.
        EXPECT_EQ(plan->AnalysisSetup(0).settleCycles, c.runSettle);
        // The limit of a run that long stays within the clock's range.
        EXPECT_GT(plan->runLimit.count(), 0);
        request.streamed = false;
        EXPECT_EQ(PlanMeasurement(request, Stimulus(1000, 10), problem).has_value(),
                  static_cast<double>(c.buffers) * 1000 <= 5e7);
    }
}

// An interrupted run is analysed over what it read: the default settling shrinks to the
// cycles before its last M buffers (as the window's readout does); a --settle stays as given.
TEST(MeasurePlanTest, ARunCutShortSettlesForWhatItRead) {
    const struct {
        const char* name;
        double cycles;
        std::optional<int64_t> average;
        std::optional<double> settle;
        int64_t read;
        double expected;  // settling cycles of the analysis, nothing dropped
    } cases[] = {
        {"1 cycle a buffer, 41 of 200 read", 1, std::nullopt, std::nullopt, 41, 40},
        {"1 cycle a buffer, past the settling", 1, std::nullopt, std::nullopt, 150, 64},
        {"20 cycles a buffer, 2 read", 20, std::nullopt, std::nullopt, 2, 20},
        {"averaging 4, 3 read", 1, 4, std::nullopt, 3, 0},
        {"averaging 4, 10 read", 1, 4, std::nullopt, 10, 6},
        {"--settle kept as given", 1, std::nullopt, 30.0, 10, 30},
        {"the whole run", 1, std::nullopt, std::nullopt, 200, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeasureRequest request = Request(1000, c.cycles, true);
        request.buffers = 200;
        request.average = c.average;
        request.settle = c.settle;
        std::string problem;
        const auto plan =
            PlanMeasurement(request, Stimulus(1000, static_cast<float>(c.cycles)), problem);
        ASSERT_TRUE(plan) << problem;
        EXPECT_EQ(plan->AnalysisSetup(0, c.read).settleCycles, c.expected);
    }
}

TEST(MeasurePlanTest, ARunTheTransformCannotTakeIsPlannedWithoutIt) {
    struct Case {
        const char* name;
        int16_t samples;
        float cycles;
        float amplitude;
        wave::RefusalReason reason;
    };
    const Case cases[] = {
        {"no stimulus", 1000, 10, 0.0F, wave::RefusalReason::NoStimulus},
        // 1000 samples at a rate a whole multiple of the stimulus: every sample the same.
        {"constant stimulus", 1000, 1000, 1.0F, wave::RefusalReason::ConstantStimulus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        const std::vector<float> stimulus = Stimulus(c.samples, c.cycles, c.amplitude);
        const std::optional<MeasurePlan> plan =
            PlanMeasurement(Request(c.samples, c.cycles), stimulus, problem);
        ASSERT_TRUE(plan) << problem;
        ASSERT_TRUE(plan->noTransform);
        // The reason the plan gives is the transform's own text for that case.
        try {
            wave::AnalyseResponse(plan->setup, stimulus, std::vector<float>(2 * c.samples));
            ADD_FAILURE() << "the transform took it";
        } catch (const wave::AnalysisRefused& e) {
            EXPECT_EQ(e.Reason(), c.reason);
            EXPECT_EQ(*plan->noTransform, e.what());
        }
    }
}

TEST(BoxReportTest, OneReporterForTheDecisionsOfTheBoxes) {
    frontpanel::MeasurementState state = frontpanel::ReadInitialState({});
    struct Case {
        const char* name;
        frontpanel::ParameterBox box;
        const char* option;
        const char* text;
        bool reportWarning;
        std::optional<std::string> refusal;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"taken as it is", frontpanel::ParameterBox::Amplitude, "--amplitude", "2", true, {}, {}},
        // What the window replaces by a limit is refused on the command line.
        {"above the limit",
         frontpanel::ParameterBox::NumberOfSamples,
         "--samples",
         "40000",
         true,
         "--samples 40000 is out of range: 1 to 32766",
         {}},
        {"below the limit",
         frontpanel::ParameterBox::SamplingFrequency,
         "--rate",
         "-5",
         true,
         "--rate -5 is out of range: 1 to 333333",
         {}},
        {"no cycles",
         frontpanel::ParameterBox::Cycles,
         "--cycles",
         "0",
         true,
         "--cycles 0 is out of range: more than 0, at most 16777216",
         {}},
        {"more cycles than a buffer resolves",
         frontpanel::ParameterBox::Cycles,
         "--cycles",
         "1e30",
         true,
         "--cycles 1e30 is out of range: more than 0, at most 16777216",
         {}},
        {"refused by the box",
         frontpanel::ParameterBox::Amplitude,
         "--amplitude",
         "1e39",
         true,
         "--amplitude 1e39 is out of range: beyond single precision",
         {}},
        // 1000 samples: 600 cycles are above half the rate.
        {"aliasing",
         frontpanel::ParameterBox::Cycles,
         "--cycles",
         "600",
         true,
         {},
         {std::string(frontpanel::kAliasingWarning)}},
        {"aliasing not asked for",
         frontpanel::ParameterBox::Cycles,
         "--cycles",
         "600",
         false,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoxReport report = ReportDecision(frontpanel::DecideBox(c.box, c.text, state, '.'),
                                                c.option, c.text, c.reportWarning);
        EXPECT_EQ(report.refusal, c.refusal);
        EXPECT_EQ(report.notes, c.notes);
    }
}

}  // namespace
}  // namespace stimresp::app::measure
