#pragma once
// The drivers built into the program, and the registry of the application that holds them.
// A new driver lives in its own folder under src/daq/, provides a registration function like
// the simulated board's, and is added to RegisterBuiltInDrivers (BuiltInDrivers.cpp).
//
// Threading: as DriverRegistry; BuiltInDriverRegistry may be called from any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "daq/DriverRegistry.h"

namespace stimresp::daq {

// Registers every built-in driver and makes the simulated board the default.
void RegisterBuiltInDrivers(DriverRegistry& registry);

// The registry of the application: every built-in driver registered, the simulated board the
// default. Created on first use and never destroyed, since requests may still hold drivers
// while static objects are torn down. The driver objects use it unless given another.
DriverRegistry& BuiltInDriverRegistry();

// The simulated board's test circuit of a device, for messages and help: "RC low-pass,
// corner 1 kHz"; empty for a device that is not installed.
std::string SimulatedCircuitText(int16_t device);

// The devices a built-in driver offers, for a message about a device that failed:
//   "the simulated board's devices are 0 (RC low-pass, corner 1 kHz), 1 (wire), ..."
//   "the devices of the driver jack are 0 and 2 (STIMRESP_JACK_SETTINGS)"
// Empty for a driver it knows nothing of.
std::string InstalledDevicesText(std::string_view driverName);

}  // namespace stimresp::daq
