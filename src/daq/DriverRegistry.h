#pragma once
// Finds a driver by the name written to Req_DLL_name.
//
// Each driver registers a name and a factory. A driver is created on its first opening and
// then kept, so every request and descriptor that names it shares one instance (and so one
// board). Names are matched without regard to case. The pattern "*.DLL", which OpenDriver
// writes for an empty name, opens the driver named by the environment variable
// STIMRESP_DAQ_DRIVER when it is set and not empty, otherwise the default driver (the
// simulated board in the built-in registry, daq/BuiltInDrivers.h). A name that no driver
// answers to opens nothing, and OpenFailure then names it and the drivers there are.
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
    // Why the last opening found no driver: the reason its factory gave, or for a name that
    // no driver answers to UnknownDriverText. Empty after an opening that found one, and
    // after an empty name or a default that names no driver (a fault of the program's own
    // set-up, not of the user's choice).
    std::string OpenFailure() const;

    std::vector<std::string> Names() const;
    // The name that "*.DLL" opens: STIMRESP_DAQ_DRIVER's when set and not empty, else the
    // default.
    std::string ChosenName() const;
    // For a name no driver answers to: "There is no driver \"bogus\" (STIMRESP_DAQ_DRIVER);
    // the drivers are qualvex-sim and jack"; empty for a name that one answers to.
    std::string UnknownDriverText(std::string_view name) const;

private:
    struct Entry {
        std::string name;
        Factory factory;
        std::shared_ptr<Driver> instance;
    };

    std::shared_ptr<Driver> OpenByName(std::string_view name, bool chosen);
    std::string UnknownDriverTextLocked(std::string_view name) const;

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::string m_default;
    std::string m_openFailure;
};

}  // namespace stimresp::daq
