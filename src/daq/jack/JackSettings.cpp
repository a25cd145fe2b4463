#include "daq/jack/JackSettings.h"

#include <charconv>
#include <cmath>

namespace stimresp::daq::jack {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// A JACK port name: "client:port", neither part empty, no control characters.
bool IsPortName(std::string_view name) {
    const size_t colon = name.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size()) {
        return false;
    }
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

bool ParseVolts(std::string_view text, double& volts) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, volts);
    return ec == std::errc() && ptr == end && std::isfinite(volts) && volts > 0.0 &&
           volts <= 1000.0;
}

// "dD.field": the device and the field; nothing when the key is not of that form.
std::optional<std::pair<int16_t, std::string_view>> DeviceKey(std::string_view key) {
    if (key.size() < 3 || key[0] != 'd') {
        return std::nullopt;
    }
    const size_t dot = key.find('.');
    if (dot == std::string_view::npos || dot == 1) {
        return std::nullopt;
    }
    int device = -1;
    const char* end = key.data() + dot;
    const auto [ptr, ec] = std::from_chars(key.data() + 1, end, device);
    if (ec != std::errc() || ptr != end || device < 0 || device > kMaxJackDevice) {
        return std::nullopt;
    }
    return std::pair{static_cast<int16_t>(device), key.substr(dot + 1)};
}

}  // namespace

std::optional<JackSettings> ParseJackSettings(std::string_view text,
                                              std::vector<std::string>& errors) {
    JackSettings settings;
    const size_t errorsBefore = errors.size();
    auto bad = [&](std::string_view item, std::string_view why) {
        errors.push_back("bad JACK setting \"" + std::string(item) + "\": " + std::string(why));
    };
    while (!text.empty()) {
        const size_t end = text.find(',');
        const std::string_view item = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (item.empty()) {
            continue;
        }
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            bad(item, "not key=value");
            continue;
        }
        const std::string_view key = Trim(item.substr(0, equals));
        const std::string_view value = Trim(item.substr(equals + 1));
        if (key == "server") {
            if (value.empty()) {
                bad(item, "the server's name is empty");
            } else {
                settings.server = std::string(value);
            }
            continue;
        }
        const auto deviceKey = DeviceKey(key);
        if (!deviceKey) {
            bad(item,
                "unknown key (server, or dD.output, dD.input, dD.reference, "
                "dD.volts-out, dD.volts-in with D from 0 to 15)");
            continue;
        }
        DevicePorts& ports = settings.devices[deviceKey->first];
        const std::string_view field = deviceKey->second;
        if (field == "output") {
            ports.outputs.clear();
            // Every part between the '+' must be a port, the last one included.
            bool good = true;
            size_t start = 0;
            while (true) {
                const size_t plus = value.find('+', start);
                const std::string_view port = Trim(value.substr(start, plus - start));
                good = good && IsPortName(port);
                ports.outputs.emplace_back(port);
                if (plus == std::string_view::npos) {
                    break;
                }
                start = plus + 1;
            }
            if (!good) {
                bad(item, "not a port name of the form client:port");
            }
        } else if (field == "input" || field == "reference") {
            if (!IsPortName(value)) {
                bad(item, "not a port name of the form client:port");
                // Kept, so that the device is not reported again as having no such port.
                (field == "input" ? ports.input : ports.reference) = std::string(value);
            } else if (field == "input") {
                ports.input = std::string(value);
            } else {
                ports.reference = std::string(value);
            }
        } else if (field == "volts-out" || field == "volts-in") {
            double volts = 0.0;
            if (!ParseVolts(value, volts)) {
                bad(item, "not a number of volts above 0 and at most 1000");
            } else if (field == "volts-out") {
                ports.voltsOut = volts;
            } else {
                ports.voltsIn = volts;
            }
        } else {
            bad(item,
                "unknown key (dD.output, dD.input, dD.reference, dD.volts-out, "
                "dD.volts-in)");
        }
    }
    for (const auto& [device, ports] : settings.devices) {
        const std::string d = "d" + std::to_string(device);
        if (ports.outputs.empty()) {
            errors.push_back("device " + std::to_string(device) + " has no output port (" + d +
                             ".output)");
        }
        if (ports.input.empty()) {
            errors.push_back("device " + std::to_string(device) + " has no input port (" + d +
                             ".input)");
        }
    }
    if (errors.size() != errorsBefore) {
        return std::nullopt;
    }
    if (!settings.devices.contains(0)) {
        settings.devices[0].serverDefaults = true;
    }
    return settings;
}

}  // namespace stimresp::daq::jack
