#pragma once
// The clock that paces the simulated board's real-time runs (SimClock::RealTime): the
// machine's steady clock in the program; tests give the board a clock that they step by hand
// (SimDriver::SetRealTimeClock), so that pacing is checked without waiting on wall time.
//
// Threading: Now and WaitUntil are called on the workers of the runs, possibly several at a
// time (one per running input task), so an implementation must be safe for that.

#include <chrono>
#include <memory>
#include <stop_token>

namespace stimresp::daq::sim {

class RealTimeClock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

    virtual ~RealTimeClock() = default;

    virtual TimePoint Now() = 0;
    // Blocks until the clock reads due or later, or until stop is requested, whichever comes
    // first. True when due was reached, false when stopped before it.
    virtual bool WaitUntil(TimePoint due, std::stop_token stop) = 0;
};

// The machine's steady clock (std::chrono::steady_clock), one instance for every board.
std::shared_ptr<RealTimeClock> SteadyClock();

}  // namespace stimresp::daq::sim
