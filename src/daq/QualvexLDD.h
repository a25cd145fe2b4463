#pragma once
// QualvexLDD: the logical device descriptor. It answers the capability and clock-channel
// properties of one device of one driver: the driver named in Req_DLL_name (opened through
// the registry, read back as the driver's name or empty) and the device in Device.
// With no driver open, or for a device the driver does not have, every capability and clock
// channel reads -1 (absent).
//
// Threading: owner's thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "daq/BuiltInDrivers.h"
#include "daq/DriverObjects.h"
#include "daq/DriverRegistry.h"

namespace stimresp::daq {

class QualvexLDD final : public DeviceDescriptor {
public:
    explicit QualvexLDD(DriverRegistry& registry = BuiltInDriverRegistry());

    void SetProperty(LddProperty id, const PropertyValue& value) override;
    PropertyValue GetProperty(LddProperty id, ValueType type) override;

    static constexpr int32_t kAbsent = -1;

private:
    DriverRegistry& m_registry;
    std::shared_ptr<Driver> m_driver;
    std::string m_name;
    int16_t m_device = 0;
};

}  // namespace stimresp::daq
