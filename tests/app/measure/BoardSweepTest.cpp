// The plan, the analysis and the refinement on the simulated board, through the driver
// routines the front panel calls, on the virtual clock: the accuracy of sweeps of the four
// circuits against their analog responses (and, reported, their sampled ones), the
// readouts (corners, peak, group delay) on grids of 5 or more points a decade, each flag
// provoked on the board, and the CSV and the Bode plot of every device's sweep saved into
// the build folder (bode-device0.csv/png ... bode-device3).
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
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "app/measure/BoardClock.h"
#include "app/measure/BodePlot.h"
#include "app/measure/SweepPlan.h"
#include "app/measure/SweepRefinement.h"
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

    SweepRow MeasurePoint(const PlannedPoint& p, float amplitude, bool refined) {
        SCOPED_TRACE(std::to_string(p.wantedHz) + " Hz");
        const BoardRun run =
            RunOnBoard(p.numberOfSamples, p.cycles, p.samplingFrequency, p.buffers, amplitude);
        wave::ResponseSetup setup = p.AnalysisSetup();
        setup.outputLatencySamples = m_latency;
        const wave::ResponseResult result =
            wave::AnalyseResponse(setup, run.stimulus, run.response);
        // The workbook's crest phase, from the last buffer as the panel's InputData holds it.
        const std::span<const float> last(
            run.response.data() + run.response.size() - run.stimulus.size(), run.stimulus.size());
        wave::StimulusParameters parameters;
        parameters.Cycles = p.cycles;
        SweepRow row = MakeSweepRow(
            p, result,
            wave::AnalysePhase(last, run.stimulus, parameters, p.numberOfSamples).phaseDegrees);
        row.refined = refined;
        return row;
    }

    // The grid, then (with refine) the refinement of its readouts, as the sweep runs them.
    std::vector<SweepRow> Sweep(const GridRequest& request, float amplitude, bool refine) {
        std::vector<SweepRow> rows;
        for (const PlannedPoint& p : PlanSweep(request, OnSimulatedBoard())) {
            rows.push_back(MeasurePoint(p, amplitude, false));
        }
        while (refine) {
            const std::optional<double> f = NextRefinement(rows);
            if (!f) {
                break;
            }
            InsertByFrequency(rows,
                              MeasurePoint(PlanPoint(*f, OnSimulatedBoard()), amplitude, true));
        }
        return rows;
    }

    // The largest distances of the unflagged points from the circuit's sampled response
    // (or its analog one), with a trace of each point beyond the given bounds.
    static Distance Worst(const std::vector<SweepRow>& rows, test::Circuit circuit, bool analog,
                          double boundDb, double boundDegrees) {
        Distance worst;
        for (const SweepRow& row : rows) {
            if (row.flags.SpoilsTransform()) {
                continue;
            }
            const std::complex<double> g =
                analog ? test::AnalogResponse(circuit, row.boardFrequency)
                       : test::SampledResponse(circuit, row.boardFrequency, row.boardRate);
            const double db = std::abs(row.gainDb - test::Decibels(g));
            const double deg =
                std::abs(test::PhaseDifference(row.dftPhaseDegrees, test::Degrees(g)));
            EXPECT_LE(db, boundDb) << "at " << row.boardFrequency << " Hz";
            EXPECT_LE(deg, boundDegrees) << "at " << row.boardFrequency << " Hz";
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
    static std::pair<double, size_t> WorstCrest(const std::vector<SweepRow>& rows,
                                                test::Circuit circuit) {
        double worst = 0.0;
        size_t found = 0;
        for (const SweepRow& row : rows) {
            if (!row.crestPhaseDegrees) {
                continue;
            }
            ++found;
            const double lag =
                -test::Degrees(test::SampledResponse(circuit, row.boardFrequency, row.boardRate));
            worst = std::max(worst, std::abs(test::PhaseDifference(*row.crestPhaseDegrees, lag)));
        }
        return {worst, found};
    }

    static void Save(const std::vector<SweepRow>& rows, const std::string& name,
                     const std::string& title) {
        std::ofstream csv(stimresp::testing::BuildFolder() / (name + ".csv"));
        WriteSweepCsv(csv, rows);
        RenderBodePlot(BodePointsOf(rows), stimresp::testing::BuildFolder() / (name + ".png"),
                       {.title = title});
    }

    int16_t m_device = 0;
    int32_t m_latency = 0;
};

// A Q of 5 peaks at f0 sqrt(1 - 1 / (2 Q^2)) = 1979.9 Hz with Q / sqrt(1 - 1 / (4 Q^2)),
// 14.02 dB (the sampled response at the plan's rates peaks within 0.001 dB and 0.01 % of it).
const double kResonancePeakHz = 2000.0 * std::sqrt(1.0 - 1.0 / 50.0);
const double kResonancePeakDb = 20.0 * std::log10(5.0 / std::sqrt(1.0 - 1.0 / 100.0));

struct DeviceCase {
    const char* name;
    int16_t device;
    test::Circuit circuit;
    float amplitude;  // the resonance's gain of 5 needs half a volt within the 5 V input
    std::optional<double> cornerHz;
    bool peak;
    double sampledDb;  // bounds to the sampled response
    double sampledDegrees;
};

void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardDeviceTest : public BoardSweepTest, public ::testing::WithParamInterface<DeviceCase> {};

// The default plan from 10 Hz to 20 kHz at 10 points a decade, refined: every point within
// 0.15 dB and 0.5 degrees of the circuit's analog response and unflagged; the corner, the
// peak (or none) and the RC's group delay on their targets. The distances to the analog and
// to the sampled response are printed, the CSV and the Bode plot saved to the build folder.
TEST_P(BoardDeviceTest, RefinedSweepMeasuresTheCircuit) {
    const DeviceCase& c = GetParam();
    Use(c.device);
    const std::vector<SweepRow> rows =
        Sweep({10.0, 20000.0, GridSpacing::PerDecade, 10}, c.amplitude, true);
    for (const SweepRow& row : rows) {
        EXPECT_FALSE(row.flags.Any() || row.heldOutput)
            << RowFlagText(row) << " at " << row.boardFrequency << " Hz";
    }
    const Distance analog = Worst(rows, c.circuit, true, 0.15, 0.5);
    const Distance sampled = Worst(rows, c.circuit, false, c.sampledDb, c.sampledDegrees);
    const auto [crest, found] = WorstCrest(rows, c.circuit);
    const SweepSummary summary = Summarise(rows);
    std::cout << c.name << ": " << rows.size() << " points (" << summary.refinedPoints
              << " refined); to the analog response " << analog.gainDb << " dB, "
              << analog.phaseDegrees << " degrees; to the sampled response " << sampled.gainDb
              << " dB, " << sampled.phaseDegrees << " degrees; crest phase at " << found
              << " points, worst " << crest << " degrees from the lag\n"
              << SummaryText(summary);
    if (c.cornerHz) {
        ASSERT_EQ(summary.corners.size(), 1U);
        EXPECT_NEAR(summary.corners[0].frequencyHz, *c.cornerHz, 0.003 * *c.cornerHz);
    }
    EXPECT_EQ(summary.peak.has_value(), c.peak);
    if (c.peak && summary.peak) {
        EXPECT_NEAR(summary.peak->gainDb, kResonancePeakDb, 0.05);
        EXPECT_NEAR(summary.peak->frequencyHz, kResonancePeakHz, 0.002 * kResonancePeakHz);
    }
    if (c.circuit == test::Circuit::RcLowPass) {
        // (1 / omega_c) / (1 + (f / fc)^2) wherever a delay is given.
        const std::vector<std::optional<double>> delay = GroupDelayOf(rows);
        size_t given = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const double x = rows[i].boardFrequency / 1000.0;
            const double expected = 1.0 / (2.0 * std::numbers::pi * 1000.0) / (1.0 + x * x);
            if (delay[i]) {
                ++given;
                EXPECT_NEAR(*delay[i], expected, 0.05 * expected)
                    << "at " << rows[i].boardFrequency << " Hz";
            }
        }
        std::cout << c.name << ": group delay at " << given << " of " << rows.size() << " points\n";
        EXPECT_GT(given, rows.size() / 2);
    }
    Save(rows, std::string("bode-") + c.name, std::string(c.name) + " (simulated board)");
}

