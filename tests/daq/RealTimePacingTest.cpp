// The real-time clock paces a run by its sample period: on a clock that the test steps by hand
// (what the worker waits for, and that nothing comes before it is due), and once on the
// machine's clock (it runs and stops; no time is measured).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "SteppedClock.h"

namespace stimresp::daq {
namespace {

using namespace std::chrono_literals;
using testing::BoardFixture;
using testing::Sine;
using testing::SteppedClock;
using Events = std::vector<std::string>;

// 2500 samples at 50 kHz: a buffer lasts 50 ms.
constexpr int16_t kSamples = 2500;
constexpr double kRate = 50000.0;
constexpr auto kBufferTime = 50ms;

class RealTimePacingTest : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        settings.clock = sim::SimClock::RealTime;
        ApplySettings();
        driver->SetRealTimeClock(clock);
        // Away from the clock's zero, so that a schedule counted from zero shows.
        clock->Advance(1h);
    }

    // Runs the queued events; a buffer-filled event can only be among them once its buffer
    // was due, so what is missing is missing for good.
    Events Delivered() {
        queue.RunPending();
        return events;
    }

    std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
};

TEST_F(RealTimePacingTest, EachBufferIsRaisedWhenItsLastSampleIsDueCountedFromTheStart) {
    ASSERT_NO_FATAL_FAILURE(OpenAndInitialize(0));
    Configure(false, 0, kSamples, kRate);
    const SteppedClock::TimePoint start = clock->Now();
    ASSERT_NO_FATAL_FAILURE(Start(Sine(kSamples, 5, 1.0)));

    std::optional<SteppedClock::TimePoint> due = clock->PendingDue();
    ASSERT_TRUE(due) << "the worker never waited for buffer 0";
    EXPECT_EQ(*due - start, kBufferTime);
    clock->Advance(kBufferTime - 1ns);
    EXPECT_EQ(Delivered(), (Events{"in started"}));
    EXPECT_EQ(clock->PendingDue(), due);

    // The clock passes the due time by 30 ms before the worker wakes: buffer 1 is still due
    // at two buffer times from the start, not one buffer time after the wake.
    clock->Advance(1ns + 30ms);
    ASSERT_TRUE(queue.RunUntil([this] { return filled == 1; }));
    due = clock->PendingDue();
    ASSERT_TRUE(due) << "the worker never waited for buffer 1";
    EXPECT_EQ(*due - start, 2 * kBufferTime);
    EXPECT_EQ(Delivered(), (Events{"in started", "in filled 0"}));

    clock->Advance(*due - clock->Now());
    ASSERT_NO_FATAL_FAILURE(RunToEnd());
    EXPECT_EQ(events, (Events{"in started", "in filled 0", "in filled 1", "in done"}));
}

TEST_F(RealTimePacingTest, StopRequestEndsTheWaitOfAClockThatNeverMoves) {
    ASSERT_NO_FATAL_FAILURE(OpenAndInitialize(1));
    Configure(true, 1, kSamples, kRate);
    ASSERT_NO_FATAL_FAILURE(Start(Sine(kSamples, 5, 1.0)));
    ASSERT_TRUE(clock->PendingDue());
    EXPECT_EQ(StopTask(*sr1), 0);
    ASSERT_NO_FATAL_FAILURE(RunToEnd());
    EXPECT_EQ(events, (Events{"in started", "in done"}));
    EXPECT_EQ(StopTask(*sr2), 0);
}

TEST_F(RealTimePacingTest, GivesTheVirtualClocksDataAndEvents) {
    // Without noise, two runs on the same board give the same samples whatever their number.
    settings.noisePeakVolts = 0.0;
    ApplySettings();
    ASSERT_NO_FATAL_FAILURE(OpenAndInitialize(0));
    Configure(false, 0, kSamples, kRate);
    std::vector<float> recorded;
    onFilled = [&](int16_t) { recorded.insert(recorded.end(), input.begin(), input.end()); };

    ASSERT_NO_FATAL_FAILURE(Start(Sine(kSamples, 5, 1.0)));
    for (int buffer = 0; buffer < 2; ++buffer) {
        const std::optional<SteppedClock::TimePoint> due = clock->PendingDue();
        ASSERT_TRUE(due) << "buffer " << buffer;
        clock->Advance(*due - clock->Now());
    }
    ASSERT_NO_FATAL_FAILURE(RunToEnd());
    const Events realTimeEvents = events;
    const std::vector<float> realTimeSamples = recorded;

    settings.clock = sim::SimClock::Virtual;
    ApplySettings();
    events.clear();
    recorded.clear();
    inputDone = false;
    ASSERT_NO_FATAL_FAILURE(Start(Sine(kSamples, 5, 1.0)));
    ASSERT_NO_FATAL_FAILURE(RunToEnd());
    EXPECT_EQ(realTimeEvents, events);
    EXPECT_EQ(realTimeSamples, recorded);
}

class SteadyClockTest : public BoardFixture {};

// The machine's steady clock, the default: a short run comes to its end, and a stop request
// ends a wait that would otherwise last a thousand seconds (a buffer of 1000 samples at 1 Hz).
TEST_F(SteadyClockTest, RunsARunToItsEndAndAStopEndsItsWait) {
    settings.clock = sim::SimClock::RealTime;
    ApplySettings();
    ASSERT_NO_FATAL_FAILURE(OpenAndInitialize(1));
    Configure(false, 1, 100, kRate);  // 2 ms per buffer
    ASSERT_NO_FATAL_FAILURE(Start(Sine(100, 1, 1.0)));
    ASSERT_NO_FATAL_FAILURE(RunToEnd());
    EXPECT_EQ(events, (Events{"in started", "in filled 0", "in filled 1", "in done"}));

    events.clear();
    inputDone = false;
    Configure(true, 1, 1000, 1.0);
    ASSERT_NO_FATAL_FAILURE(Start(Sine(1000, 1, 1.0)));
    ASSERT_TRUE(queue.RunUntil([this] { return !events.empty(); }));
    EXPECT_EQ(StopTask(*sr1), 0);
    ASSERT_NO_FATAL_FAILURE(RunToEnd());
    EXPECT_EQ(events, (Events{"in started", "in done"}));
    EXPECT_EQ(StopTask(*sr2), 0);
}

}  // namespace
}  // namespace stimresp::daq
