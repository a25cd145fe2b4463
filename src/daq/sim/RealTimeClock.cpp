#include "daq/sim/RealTimeClock.h"

#include <condition_variable>
#include <mutex>

namespace stimresp::daq::sim {
namespace {

class SteadyRealTimeClock final : public RealTimeClock {
public:
    TimePoint Now() override {
        return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
    }

    bool WaitUntil(TimePoint due, std::stop_token stop) override {
        // Nothing but the time and a stop request ends the wait, so each waiter has its own
        // condition variable, woken by the stop request.
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_until(lock, stop, due, [] { return false; });
        return !stop.stop_requested();
    }
};

}  // namespace

std::shared_ptr<RealTimeClock> SteadyClock() {
    static const auto clock = std::make_shared<SteadyRealTimeClock>();
    return clock;
}

}  // namespace stimresp::daq::sim
