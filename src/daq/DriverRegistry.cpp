#include "daq/DriverRegistry.h"

#include <cstdlib>

#include "common/AsciiCase.h"

namespace stimresp::daq {

void DriverRegistry::Register(std::string name, Factory factory) {
    std::lock_guard lock(m_mutex);
    if (m_default.empty()) {
        m_default = name;
    }
    m_entries.push_back(Entry{std::move(name), std::move(factory), nullptr});
}

void DriverRegistry::SetDefault(std::string_view name) {
    std::lock_guard lock(m_mutex);
    m_default = std::string(name);
}

std::shared_ptr<Driver> DriverRegistry::Open(std::string_view name) {
    std::lock_guard lock(m_mutex);
    if (common::EqualsIgnoringAsciiCase(name, kAnyDriverPattern)) {
        const char* chosen = std::getenv(kDriverEnvironmentVariable);
        if (chosen != nullptr && *chosen != '\0') {
            return OpenByName(chosen);
        }
        return OpenByName(m_default);
    }
    return OpenByName(name);
}

std::shared_ptr<Driver> DriverRegistry::OpenByName(std::string_view name) {
    m_openFailure.clear();
    if (name.empty()) {
        return nullptr;
    }
    for (Entry& entry : m_entries) {
        if (common::EqualsIgnoringAsciiCase(entry.name, name)) {
            if (!entry.instance) {
                try {
                    entry.instance = entry.factory();
                } catch (const DriverUnavailable& error) {
                    m_openFailure = error.what();
                }
            }
            return entry.instance;
        }
    }
    return nullptr;
}

std::string DriverRegistry::OpenFailure() const {
    std::lock_guard lock(m_mutex);
    return m_openFailure;
}

std::vector<std::string> DriverRegistry::Names() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    for (const Entry& entry : m_entries) {
        names.push_back(entry.name);
    }
    return names;
}

}  // namespace stimresp::daq