INSTANTIATE_TEST_SUITE_P(
    Devices, BoardDeviceTest,
    ::testing::Values(
        DeviceCase{"device0", 0, test::Circuit::RcLowPass, 1.0F, 1000.0, false, 0.05, 0.5},
        DeviceCase{"device1", 1, test::Circuit::Wire, 1.0F, std::nullopt, false, 0.02, 0.2},
        DeviceCase{"device2", 2, test::Circuit::ResonantLowPass, 0.5F, std::nullopt, true, 0.05,
                   0.5},
        DeviceCase{"device3", 3, test::Circuit::HighPass, 1.0F, 100.0, false, 0.05, 0.5}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return info.param.name; });

// The readouts hold on any grid of 5 or more points a decade: the resonance's peak within
// 0.05 dB and 0.2 %, the corners of the RC and the high-pass within 0.3 %.
TEST_F(BoardSweepTest, ReadoutsHoldOnAnyGrid) {
    struct Case {
        int16_t device;
        float amplitude;
        double from;
        int perDecade;
    };
    const Case cases[] = {{2, 0.5F, 10.0, 5},  {2, 0.5F, 13.0, 6}, {2, 0.5F, 11.0, 7},
                          {2, 0.5F, 10.0, 13}, {0, 1.0F, 12.0, 5}, {0, 1.0F, 10.0, 7},
                          {3, 1.0F, 11.0, 5},  {3, 1.0F, 10.0, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE("device " + std::to_string(c.device) + ", " + std::to_string(c.perDecade) +
                     " a decade from " + std::to_string(c.from) + " Hz");
        Use(c.device);
        const std::vector<SweepRow> rows =
            Sweep({c.from, 20000.0, GridSpacing::PerDecade, c.perDecade}, c.amplitude, true);
        const SweepSummary summary = Summarise(rows);
        if (c.device == 2) {
            ASSERT_TRUE(summary.peak.has_value());
            EXPECT_NEAR(summary.peak->gainDb, kResonancePeakDb, 0.05);
            EXPECT_NEAR(summary.peak->frequencyHz, kResonancePeakHz, 0.002 * kResonancePeakHz);
        } else {
            const double corner = c.device == 0 ? 1000.0 : 100.0;
            ASSERT_EQ(summary.corners.size(), 1U);
            EXPECT_NEAR(summary.corners[0].frequencyHz, corner, 0.003 * corner);
            EXPECT_FALSE(summary.peak.has_value());
        }
    }
}

TEST_F(BoardSweepTest, ADenseSweepOfTheResonanceMatchesTheSampledResponse) {
    Use(2);
    const std::vector<SweepRow> dense =
        Sweep({1000.0, 4000.0, GridSpacing::PerDecade, 100}, 0.5F, false);
    const Distance d = Worst(dense, test::Circuit::ResonantLowPass, false, 0.05, 0.5);
    std::cout << "device 2, 1 to 4 kHz at 100 a decade: to the sampled response " << d.gainDb
              << " dB, " << d.phaseDegrees << " degrees\n";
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
