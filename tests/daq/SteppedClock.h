#pragma once
// A real-time clock for the simulated board that the test moves by hand: the board's worker
// waits on it as on the machine's clock, and the test sees what time the worker waits for.
// Nothing depends on wall time; the timeout only keeps a broken run from hanging the test.
//
// Threading: the board's worker calls Now and WaitUntil; the test calls the other members
// from its own thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

#include "daq/sim/RealTimeClock.h"

namespace stimresp::daq::testing {

class SteppedClock final : public sim::RealTimeClock {
public:
    // Generous: only a hung run ever waits this long.
    static constexpr std::chrono::seconds kTimeout{20};

    TimePoint Now() override {
        std::lock_guard lock(m_mutex);
        return m_now;
    }

    bool WaitUntil(TimePoint due, std::stop_token stop) override {
        std::unique_lock lock(m_mutex);
        m_due = due;
        m_changed.notify_all();
        const bool reached = m_changed.wait(lock, stop, [&] { return m_now >= due; });
        m_due.reset();
        return reached;
    }

    // Moves the clock on by step and wakes the worker.
    void Advance(Duration step) {
        std::lock_guard lock(m_mutex);
        m_now += step;
        m_changed.notify_all();
    }

    // Waits until the worker waits for a time that the clock has not reached yet and returns
    // that time; nothing when the worker did not within the timeout.
    std::optional<TimePoint> PendingDue() {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, kTimeout, [&] { return m_due && *m_due > m_now; })) {
            return std::nullopt;
        }
        return m_due;
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    TimePoint m_now{};
    std::optional<TimePoint> m_due;  // what the waiting worker waits for
};

}  // namespace stimresp::daq::testing
