#include "daq/BuiltInDrivers.h"

#include "daq/jack/JackDriver.h"
#include "daq/sim/SimDriver.h"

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

}  // namespace stimresp::daq
