// The plan and the analysis on the simulated board, through the driver routines the front
// panel calls, on the virtual clock: the accuracy of sweeps of the four circuits against
// their sampled responses, the summary's corners and peak, each flag provoked on the board,
// and the CSV and the Bode plot of the device 0 and device 2 sweeps saved into the build
// folder.
//
// The board's output latency (how many samples late the input sees the output) is found by
// a run on the wire, so these tests hold for the board with or without it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/measure/BodePlot.h"
#include "app/measure/SweepPlan.h"
#include "app/measure/SweepResults.h"
#include "daq/BoardFixture.h"
#include "support/CircuitResponse.h"
#include "support/TestFolders.h"
#include "wave/ResponseAnalysis.h"
#include "wave/WaveAnalysis.h"

namespace stimresp::app::measure {
namespace {

struct BoardRun {
    std::vector<float> stimulus;
    std::vector<float> response;  // the buffers in the order filled
};

struct MeasuredPoint {
    PlannedPoint plan;
    wave::ResponseResult result;
    std::optional<double> crestPhase;
};

struct Distance {
    double gainDb = 0;
    double phaseDegrees = 0;
};

class BoardSweepTest : public daq::testing::BoardFixture {
protected:
    // Opens the board, finds its latency on the wire, then initialises `device`.
    void Use(int16_t device) {
        OpenAndInitialize(1);
        m_device = 1;
        m_latency = MeasureLatency();
        if (device != 1) {
            ASSERT_EQ(daq::InitializeDevice(*sr1, device), 0);
            ASSERT_EQ(daq::InitializeDevice(*sr2, device), 0);
            m_device = device;
        }
    }

    // One run as the front panel makes it: the stimulus in both output buffers, one-shot for
    // two buffers, continuous and stopped after the last one otherwise.
    BoardRun RunOnBoard(int16_t samples, float cycles, double rate, int32_t buffers,
                        float amplitude) {
        BoardRun run;
        run.stimulus.resize(static_cast<size_t>(samples));
        wave::StimulusParameters parameters;
        parameters.Amplitude = amplitude;
        parameters.Cycles = cycles;
        wave::GenerateStimulus(parameters, run.stimulus, samples);
        const bool continuous = buffers > 2;
        Configure(continuous, m_device, samples, rate);
        inputDone = false;
        outputDone = false;
        filled = 0;
        onFilled = [&](int16_t) {
            run.response.insert(run.response.end(), input.begin(), input.end());
            if (continuous && filled == buffers) {
                daq::StopTask(*sr1);
            }
        };
        Start(run.stimulus);
        RunToEnd();
        if (continuous) {
            daq::StopTask(*sr2);
        }
        EXPECT_TRUE(queue.RunUntil([this] { return outputDone; }));
        onFilled = nullptr;
        return run;
    }

    // Samples by which the input sees the output late: the wire returns the stimulus that
    // many samples on, to within a step of the 16-bit input.
    int32_t MeasureLatency() {
        const BoardRun run = RunOnBoard(100, 1.0F, 50000.0, 2, 1.0F);
        for (int32_t latency = 0; latency <= 3; ++latency) {
            double worst = 0.0;
            for (size_t i = static_cast<size_t>(latency); i < run.response.size(); ++i) {
                const float x = run.stimulus[(i - static_cast<size_t>(latency)) % 100];
                worst = std::max(worst, std::abs(static_cast<double>(run.response[i]) - x));
            }
            if (worst <= 2.0 * 10.0 / 65536.0) {
                return latency;
            }
        }
        ADD_FAILURE() << "the wire returns the stimulus with no latency of 0 to 3 samples";
        return 0;
    }

