#pragma once
// The simulated board's own settings: its clock, its noise and the faults it injects.
// The built-in driver takes them from the environment variable STIMRESP_SIM_SETTINGS when it
// is loaded (for demonstrations); tests set them on the driver object (SimDriver::SetSettings).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "daq/DispatchIds.h"

namespace stimresp::daq::sim {

enum class SimClock {
    RealTime,  // a worker paces the samples by the configured sample period
    Virtual,   // as fast as the consumer takes the buffers; same data, same events
};

struct SimSettings {
    SimClock clock = SimClock::RealTime;
    uint64_t seed = 1;              // noise seed; every run's noise follows from it
    double noisePeakVolts = 50e-6;  // triangular noise on the input, within +-this
    // Faults; 0 means never. Buffers are counted from the start of each run.
    int32_t criticalErrorAfterBuffers = 0;  // critical error after the k-th input buffer
    int32_t dataLostAfterBuffers = 0;       // data lost after the k-th input buffer
    SrSubsystem dataLostOn = SrSubsystem::AnalogInput;  // the request that reports it
    int16_t nextStopResult = 0;      // the next stop request fails with this code
    int32_t failInitialization = 0;  // the k-th initialise request fails (counted from load
                                     // or from the last SetSettings)
};

inline constexpr const char* kSimSettingsVariable = "STIMRESP_SIM_SETTINGS";

// Reads settings written as "key=value" items separated by commas or semicolons, blanks
// ignored, starting from the defaults:
//   clock=realtime|virtual  seed=<unsigned>  noise=<volts>  critical-after=<k>
//   data-lost-after=<k>  data-lost-on=input|output  stop-result=<code>  fail-init=<k>
// A bad item (an unknown key, a value out of its range, an item without "=") makes the whole
// text bad: nothing is returned, and error names every bad item, so that one reading shows
// them all.
std::optional<SimSettings> ParseSimSettings(std::string_view text, std::string& error);

}  // namespace stimresp::daq::sim
