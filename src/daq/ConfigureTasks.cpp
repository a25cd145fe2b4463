#include "daq/ConfigureTasks.h"

#include "daq/DispatchIds.h"
#include "daq/QualvexLibrary.h"

namespace stimresp::daq {

void ConfigureTasks(ServiceRequest& input, ServiceRequest& output, DeviceDescriptor& descriptor,
                    const TaskConfiguration& configuration) {
    const int16_t device = configuration.device;
    const int16_t samples = configuration.samplesPerBuffer;
    const float frequency = configuration.frequency;
    const float gain = configuration.gain;
    if (configuration.continuous) {
        SetupContinuousInputTask(input, descriptor, device, kInputSubsystem, kChannel, gain,
                                 frequency, samples, kBufferCount, kChooseMode);
        SetupContinuousOutputTask(output, input, descriptor, device, kOutputSubsystem, kChannel,
                                  gain, samples, kBufferCount, kChooseMode);
        return;
    }
    const auto samplesPerBuffer = static_cast<float>(samples);
    SetupAnalogTask(input, descriptor, device, kInputSubsystem, kChannel, gain, frequency,
                    samplesPerBuffer, kBufferCount, kChooseMode);
    SetupAnalogTask(output, descriptor, device, kOutputSubsystem, kChannel, gain, frequency,
                    samplesPerBuffer, kBufferCount, kChooseMode);
    const int16_t subsystem = input.GetInt16(SrProperty::Subsystem);
    SetClockSource(output, GetClockChannel(input, descriptor, subsystem));
}

}  // namespace stimresp::daq
