#include "daq/BuiltInDrivers.h"

#include <cstdlib>
#include <vector>

#include "common/AsciiCase.h"
#include "daq/jack/JackDriver.h"
#include "daq/jack/JackSettings.h"
#include "daq/sim/SimDriver.h"
#include "daq/sim/TestCircuit.h"

namespace stimresp::daq {

void RegisterBuiltInDrivers(DriverRegistry& registry) {
    sim::RegisterSimDriver(registry);
    jack::RegisterJackDriver(registry);
    registry.SetDefault(sim::kSimDriverName);
}

DriverRegistry& BuiltInDriverRegistry() {
    static DriverRegistry* registry = [] {
        auto* r = new DriverRegistry;
        RegisterBuiltInDrivers(*r);
        return r;
    }();
    return *registry;
}

std::string SimulatedCircuitText(int16_t device) {
    const std::optional<sim::CircuitKind> kind = sim::CircuitForDevice(device);
    if (!kind) {
        return {};
    }
    switch (*kind) {
        case sim::CircuitKind::RcLowPass:
            return "RC low-pass, corner 1 kHz";
        case sim::CircuitKind::Wire:
            return "wire";
        case sim::CircuitKind::ResonantLowPass:
            return "resonant low-pass, 2 kHz, Q = 5";
        case sim::CircuitKind::HighPass:
            return "high-pass, corner 100 Hz";
        case sim::CircuitKind::SoftClipRc:
            return "soft clip, then the RC low-pass";
    }
    return {};
}

std::string InstalledDevicesText(std::string_view driverName) {
    const auto listed = [](const std::vector<std::string>& items) {
        std::string text;
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0) {
                text += i + 1 == items.size() ? " and " : ", ";
            }
            text += items[i];
        }
        return text;
    };
    if (driverName.empty() || common::EqualsIgnoringAsciiCase(driverName, sim::kSimDriverName)) {
        std::vector<std::string> devices;
        for (int16_t device = 0; device < sim::kInstalledDevices; ++device) {
            devices.push_back(std::to_string(device) + " (" + SimulatedCircuitText(device) + ")");
        }
        return "the simulated board's devices are " + listed(devices);
    }
    if (common::EqualsIgnoringAsciiCase(driverName, jack::kJackDriverName)) {
        const char* text = std::getenv(jack::kJackSettingsVariable);
        std::vector<std::string> errors;
        const std::optional<jack::JackSettings> settings =
            jack::ParseJackSettings(text != nullptr ? text : "", errors);
        std::vector<std::string> devices;
        if (settings) {
            for (const auto& [device, ports] : settings->devices) {
                devices.push_back(std::to_string(device));
            }
        }
        if (devices.empty()) {
            devices.push_back("0");
        }
        return std::string("the devices of the driver jack are ") + listed(devices) + " (" +
               jack::kJackSettingsVariable + ")";
    }
    return {};
}

}  // namespace stimresp::daq
