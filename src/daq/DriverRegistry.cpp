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
            return OpenByName(chosen, true);
        }
        return OpenByName(m_default, false);
    }
    return OpenByName(name, true);
}

std::shared_ptr<Driver> DriverRegistry::OpenByName(std::string_view name, bool chosen) {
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
    if (chosen) {
        m_openFailure = UnknownDriverTextLocked(name);
    }
    return nullptr;
}

std::string DriverRegistry::UnknownDriverText(std::string_view name) const {
    std::lock_guard lock(m_mutex);
    return UnknownDriverTextLocked(name);
}

std::string DriverRegistry::UnknownDriverTextLocked(std::string_view name) const {
    for (const Entry& entry : m_entries) {
        if (common::EqualsIgnoringAsciiCase(entry.name, name)) {
            return {};
        }
    }
    const char* chosen = std::getenv(kDriverEnvironmentVariable);
    const bool fromEnvironment = chosen != nullptr && name == chosen;
    std::string text =
        "There is no driver \"" + std::string(name) + "\"" +
        (fromEnvironment ? std::string(" (") + kDriverEnvironmentVariable + ")" : std::string());
    if (m_entries.empty()) {
        return text + "; no driver is installed";
    }
    text += m_entries.size() == 1 ? "; the driver is " : "; the drivers are ";
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (i > 0) {
            text += i + 1 == m_entries.size() ? " and " : ", ";
        }
        text += m_entries[i].name;
    }
    return text;
}

std::string DriverRegistry::ChosenName() const {
    std::lock_guard lock(m_mutex);
    const char* chosen = std::getenv(kDriverEnvironmentVariable);
    return chosen != nullptr && *chosen != '\0' ? std::string(chosen) : m_default;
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