    MeasuredPoint MeasurePoint(const PlannedPoint& p, float amplitude, int32_t latency) {
        SCOPED_TRACE(std::to_string(p.wantedHz) + " Hz");
        const BoardRun run =
            RunOnBoard(p.numberOfSamples, p.cycles, p.samplingFrequency, p.buffers, amplitude);
        wave::ResponseSetup setup = p.AnalysisSetup();
        setup.outputLatencySamples = latency;
        MeasuredPoint m{p, wave::AnalyseResponse(setup, run.stimulus, run.response), {}};
        // The workbook's crest phase, from the last buffer as the panel's InputData holds it.
        const std::span<const float> last(
            run.response.data() + run.response.size() - run.stimulus.size(), run.stimulus.size());
        wave::StimulusParameters parameters;
        parameters.Cycles = p.cycles;
        m.crestPhase =
            wave::AnalysePhase(last, run.stimulus, parameters, p.numberOfSamples).phaseDegrees;
        return m;
    }

    std::vector<MeasuredPoint> Sweep(const GridRequest& request, float amplitude,
                                     const PlanOptions& options = {}) {
        std::vector<MeasuredPoint> points;
        for (const PlannedPoint& p : PlanSweep(request, options)) {
            points.push_back(MeasurePoint(p, amplitude, m_latency));
        }
        return points;
    }

    // The largest distances of the unflagged points from the circuit's sampled response
    // (or its analog one), with a trace of each point beyond the given bounds.
    Distance Worst(const std::vector<MeasuredPoint>& points, test::Circuit circuit, bool analog,
                   double boundDb, double boundDegrees) const {
        Distance worst;
        for (const MeasuredPoint& m : points) {
            if (m.result.flags.SpoilsTransform()) {
                continue;
            }
            const std::complex<double> g =
                analog ? test::AnalogResponse(circuit, m.plan.boardFrequency)
                       : test::SampledResponse(circuit, m.plan.boardFrequency, m.plan.boardRate);
            const double db = std::abs(m.result.gainDb - test::Decibels(g));
            const double deg =
                std::abs(test::PhaseDifference(m.result.phaseDegrees, test::Degrees(g)));
            EXPECT_LE(db, boundDb) << "at " << m.plan.boardFrequency << " Hz";
            EXPECT_LE(deg, boundDegrees) << "at " << m.plan.boardFrequency << " Hz";
            worst.gainDb = std::max(worst.gainDb, db);
            worst.phaseDegrees = std::max(worst.phaseDegrees, deg);
        }
        return worst;
    }

    // The workbook's crest phase counts a response behind the stimulus as positive, and it
    // takes one sample off for an output latency of one. At the many samples per cycle of
    // the plan the 16-bit input shows flat tops, which by the crest rule hold no crest (a
    // plateau of three or more equal samples is never one), so the crest phase is often
    // missing or far off: the sweep logs its DFT readouts there (SweepWorkbook). Returns the
    // largest distance from the lag over the points that have one, and how many do.
    std::pair<double, size_t> WorstCrest(const std::vector<MeasuredPoint>& points,
                                         test::Circuit circuit) const {
        double worst = 0.0;
        size_t found = 0;
        for (const MeasuredPoint& m : points) {
            if (!m.crestPhase) {
                continue;
            }
            ++found;
            const double lag = -test::Degrees(
                test::SampledResponse(circuit, m.plan.boardFrequency, m.plan.boardRate));
            worst = std::max(worst, std::abs(test::PhaseDifference(*m.crestPhase, lag)));
        }
        return {worst, found};
    }

    static std::vector<SweepRow> Rows(const std::vector<MeasuredPoint>& points) {
        std::vector<SweepRow> rows;
        for (const MeasuredPoint& m : points) {
            rows.push_back(MakeSweepRow(m.plan, m.result, m.crestPhase));
        }
        return rows;
    }

    static void Save(const std::vector<MeasuredPoint>& points, const std::string& name,
                     const std::string& title) {
        const std::vector<SweepRow> rows = Rows(points);
        std::ofstream csv(stimresp::testing::BuildFolder() / (name + ".csv"));
        WriteSweepCsv(csv, rows);
        RenderBodePlot(BodePointsOf(rows), stimresp::testing::BuildFolder() / (name + ".png"),
                       {.title = title});
    }

    static void Report(const char* what, const Distance& d) {
        std::cout << what << ": worst " << d.gainDb << " dB, " << d.phaseDegrees << " degrees\n";
    }

