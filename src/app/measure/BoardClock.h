#pragma once
// The sample clock of a board as the sweep's plan needs it, by the driver's name: the time
// base, the fewest tics a period may have and the most samples a buffer may hold. A driver
// that the plan should serve adds its clock here.
//
// Pure lookup; any thread.

#include <optional>
#include <string_view>

#include "app/measure/SweepPlan.h"

namespace stimresp::app::measure {

// The simulated board's clock: 10 MHz, at least 30 tics, 1,048,576 samples a buffer.
SampleClock SimulatedBoardClock();

// The options with the simulated board's clock.
PlanOptions OnSimulatedBoard(PlanOptions options = {});

// The clock of the driver named (case-blind; an empty name is the default driver, the
// simulated board); nothing for a driver whose clock is not known here.
std::optional<SampleClock> SampleClockOfDriver(std::string_view driverName);

// Whether the driver's runs take the time their samples take: false only for the simulated
// board on its virtual clock (STIMRESP_SIM_SETTINGS holding clock=virtual).
bool RunsInRealTime(std::string_view driverName);

}  // namespace stimresp::app::measure
