#pragma once
// The checks of a start request that every driver makes alike, in the order the result
// codes are answered: the device installed and initialised, a task's subsystem, a mode the
// device has, task-start, one-shot or continuous and rate timing; then the driver's own
// clock, channel and gain rules; then the buffer layout.
//
// Pure function of the settings and the rules; any thread.

#include <cstdint>
#include <functional>

#include "daq/DispatchIds.h"
#include "daq/Driver.h"

namespace stimresp::daq {

struct TaskRules {
    bool installed = false;    // the request's device is installed
    bool initialized = false;  // and initialised by this request
    // The device has the capability (the mode 2 and 3 properties of the input and output).
    std::function<bool(LddProperty)> hasCapability;
    // The driver's own rules, given the settings and whether the task is the input's.
    std::function<bool(const RequestSettings&, bool input)> clockOk;
    std::function<bool(const RequestSettings&)> channelOk;
    std::function<bool(const RequestSettings&)> gainOk;
    int32_t maxBufferCount = 0;
    int32_t maxSamplesPerBuffer = 0;
};

// The result code of the checks (SrResult), success when the task may start.
int16_t CheckTask(const RequestSettings& settings, const TaskRules& rules);

}  // namespace stimresp::daq
