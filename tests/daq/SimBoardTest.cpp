// Runs on the simulated board, all on the virtual clock: the events and their order, the
// data through the test circuits, overruns, the buffer-event switch, injected faults and
// the result code of every refusal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "daq/ResultCodes.h"
#include "daq/sim/TestCircuit.h"
#include "support/CircuitResponse.h"
#include "wave/Distortion.h"

namespace stimresp::daq {
namespace {

using testing::BoardFixture;
using testing::Measure;
using testing::Sine;
using Events = std::vector<std::string>;

// One step of the 16-bit input over the default range +-5 V.
constexpr double kLsb = 10.0 / 65536.0;

class SimBoardTest : public BoardFixture {};

TEST_F(SimBoardTest, OneShotRunRaisesStartedBothBuffersAndDone) {
    MeasureOneShot(1, Sine(1000, 1, 1.0), 50000.0);
    EXPECT_EQ(events, (Events{"in started", "in filled 0", "in filled 1", "in done"}));
    EXPECT_EQ(outputEvents, (Events{"out started", "out done"}));
    // The one-shot tasks have ended by themselves: nothing is left to stop.
    EXPECT_EQ(StopTask(*sr1), ToInt16(SrResult::NotRunning));
    EXPECT_EQ(StopTask(*sr2), ToInt16(SrResult::NotRunning));
}

TEST_F(SimBoardTest, WireReturnsEachStimulusSampleOneSampleLateWithinOneQuantisationStep) {
    const std::vector<float> stimulus = Sine(1000, 1, 1.0);
    MeasureOneShot(1, stimulus, 50000.0);
    const std::vector<float> seen = testing::OneSampleLate(stimulus);
    double worst = 0.0;
    size_t worstIndex = 0;
    for (size_t i = 0; i < stimulus.size(); ++i) {
        const double error = std::abs(static_cast<double>(input[i]) - seen[i]);
        if (error > worst) {
            worst = error;
            worstIndex = i;
        }
    }
    EXPECT_LE(worst, kLsb) << "at index " << worstIndex;
    EXPECT_GT(worst, 0.0) << "the input carries noise and quantisation";
}

TEST_F(SimBoardTest, RcLowPassIsThreeDecibelsDownAndFortyFiveDegreesBehindAtItsCorner) {
    // 40 cycles in 2000 samples at 50 kHz: the stimulus is at 1 kHz, the corner. Buffer 1 has
    // settled (the time constant is 159 us, 8 samples).
    const std::vector<float> stimulus = Sine(2000, 40, 1.0);
    MeasureOneShot(0, stimulus, 50000.0);
    const testing::Response r = Measure(stimulus, input, 40);
    EXPECT_NEAR(r.gainDb, -3.0103, 0.1);
    EXPECT_NEAR(r.phaseDegrees, -45.0, 1.0);
}

struct CircuitCase {
    const char* name;
    int16_t device;
    double cycles;  // in 2000 samples at 50 kHz: 25 Hz per cycle
    double gainDb;
    double phaseDegrees;
};

void PrintTo(const CircuitCase& c, std::ostream* os) {
    *os << c.name;
}

class CircuitTest : public BoardFixture, public ::testing::WithParamInterface<CircuitCase> {};

TEST_P(CircuitTest, MeasuredResponseIsTheAnalogCircuitsResponse) {
    const CircuitCase& c = GetParam();
    const std::vector<float> stimulus = Sine(2000, c.cycles, 0.5);
    MeasureOneShot(c.device, stimulus, 50000.0);
    const testing::Response r = Measure(stimulus, input, c.cycles);
    EXPECT_NEAR(r.gainDb, c.gainDb, 0.1);
    EXPECT_NEAR(r.phaseDegrees, c.phaseDegrees, 1.0);
}

// Expected values from the analog transfer functions at the stimulus frequency (as the board
// samples them, through the held output, the cases below stay within 0.06 dB and 0.1 degrees
// of these):
// RC: 1 / (1 + j f/fc); resonant: 1 / (1 - (f/f0)^2 + j f / (f0 Q)); high-pass:
// j (f/fc) / (1 + j f/fc).
INSTANTIATE_TEST_SUITE_P(
    Devices, CircuitTest,
    ::testing::Values(CircuitCase{"rc_100Hz", 0, 4, -0.0432, -5.711},
                      CircuitCase{"rc_2kHz", 0, 80, -6.9897, -63.435},
                      CircuitCase{"wire_5kHz", 1, 200, 0.0, 0.0},
                      CircuitCase{"resonant_1kHz", 2, 40, 2.4222, -7.595},
                      CircuitCase{"resonant_2kHz_peak_is_Q", 2, 80, 13.9794, -90.0},
                      CircuitCase{"resonant_3kHz", 2, 120, -2.1814, -166.504},
                      CircuitCase{"highpass_100Hz", 3, 4, -3.0103, 45.0},
                      CircuitCase{"highpass_1kHz", 3, 40, -0.0432, 5.711}),
    [](const ::testing::TestParamInfo<CircuitCase>& info) { return info.param.name; });

TEST_F(SimBoardTest, DevicesWithoutCircuitAreNotInstalled) {
    ASSERT_EQ(OpenDriver(*sr1, "", false), "qualvex-sim");
    for (int16_t device : {int16_t{5}, int16_t{7}, int16_t{32767}, int16_t{-1}}) {
        SCOPED_TRACE(device);
        EXPECT_EQ(InitializeDevice(*sr1, device), ToInt16(SrResult::NotInstalled));
    }
    EXPECT_EQ(InitializeDevice(*sr1, 3), 0);
}

TEST_F(SimBoardTest, ContinuousRunStoppedAfterKBuffersDeliversKBuffersAndOneDone) {
    OpenAndInitialize(0);
    Configure(true, 0, 500, 50000.0);
    int16_t stopResult = -1;
    onFilled = [&](int16_t) {
        if (filled == 5) {
            stopResult = StopTask(*sr1);
        }
    };
    Start(Sine(500, 2, 1.0));
    RunToEnd();
    EXPECT_EQ(stopResult, 0);
    EXPECT_EQ(events, (Events{"in started", "in filled 0", "in filled 1", "in filled 0",
                              "in filled 1", "in filled 0", "in done"}));
    // The output waits on the stopped clock until its own stop request.
    EXPECT_EQ(outputEvents, (Events{"out started"}));
    EXPECT_EQ(StopTask(*sr2), 0);
    ASSERT_TRUE(queue.RunUntil([this] { return outputDone; }));
    EXPECT_EQ(StopTask(*sr1), ToInt16(SrResult::NotRunning));
    EXPECT_EQ(StopTask(*sr2), ToInt16(SrResult::NotRunning));

    // Stopped requests run again when executed.
    events.clear();
    inputDone = false;
    filled = 0;
    Start(Sine(500, 2, 1.0));
    RunToEnd();
    EXPECT_EQ(filled, 5);
}

TEST_F(SimBoardTest, StopTaskLeavesOperationZeroAndARefreshStartsAgain) {
    OpenAndInitialize(1);
    Configure(true, 1, 100, 50000.0);
    Start(Sine(100, 1, 1.0));
    EXPECT_EQ(StopTask(*sr1), 0);
    EXPECT_EQ(sr1->GetInt16(SrProperty::Operation), 0);
    RunToEnd();
    inputDone = false;
    sr1->Refresh();
    EXPECT_EQ(sr1->GetInt32(SrProperty::ResultCode), 0);
    EXPECT_EQ(StopTask(*sr1), 0);
    RunToEnd();
    EXPECT_EQ(std::count(events.begin(), events.end(), "in started"), 2);
}

TEST_F(SimBoardTest, ConsumerThatSkipsReadingRaisesDataLostOnceAndTheRunGoesOn) {
    OpenAndInitialize(1);
    Configure(true, 1, 200, 50000.0);
    // Fills 4 and 5 are not read; the sixth fill finds buffer 1 unread: an overrun. So does
    // the seventh (buffer 0), but data lost is raised once per run.
    readBuffers = true;
    onFilled = [&](int16_t) {
        readBuffers = !(filled == 3 || filled == 4);
        if (filled == 10) {
            StopTask(*sr1);
        }
    };
    Start(Sine(200, 1, 1.0));
    RunToEnd();
    EXPECT_EQ(filled, 10);
    EXPECT_EQ(std::count(events.begin(), events.end(), "in lost"), 1);
    // started, five fills, then the loss before the sixth buffer-filled event.
    ASSERT_GE(events.size(), 8U);
    EXPECT_EQ(events[6], "in lost");
    EXPECT_EQ(events.back(), "in done");
}

TEST_F(SimBoardTest, ReadingEveryBufferNeverLosesData) {
    OpenAndInitialize(1);
    Configure(true, 1, 50, 50000.0);
    onFilled = [&](int16_t) {
        if (filled == 200) {
            StopTask(*sr1);
        }
    };
    Start(Sine(50, 1, 1.0));
    RunToEnd();
    EXPECT_EQ(filled, 200);
    EXPECT_EQ(std::count(events.begin(), events.end(), "in lost"), 0);
}

TEST_F(SimBoardTest, SwitchAtZeroHoldsEventsInOrderAndLosesNone) {
    const std::vector<float> stimulus = Sine(1000, 3, 1.0);
    OpenAndInitialize(1);
    Configure(false, 1, 1000, 50000.0);
    std::vector<float> buffer1;
    onFilled = [&](int16_t index) {
        if (index == 0) {
            sr1->SetInt16(SrProperty::BufferEventSwitch, 0);
        } else {
            buffer1 = input;
        }
    };
    Start(stimulus);
    // The output's task done is raised after the input's last buffer: by then buffer 1 and
    // the input's task done are waiting behind the switch.
    ASSERT_TRUE(queue.RunUntil([this] { return outputDone; }));
    queue.RunPending();
    EXPECT_EQ(events, (Events{"in started", "in filled 0"}));

    sr1->SetInt16(SrProperty::BufferEventSwitch, 1);
    RunToEnd();
    EXPECT_EQ(events, (Events{"in started", "in filled 0", "in filled 1", "in done"}));
    ASSERT_EQ(buffer1.size(), stimulus.size());
    const std::vector<float> seen = testing::OneSampleLate(stimulus);
    for (size_t i = 0; i < stimulus.size(); ++i) {
        ASSERT_LE(std::abs(static_cast<double>(buffer1[i]) - seen[i]), kLsb) << "at " << i;
    }
}

TEST_F(SimBoardTest, SwitchToggledAroundEachSaveDeliversEveryBuffer) {
    OpenAndInitialize(1);
    Configure(true, 1, 100, 50000.0);
    onFilled = [&](int16_t) {
        // What the front panel does around appending to the combined file.
        sr1->SetInt16(SrProperty::BufferEventSwitch, 0);
        sr1->SetInt16(SrProperty::BufferEventSwitch, 1);
        if (filled == 6) {
            StopTask(*sr1);
        }
    };
    Start(Sine(100, 1, 1.0));
    RunToEnd();
    EXPECT_EQ(events, (Events{"in started", "in filled 0", "in filled 1", "in filled 0",
                              "in filled 1", "in filled 0", "in filled 1", "in done"}));
}

struct FaultCase {
    const char* name;
    std::function<void(sim::SimSettings&)> inject;
    Events input;
    Events output;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultTest : public BoardFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, InjectedFaultProducesItsEvent) {
    const FaultCase& c = GetParam();
    c.inject(settings);
    ApplySettings();
    OpenAndInitialize(1);
    Configure(true, 1, 100, 50000.0);
    onFilled = [&](int16_t) {
        if (filled == 4) {
            StopTask(*sr1);
        }
    };
    Start(Sine(100, 1, 1.0));
    RunToEnd();
    EXPECT_EQ(events, c.input);
    queue.RunPending();
    EXPECT_EQ(outputEvents, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(FaultCase{"critical_error_after_2",
                                [](sim::SimSettings& s) { s.criticalErrorAfterBuffers = 2; },
                                {"in started", "in filled 0", "in filled 1", "in critical"},
                                {"out started"}},
                      FaultCase{"data_lost_after_3",
                                [](sim::SimSettings& s) { s.dataLostAfterBuffers = 3; },
                                {"in started", "in filled 0", "in filled 1", "in filled 0",
                                 "in lost", "in filled 1", "in done"},
                                {"out started"}},
                      FaultCase{"data_lost_on_output_after_1",
                                [](sim::SimSettings& s) {
                                    s.dataLostAfterBuffers = 1;
                                    s.dataLostOn = SrSubsystem::AnalogOutput;
                                },
                                {"in started", "in filled 0", "in filled 1", "in filled 0",
                                 "in filled 1", "in done"},
                                {"out started", "out lost"}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(SimBoardTest, CriticalErrorEndsTheTaskWithoutTaskDone) {
    settings.criticalErrorAfterBuffers = 1;
    ApplySettings();
    OpenAndInitialize(0);
    Configure(true, 0, 100, 50000.0);
    Start(Sine(100, 1, 1.0));
    RunToEnd();
    EXPECT_EQ(StopTask(*sr1), ToInt16(SrResult::NotRunning));
    // The front panel releases the driver on both requests.
    CloseDriver(*sr2);
    CloseDriver(*sr1);
    queue.RunPending();
    EXPECT_EQ(events, (Events{"in started", "in filled 0", "in critical"}));
    EXPECT_EQ(sr1->GetString(SrProperty::ReqDllName), "");
}

TEST_F(SimBoardTest, InjectedStopFailureIsReturnedOnceAndTheTaskKeepsRunning) {
    settings.nextStopResult = -5;
    ApplySettings();
    OpenAndInitialize(1);
    Configure(true, 1, 100, 50000.0);
    std::vector<int16_t> results;
    onFilled = [&](int16_t) {
        if (filled == 2 || filled == 4) {
            results.push_back(StopTask(*sr1));
        }
    };
    Start(Sine(100, 1, 1.0));
    RunToEnd();
    EXPECT_EQ(results, (std::vector<int16_t>{-5, 0}));
    EXPECT_EQ(filled, 4);
}

TEST_F(SimBoardTest, InjectedInitialisationFailureHitsTheChosenRequestOnly) {
    settings.failInitialization = 2;
    ApplySettings();
    ASSERT_EQ(OpenDriver(*sr1, "", false), "qualvex-sim");
    sr2->SetString(SrProperty::ReqDllName, sr1->GetString(SrProperty::ReqDllName));
    EXPECT_EQ(InitializeDevice(*sr1, 0), 0);
    EXPECT_EQ(InitializeDevice(*sr2, 0), ToInt16(SrResult::InitializationFailed));
    EXPECT_EQ(InitializeDevice(*sr1, 0), 0);
    EXPECT_EQ(InitializeDevice(*sr2, 0), 0);
}

struct RefusalCase {
    const char* name;
    // Brings the fixture's requests to the refusal and returns the result code it gave.
    std::function<int16_t(SimBoardTest&)> act;
    SrResult expected;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusalTest : public SimBoardTest, public ::testing::WithParamInterface<RefusalCase> {};

int16_t RefreshResult(ServiceRequest& request) {
    request.Refresh();
    return NarrowToInt16(request.GetInt32(SrProperty::ResultCode));
}

TEST_P(RefusalTest, RefusalHasItsOwnResultCode) {
    const RefusalCase& c = GetParam();
    EXPECT_EQ(c.act(*this), ToInt16(c.expected)) << ResultCodeText(ToInt16(c.expected));
    StopTask(*sr1);
    StopTask(*sr2);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, RefusalTest,
    ::testing::Values(RefusalCase{"no_driver",
                                  [](SimBoardTest& t) { return RefreshResult(*t.sr1); },
                                  SrResult::NoDriver},
                      RefusalCase{"not_installed",
                                  [](SimBoardTest& t) {
                                      OpenDriver(*t.sr1, "", false);
                                      return InitializeDevice(*t.sr1, 9);
                                  },
                                  SrResult::NotInstalled},
                      RefusalCase{"not_initialised",
                                  [](SimBoardTest& t) {
                                      t.OpenAndInitialize(0);
                                      t.Configure(false, 1, 100, 50000.0);
                                      return RefreshResult(*t.sr1);
                                  },
                                  SrResult::NotInitialized},
                      RefusalCase{"bad_subsystem",
                                  [](SimBoardTest& t) {
                                      t.OpenAndInitialize(0);
                                      SetupAnalogTask(*t.sr1, t.ldd, 0, 3, 0, -4.0F, 1000.0F,
                                                      100.0F, 2, 1);
                                      return RefreshResult(*t.sr1);
                                  },
                                  SrResult::BadSubsystem},
                      RefusalCase{"bad_operation",
                                  [](SimBoardTest& t) {
                                      t.OpenAndInitialize(0);
                                      t.sr1->SetInt16(SrProperty::Operation, 9);
                                      return RefreshResult(*t.sr1);
                                  },
                                  SrResult::BadOperation},
                      RefusalCase{"no_buffers",
                                  [](SimBoardTest& t) {
                                      t.OpenAndInitialize(0);
                                      t.Configure(false, 0, 100, 50000.0);
                                      SetupBuffers(*t.sr1, 0, 100.0F, 1);
                                      return RefreshResult(*t.sr1);
                                  },
                                  SrResult::BadBufferLayout},
                      RefusalCase{"fractional_buffer_size",
                                  [](SimBoardTest& t) {
                                      t.OpenAndInitialize(0);
                                      t.Configure(false, 0, 100, 50000.0);
                                      SetupBuffers(*t.sr1, 2, 99.5F, 1);
                                      return RefreshResult(*t.sr1);
                                  },
                                  SrResult::BadBufferLayout},
                      RefusalCase{"start_without_configuration",
                                  [](SimBoardTest& t) {
                                      t.OpenAndInitialize(0);
                                      t.sr1->SetInt16(SrProperty::Operation, 0);
                                      return RefreshResult(*t.sr1);
                                  },
                                  SrResult::NotConfigured},
                      RefusalCase{"stop_not_running",
                                  [](SimBoardTest& t) {
                                      t.OpenAndInitialize(0);
                                      t.Configure(true, 0, 100, 50000.0);
                                      return StopTask(*t.sr1);
                                  },
                                  SrResult::NotRunning},
                      RefusalCase{"already_running",
                                  [](SimBoardTest& t) {
                                      t.OpenAndInitialize(0);
                                      t.Configure(true, 0, 100, 50000.0);
                                      RefreshResult(*t.sr1);
                                      return RefreshResult(*t.sr1);
                                  },
                                  SrResult::AlreadyRunning},
                      RefusalCase{"output_on_its_own_timer",
                                  [](SimBoardTest& t) {
                                      t.OpenAndInitialize(0);
                                      t.Configure(false, 0, 100, 50000.0);
                                      AddTimingEventDefault(*t.sr2, 50000.0F);
                                      return RefreshResult(*t.sr2);
                                  },
                                  SrResult::BadClock},
                      RefusalCase{"rate_above_the_maximum",
                                  [](SimBoardTest& t) {
                                      t.OpenAndInitialize(0);
                                      t.Configure(false, 0, 100, 400000.0);  // 25 tics: below 30
                                      return RefreshResult(*t.sr1);
                                  },
                                  SrResult::BadClock},
                      RefusalCase{"bad_channel",
                                  [](SimBoardTest& t) {
                                      t.OpenAndInitialize(0);
                                      t.Configure(false, 0, 100, 50000.0);
                                      SetupChannel(*t.sr1, 3, 1, -4.0F);
                                      return RefreshResult(*t.sr1);
                                  },
                                  SrResult::BadChannel},
                      RefusalCase{"bad_gain",
                                  [](SimBoardTest& t) {
                                      t.OpenAndInitialize(0);
                                      t.Configure(false, 0, 100, 50000.0, 3.0F);
                                      return RefreshResult(*t.sr1);
                                  },
                                  SrResult::BadGain},
                      RefusalCase{"output_mode_2",
                                  [](SimBoardTest& t) {
                                      t.OpenAndInitialize(0);
                                      t.Configure(false, 0, 100, 50000.0);
                                      t.sr2->SetInt16(SrProperty::RequestMode, 2);
                                      return RefreshResult(*t.sr2);
                                  },
                                  SrResult::BadMode}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(SimBoardTest, GetWithAnArrayShorterThanTheBufferFailsInsteadOfOverrunningIt) {
    OpenAndInitialize(1);
    Configure(false, 1, 1000, 50000.0);
    std::vector<float> tooShort(999);
    onFilled = [&](int16_t index) {
        EXPECT_THROW(GetQualvexAIBuffer(*sr1, index, tooShort), QualvexLibraryError);
    };
    Start(Sine(1000, 1, 1.0));
    RunToEnd();
    EXPECT_EQ(filled, 2);
}

TEST_F(SimBoardTest, GetFillsOnlyTheConfiguredCountOfALongerArray) {
    OpenAndInitialize(1);
    Configure(false, 1, 100, 50000.0);
    input.assign(150, 42.0F);
    Start(Sine(100, 1, 1.0));
    RunToEnd();
    EXPECT_NE(input[99], 42.0F);
    EXPECT_EQ(input[100], 42.0F);
    EXPECT_EQ(input[149], 42.0F);
}

TEST_F(SimBoardTest, SameStimulusInBothOutputBuffersGivesEqualInputBuffers) {
    OpenAndInitialize(1);
    Configure(false, 1, 500, 50000.0);
    std::vector<std::vector<float>> buffers;
    onFilled = [&](int16_t) { buffers.push_back(input); };
    Start(Sine(500, 2, 1.0));
    RunToEnd();
    ASSERT_EQ(buffers.size(), 2U);
    // Sample 0 sees the output of the period before: the rest value in buffer 0, the last
    // stimulus sample in buffer 1. From sample 1 on, each differs from the stimulus by at
    // most one step.
    for (size_t i = 1; i < buffers[0].size(); ++i) {
        ASSERT_LE(std::abs(buffers[0][i] - buffers[1][i]), 2 * kLsb) << "at " << i;
    }
}

TEST_F(SimBoardTest, InputClipsAtItsRange) {
    const std::vector<float> stimulus = Sine(1000, 1, 7.0);  // beyond +-5 V
    MeasureOneShot(1, stimulus, 50000.0);
    EXPECT_FLOAT_EQ(*std::max_element(input.begin(), input.end()),
                    static_cast<float>(32767 * kLsb));
    EXPECT_FLOAT_EQ(*std::min_element(input.begin(), input.end()), -5.0F);
}

// Runs a one-shot measurement on a fresh board and returns both input buffers back to back.
std::vector<float> RecordRun(const sim::SimSettings& settings, int16_t device,
                             const std::vector<float>& stimulus, int runs = 1) {
    struct Run : BoardFixture {
        void TestBody() override {}
    } run;
    run.SetUp();
    run.settings = settings;
    run.ApplySettings();
    run.OpenAndInitialize(device);
    run.Configure(false, device, static_cast<int16_t>(stimulus.size()), 50000.0);
    std::vector<float> recorded;
    run.onFilled = [&](int16_t) {
        recorded.insert(recorded.end(), run.input.begin(), run.input.end());
    };
    for (int i = 0; i < runs; ++i) {
        recorded.clear();
        run.inputDone = false;
        run.Start(stimulus);
        run.RunToEnd();
    }
    return recorded;
}

TEST(SimDeterminismTest, SameSeedSameDataOtherSeedOtherNoise) {
    sim::SimSettings settings;
    settings.clock = sim::SimClock::Virtual;
    const std::vector<float> stimulus = Sine(1000, 5, 1.0);
    const std::vector<float> first = RecordRun(settings, 0, stimulus);
    EXPECT_EQ(first, RecordRun(settings, 0, stimulus));
    settings.seed = 99;
    EXPECT_NE(first, RecordRun(settings, 0, stimulus));
}

TEST(SimCircuitStateTest, StateCarriesAcrossBuffersAndEachRunStartsFromRest) {
    sim::SimSettings settings;
    settings.clock = sim::SimClock::Virtual;
    settings.noisePeakVolts = 0.0;
    const std::vector<float> stimulus = Sine(1000, 3, 1.0);
    // Two buffers of 1000 against one buffer holding the stimulus twice: the same samples
    // only if the circuit's state runs on from buffer 0 into buffer 1.
    const std::vector<float> twoBuffers = RecordRun(settings, 2, stimulus);
    std::vector<float> doubled = stimulus;
    doubled.insert(doubled.end(), stimulus.begin(), stimulus.end());
    struct Run : BoardFixture {
        void TestBody() override {}
    } run;
    run.SetUp();
    run.settings = settings;
    run.ApplySettings();
    run.OpenAndInitialize(2);
    SetupAnalogTask(*run.sr1, run.ldd, 2, 1, 0, -4.0F, 50000.0F, 2000.0F, 1, 1);
    SetupAnalogTask(*run.sr2, run.ldd, 2, 2, 0, -4.0F, 50000.0F, 2000.0F, 1, 1);
    SetClockSource(*run.sr2, sim::kAiClockChannel);
    run.input.assign(2000, 0.0F);
    PutQualvexAIBuffer(*run.sr2, 0, 2000, doubled);
    ASSERT_EQ(RefreshResult(*run.sr2), 0);
    ASSERT_EQ(RefreshResult(*run.sr1), 0);
    run.RunToEnd();
    EXPECT_EQ(run.input, twoBuffers);
    // A second run on the same board starts from rest: the same samples again.
    EXPECT_EQ(RecordRun(settings, 2, stimulus, 2), twoBuffers);
}

// The soft clip of device 4 against its closed form: for u = A sin(theta) the clip
// u - a u^3 gives a fundamental of A - 3 a A^3 / 4 and a third harmonic of a A^3 / 4, which
// the RC then passes as the board samples it (its sampled response at f and at 3 f).
// The cycles share no factor with the 10000 samples: a wave that repeats after a few cycles
// (800 cycles repeat after 25 samples) makes the input's rounding error repeat too, and it
// then stands in the harmonics' bins (the second harmonic of 4 kHz at 10 uV) instead of
// spreading as noise.
struct SoftClipCase {
    const char* name;
    double amplitude;
    double cycles;  // in 10000 samples at 50 kHz: 5 Hz per cycle
};

class SoftClipTest : public BoardFixture, public ::testing::WithParamInterface<SoftClipCase> {};

void PrintTo(const SoftClipCase& c, std::ostream* os) {
    *os << c.name;
}

TEST_P(SoftClipTest, ThirdHarmonicIsTheClosedFormAndEvenHarmonicsAreNoise) {
    const SoftClipCase& c = GetParam();
    constexpr int kSamples = 10000;
    constexpr double kRate = 50000.0;
    const std::vector<float> stimulus = Sine(kSamples, c.cycles, c.amplitude);
    MeasureOneShot(4, stimulus, kRate);
    wave::ResponseSetup setup;
    setup.samplingFrequency = kRate;
    setup.samplesPerBuffer = kSamples;
    setup.cycles = c.cycles;
    setup.settleCycles = 0.0;  // input holds the second buffer: settled
    const wave::DistortionResult r = wave::AnalyseDistortion(setup, stimulus, input);

    const double f = kRate * c.cycles / kSamples;
    const double a = sim::kSoftClipCubicPerVoltSquared;
    const double amplitude = c.amplitude;
    const double fundamental = (amplitude - 0.75 * a * std::pow(amplitude, 3)) *
                               std::abs(test::SampledResponse(test::Circuit::RcLowPass, f, kRate));
    const double third = 0.25 * a * std::pow(amplitude, 3) *
                         std::abs(test::SampledResponse(test::Circuit::RcLowPass, 3 * f, kRate));
    EXPECT_NEAR(r.response.fundamentalVolts, fundamental, 1e-3 * fundamental);
    ASSERT_GE(r.response.harmonics.size(), 2U);
    EXPECT_EQ(r.response.harmonics[1].order, 3);
    EXPECT_NEAR(r.response.harmonics[1].relativeDb, 20.0 * std::log10(third / fundamental), 0.05);
    EXPECT_NEAR(r.response.thd, third / fundamental, 0.01 * third / fundamental);
    for (const wave::HarmonicLevel& h : r.response.harmonics) {
        if (h.order % 2 == 0) {
            EXPECT_LT(h.volts, 5.0 * r.response.noisePerBinVolts) << "harmonic " << h.order;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Amplitudes, SoftClipTest,
                         ::testing::Values(SoftClipCase{"half_volt_255Hz", 0.5, 51},
                                           SoftClipCase{"one_volt_255Hz", 1.0, 51},
                                           SoftClipCase{"one_volt_1005Hz", 1.0, 201},
                                           SoftClipCase{"two_volts_1005Hz", 2.0, 201},
                                           SoftClipCase{"one_volt_4005Hz", 1.0, 801}),
                         [](const ::testing::TestParamInfo<SoftClipCase>& info) {
                             return info.param.name;
                         });

// The wire's noise is the board's: triangular noise of 50 uV / sqrt(6) rms and the 16-bit
// rounding over +-5 V of 152.6 uV / sqrt(12), 48.55 uV rms together, white up to half the
// rate. A 1 V sine: SNR 20 log10(0.7071 / 48.55e-6) = 83.27 dB, noise density
// 48.55 uV / sqrt(25 kHz) = 0.307 uV per root hertz.
TEST_F(BoardFixture, WireNoiseIsTheBoardsNoise) {
    constexpr int kSamples = 10000;
    const std::vector<float> stimulus = Sine(kSamples, 101, 1.0);
    MeasureOneShot(1, stimulus, 50000.0);
    wave::ResponseSetup setup;
    setup.samplingFrequency = 50000.0;
    setup.samplesPerBuffer = kSamples;
    setup.cycles = 101;
    setup.settleCycles = 0.0;
    const wave::DistortionResult r = wave::AnalyseDistortion(setup, stimulus, input);
    const double lsb = 10.0 / 65536.0;
    const double sigma = std::sqrt(50e-6 * 50e-6 / 6.0 + lsb * lsb / 12.0);
    EXPECT_NEAR(r.response.snrDb, 20.0 * std::log10(std::sqrt(0.5) / sigma), 0.5);
    EXPECT_NEAR(20.0 * std::log10(r.response.noiseDensity / (sigma / std::sqrt(25000.0))), 0.0,
                0.5);
    // The stimulus is the panel's single-precision sine: nothing the board adds.
    EXPECT_GT(r.stimulus.snrDb, 120.0);
}

}  // namespace
}  // namespace stimresp::daq
