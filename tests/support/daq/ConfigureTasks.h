#pragma once
// The calls that the front panel's ConfigureTasks makes, for the tests and benchmarks that
// drive the driver objects as the front panel does: the input task on sr1, then the output
// task on sr2, clocked by the input's clock channel.
//
// A copy on purpose: the daq tests and the daq benchmark check the driver objects, and the
// front panel depends on daq, not the other way round, so they cannot call
// FrontPanel::ConfigureTasks. The front panel's own tests run the product routine (through
// Load and the run-mode box, tests/frontpanel/FrontPanelTest.cpp). Keep the two in step.

#include <cstdint>

#include "daq/DispatchIds.h"
#include "daq/DriverObjects.h"
#include "daq/QualvexLibrary.h"

namespace stimresp::daq::testing {

// Device d, N samples per buffer in two buffers, sampling frequency f in hertz. The front
// panel always passes the gain -4.0.
inline void ConfigureTasks(bool continuous, ServiceRequest& sr1, ServiceRequest& sr2,
                           DeviceDescriptor& ldd, int16_t device, int16_t samples, float frequency,
                           float gain = -4.0F) {
    if (continuous) {
        SetupContinuousInputTask(sr1, ldd, device, 1, 0, gain, frequency, samples, 2, 1);
        SetupContinuousOutputTask(sr2, sr1, ldd, device, 2, 0, gain, samples, 2, 1);
    } else {
        const auto size = static_cast<float>(samples);
        SetupAnalogTask(sr1, ldd, device, 1, 0, gain, frequency, size, 2, 1);
        SetupAnalogTask(sr2, ldd, device, 2, 0, gain, frequency, size, 2, 1);
        SetClockSource(sr2, GetClockChannel(sr1, ldd, sr1.GetInt16(SrProperty::Subsystem)));
    }
}

}  // namespace stimresp::daq::testing