    int16_t m_device = 0;
    int32_t m_latency = 0;
};

const GridRequest kFullSweep{10.0, 20000.0, GridSpacing::Points, 31};

TEST_F(BoardSweepTest, RcSweepMatchesTheSampledResponseAndFindsTheCorner) {
    Use(0);
    const std::vector<MeasuredPoint> points = Sweep(kFullSweep, 1.0F);
    for (const MeasuredPoint& m : points) {
        EXPECT_FALSE(m.result.flags.Any())
            << wave::FlagText(m.result.flags) << " at " << m.plan.boardFrequency << " Hz";
    }
    Report("device 0 to sampled", Worst(points, test::Circuit::RcLowPass, false, 0.05, 0.5));
    Report("device 0 to analog", Worst(points, test::Circuit::RcLowPass, true, 0.15, 0.5));
    const auto [crest, found] = WorstCrest(points, test::Circuit::RcLowPass);
    std::cout << "device 0 crest phase: " << found << " of " << points.size()
              << " points have one, worst " << crest << " degrees from the lag\n";
    const SweepSummary summary = Summarise(Rows(points));
    ASSERT_EQ(summary.corners.size(), 1U);
    EXPECT_NEAR(summary.corners[0].frequencyHz, 1000.0, 10.0);
    EXPECT_EQ(summary.passBandAt, PassBandAt::LowEnd);
    std::cout << SummaryText(summary);
    Save(points, "bode-device0", "Device 0: RC low-pass, 1 kHz (simulated board)");
}

TEST_F(BoardSweepTest, WireIsFlat) {
    Use(1);
    const std::vector<MeasuredPoint> points = Sweep(kFullSweep, 1.0F);
    for (const MeasuredPoint& m : points) {
        EXPECT_FALSE(m.result.flags.Any()) << m.plan.boardFrequency;
        EXPECT_NEAR(m.result.gainDb, 0.0, 0.02) << m.plan.boardFrequency;
        EXPECT_NEAR(m.result.phaseDegrees, 0.0, 0.2) << m.plan.boardFrequency;
    }
    Report("device 1 to sampled", Worst(points, test::Circuit::Wire, false, 0.02, 0.2));
}

TEST_F(BoardSweepTest, ResonancePeaksAtTheCircuitsMaximum) {
    Use(2);
    // Half a volt: the peak's gain of 5 keeps the response inside the input's 5 V.
    const std::vector<MeasuredPoint> dense =
        Sweep({1000.0, 4000.0, GridSpacing::PerDecade, 100}, 0.5F);
    Report("device 2 to sampled", Worst(dense, test::Circuit::ResonantLowPass, false, 0.05, 0.5));
    const SweepSummary summary = Summarise(Rows(dense));
    ASSERT_TRUE(summary.peakFrequencyHz.has_value());
    // A Q of 5 peaks at f0 sqrt(1 - 1 / (2 Q^2)) = 1979.9 Hz with Q / sqrt(1 - 1 / (4 Q^2)),
    // 14.02 dB, where f0 itself shows 20 log10(5) = 13.98 dB; the sampled response peaks a
    // little lower still. Its maximum, on a fine grid at the rate of the point nearest it:
    const auto nearest = std::min_element(dense.begin(), dense.end(),
                                          [](const MeasuredPoint& a, const MeasuredPoint& b) {
                                              return std::abs(a.plan.boardFrequency - 1980.0) <
                                                     std::abs(b.plan.boardFrequency - 1980.0);
                                          });
    double bestHz = 0.0;
    double bestDb = -100.0;
    for (double f = 1900.0; f <= 2100.0; f += 0.05) {
        const double db = test::Decibels(
            test::SampledResponse(test::Circuit::ResonantLowPass, f, nearest->plan.boardRate));
        if (db > bestDb) {
            bestDb = db;
            bestHz = f;
        }
    }
    EXPECT_NEAR(*summary.peakFrequencyHz, bestHz, 0.002 * bestHz);
    EXPECT_NEAR(*summary.peakGainDb, bestDb, 0.05);
    EXPECT_NEAR(*summary.peakGainDb, 13.98, 0.1);
    std::cout << "device 2 peak " << *summary.peakGainDb << " dB at " << *summary.peakFrequencyHz
              << " Hz; sampled maximum " << bestDb << " dB at " << bestHz << " Hz\n";

    const std::vector<MeasuredPoint> full = Sweep(kFullSweep, 0.5F);
    for (const MeasuredPoint& m : full) {
        EXPECT_FALSE(m.result.flags.Any())
            << wave::FlagText(m.result.flags) << " at " << m.plan.boardFrequency << " Hz";
    }
    Report("device 2 full to sampled",
           Worst(full, test::Circuit::ResonantLowPass, false, 0.05, 0.5));
    std::cout << SummaryText(Summarise(Rows(full)));
    Save(full, "bode-device2", "Device 2: resonance 2 kHz, Q = 5 (simulated board)");
}

TEST_F(BoardSweepTest, HighPassCornerIsAtAHundredHertz) {
    Use(3);
    const std::vector<MeasuredPoint> points = Sweep(kFullSweep, 1.0F);
    Report("device 3 to sampled", Worst(points, test::Circuit::HighPass, false, 0.05, 0.5));
    const SweepSummary summary = Summarise(Rows(points));
    ASSERT_EQ(summary.corners.size(), 1U);
    EXPECT_NEAR(summary.corners[0].frequencyHz, 100.0, 1.0);
    EXPECT_FALSE(summary.corners[0].falling);
    EXPECT_EQ(summary.passBandAt, PassBandAt::HighEnd);
    std::cout << SummaryText(summary);
}

struct FlagCase {
    const char* name;
    int16_t device;
    int16_t samples;
    float cycles;
    double rate;
    int32_t buffers;
    float amplitude;
    double settle;
    wave::ResponseFlags expected;
};

void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardFlagTest : public BoardSweepTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(BoardFlagTest, IsRaisedOnTheBoard) {
    const FlagCase& c = GetParam();
    Use(c.device);
    const BoardRun run = RunOnBoard(c.samples, c.cycles, c.rate, c.buffers, c.amplitude);
    wave::ResponseSetup setup;
    setup.samplingFrequency = c.rate;
    setup.samplesPerBuffer = c.samples;
    setup.cycles = c.cycles;
    setup.settleCycles = c.settle;
    setup.outputLatencySamples = m_latency;
    const wave::ResponseResult r = wave::AnalyseResponse(setup, run.stimulus, run.response);
    EXPECT_EQ(wave::FlagText(r.flags), wave::FlagText(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Flags, BoardFlagTest,
    ::testing::Values(
        // 6 V through the wire into the 5 V input.
        FlagCase{"clipped", 1, 1000, 20, 50000.0, 2, 6.0F, 0.0, {.clipped = true}},
        // 20 microvolts: below the 16-bit step of 153 microvolts and the noise of 50; the
        // noise makes the halves disagree too.
        FlagCase{"low_signal",
                 1,
                 1000,
                 20,
                 50000.0,
                 2,
                 2e-5F,
                 0.0,
                 {.lowSignal = true, .notSettled = true}},
        // The resonance at 2 kHz rings up over its first cycles: with no settling part the
        // halves of the run differ.
        FlagCase{"not_settled", 2, 1000, 40, 50000.0, 2, 0.5F, 0.0, {.notSettled = true}},
        // 30 kHz at 50 kHz: above half the rate, and fewer than 8 samples a cycle.
        FlagCase{"aliasing",
                 1,
                 100,
                 60,
                 50000.0,
                 2,
                 1.0F,
                 0.0,
                 {.aliasing = true, .fewSamplesPerCycle = true}},
        // 7 samples a cycle.
        FlagCase{"few_samples_per_cycle",
                 0,
                 700,
                 100,
                 50000.0,
                 2,
                 1.0F,
                 10.0,
                 {.fewSamplesPerCycle = true}},
        FlagCase{"none", 2, 1000, 40, 50000.0, 2, 0.5F, 40.0, {}}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return info.param.name; });

}  // namespace
}  // namespace stimresp::app::measure
