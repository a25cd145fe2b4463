#pragma once
// The front panel's task configuration: the analog-input request and the analog-output
// request set up for one run, one-shot or continuous, both on one device with two buffers of
// the same size at the same rate, the output clocked by the input. The panel calls it after
// start-up, after a change of the number of samples or the rate, and after every click of the
// run-mode box; the daq tests and benchmarks call it to drive the requests as the panel does.
//
// Threading: owner's thread only, as the QualvexLibrary routines it calls.

#include <cstdint>

#include "daq/DriverObjects.h"

namespace stimresp::daq {

// The arguments of the configuration that never change.
inline constexpr int16_t kInputSubsystem = 1;   // analog input (SR1)
inline constexpr int16_t kOutputSubsystem = 2;  // analog output (SR2)
inline constexpr int16_t kChannel = 0;
inline constexpr float kGain = -4.0F;  // any negative gain selects the board's default range
inline constexpr int16_t kBufferCount = 2;
inline constexpr int16_t kChooseMode = 1;

struct TaskConfiguration {
    bool continuous = false;
    int16_t device = 0;
    int16_t samplesPerBuffer = 1;
    float frequency = 0.0F;  // samples per second
    float gain = kGain;      // the panel always passes kGain; tests try others
};

// One-shot: SetupAnalogTask on input and output, then the output's clock source set to the
// input's clock channel. Continuous: SetupContinuousInputTask, then SetupContinuousOutputTask
// following the input's clock. Raises what those routines raise (QualvexLibraryError).
void ConfigureTasks(ServiceRequest& input, ServiceRequest& output, DeviceDescriptor& descriptor,
                    const TaskConfiguration& configuration);

}  // namespace stimresp::daq
