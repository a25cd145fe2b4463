#pragma once
// Finds a driver by the name written to Req_DLL_name.
//
// Each driver registers a name and a factory. A driver is created on its first opening and
// then kept, so every request and descriptor that names it shares one instance (and so one
// board). Names are matched without regard to case. The pattern "*.DLL", which OpenDriver
// writes for an empty name, opens the driver named by the environment variable
// STIMRESP_DAQ_DRIVER when it is set and not empty, otherwise the default driver (the
// simulated board in the built-in registry, daq/BuiltInDrivers.h). A name that no driver
// answers to opens nothing.
//
// Threading: safe to call from any thread; drivers themselves are used on the owner's thread.

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "daq/Driver.h"

namespace stimresp::daq {

inline constexpr const char* kDriverEnvironmentVariable = "STIMRESP_DAQ_DRIVER";

// Thrown by a factory that cannot make its driver (a setting it refuses, say), with the
// reason; the opening then finds no driver and the registry keeps the reason.
class DriverUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DriverRegistry {
public:
    using Factory = std::function<std::shared_ptr<Driver>()>;

    // Adds a driver; the first one registered is the default until SetDefault names another.
    void Register(std::string name, Factory factory);
    void SetDefault(std::string_view name);

    // The driver that answers to the name, created on first use; nullptr when none answers
    // or its factory could not make it (then asked again at the next opening).
    std::shared_ptr<Driver> Open(std::string_view name);
    // Why the last opening found no driver although one answered to the name: the reason its
    // factory gave. Empty after an opening that found one, or where none answered.
    std::string OpenFailure() const;

    std::vector<std::string> Names() const;

private:
    struct Entry {
        std::string name;
        Factory factory;
        std::shared_ptr<Driver> instance;
    };

    std::shared_ptr<Driver> OpenByName(std::string_view name);

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::string m_default;
    std::string m_openFailure;
};

}  // namespace stimresp::daq
