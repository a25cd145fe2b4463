#include "app/measure/BoardClock.h"

#include "common/AsciiCase.h"
#include "daq/sim/SimDriver.h"

namespace stimresp::app::measure {

SampleClock SimulatedBoardClock() {
    return SampleClock{daq::sim::kTimeBaseHz, daq::sim::kMinimumPeriodTics,
                       daq::sim::kMaxSamplesPerBuffer};
}

std::optional<SampleClock> SampleClockOfDriver(std::string_view driverName) {
    if (driverName.empty() ||
        common::EqualsIgnoringAsciiCase(driverName, daq::sim::kSimDriverName)) {
        return SimulatedBoardClock();
    }
    return std::nullopt;
}

}  // namespace stimresp::app::measure
