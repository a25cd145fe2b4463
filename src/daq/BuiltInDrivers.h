#pragma once
// The drivers built into the program, and the registry of the application that holds them.
// A new driver lives in its own folder under src/daq/, provides a registration function like
// the simulated board's, and is added to RegisterBuiltInDrivers (BuiltInDrivers.cpp).
//
// Threading: as DriverRegistry; BuiltInDriverRegistry may be called from any thread.

#include "daq/DriverRegistry.h"

namespace stimresp::daq {

// Registers every built-in driver and makes the simulated board the default.
void RegisterBuiltInDrivers(DriverRegistry& registry);

// The registry of the application: every built-in driver registered, the simulated board the
// default. Created on first use and never destroyed, since requests may still hold drivers
// while static objects are torn down. The driver objects use it unless given another.
DriverRegistry& BuiltInDriverRegistry();

}  // namespace stimresp::daq
