#pragma once
// An executed output request of a driver: armed, then played by the input's run; and what
// its request does with it on Stop and when it is destroyed. The same for every driver.
//
// Threading: the mutex guards state; stopRequested is read by the run's worker.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "daq/Driver.h"

namespace stimresp::daq {

struct OutputPlan {
    enum class State { Armed, Running, Halted, Done };

    std::vector<float> samples;  // count x size, volts
    int32_t count = 0;
    int32_t size = 0;
    bool oneShot = false;
    std::shared_ptr<EventSink> events;
    uint64_t tag = 0;
    int16_t device = 0;

    std::mutex mutex;            // guards state
    State state = State::Armed;  // Halted: the input's clock stopped, the output not yet
    std::atomic<bool> stopRequested{false};
};

// Takes an armed plan back from the driver (it is no longer played by the next run).
using DisarmOutput = std::function<void(int16_t device, const OutputPlan* plan)>;

// Stop on the output request: an armed plan is done (and disarmed), a running one is asked
// to stop (the input's worker ends it), a halted one is done with task done. Returns the
// result code: success, or not running for a plan already done.
int16_t StopOutputPlan(OutputPlan& plan, const DisarmOutput& disarm);

// The request is going away: an armed plan is disarmed and done, a running one asked to stop.
void EndOutputPlan(OutputPlan& plan, const DisarmOutput& disarm);

}  // namespace stimresp::daq
