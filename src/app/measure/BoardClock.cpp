#include "app/measure/BoardClock.h"

#include <cstdlib>
#include <string>
#include "common/AsciiCase.h"

#include "daq/BuiltInDrivers.h"
#include "daq/sim/SimDriver.h"
#include "daq/sim/SimSettings.h"

namespace stimresp::app::measure {

SampleClock SimulatedBoardClock() {
    return SampleClock{daq::sim::kTimeBaseHz, daq::sim::kMinimumPeriodTics,
                       daq::sim::kMaxSamplesPerBuffer};
}

PlanOptions OnSimulatedBoard(PlanOptions options) {
    options.clock = SimulatedBoardClock();
    return options;
}

std::optional<SampleClock> SampleClockOfDriver(std::string_view driverName) {
    if (driverName.empty() ||
        common::EqualsIgnoringAsciiCase(driverName, daq::sim::kSimDriverName)) {
        return SimulatedBoardClock();
    }
    // Another driver tells its clock itself (the JACK driver: the server's rate).
    if (const std::shared_ptr<daq::Driver> opened = daq::BuiltInDriverRegistry().Open(driverName)) {
        if (const std::optional<daq::DriverClock> clock = opened->Clock()) {
            return SampleClock{clock->timeBaseHz, clock->minimumTics,
                               clock->maximumSamplesPerBuffer};
        }
    }
    return std::nullopt;
}

}  // namespace stimresp::app::measure

namespace stimresp::app::measure {

bool RunsInRealTime(std::string_view driverName) {
    if (!driverName.empty() &&
        !common::EqualsIgnoringAsciiCase(driverName, daq::sim::kSimDriverName)) {
        return true;
    }
    const char* text = std::getenv(daq::sim::kSimSettingsVariable);
    if (text == nullptr) {
        return true;
    }
    std::string error;
    const std::optional<daq::sim::SimSettings> settings = daq::sim::ParseSimSettings(text, error);
    return !settings || settings->clock != daq::sim::SimClock::Virtual;
}

}  // namespace stimresp::app::measure
