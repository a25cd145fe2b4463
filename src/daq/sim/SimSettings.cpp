#include "daq/sim/SimSettings.h"

#include <charconv>
#include <limits>

#include "common/Trim.h"

namespace stimresp::daq::sim {
namespace {

using common::Trim;

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

bool ParseCount(std::string_view text, int32_t& value) {
    return ParseNumber(text, value) && value >= 0;
}

bool ApplyItem(std::string_view key, std::string_view value, SimSettings& settings) {
    if (key == "clock") {
        if (value == "realtime") {
            settings.clock = SimClock::RealTime;
            return true;
        }
        if (value == "virtual") {
            settings.clock = SimClock::Virtual;
            return true;
        }
        return false;
    }
    if (key == "seed") {
        return ParseNumber(value, settings.seed);
    }
    if (key == "noise") {
        double volts = 0.0;
        if (!ParseNumber(value, volts) || !(volts >= 0.0 && volts <= 10.0)) {
            return false;
        }
        settings.noisePeakVolts = volts;
        return true;
    }
    if (key == "critical-after") {
        return ParseCount(value, settings.criticalErrorAfterBuffers);
    }
    if (key == "data-lost-after") {
        return ParseCount(value, settings.dataLostAfterBuffers);
    }
    if (key == "data-lost-on") {
        if (value == "input") {
            settings.dataLostOn = SrSubsystem::AnalogInput;
            return true;
        }
        if (value == "output") {
            settings.dataLostOn = SrSubsystem::AnalogOutput;
            return true;
        }
        return false;
    }
    if (key == "stop-result") {
        return ParseNumber(value, settings.nextStopResult);
    }
    if (key == "fail-init") {
        return ParseCount(value, settings.failInitialization);
    }
    return false;
}

}  // namespace

std::optional<SimSettings> ParseSimSettings(std::string_view text, std::string& error) {
    SimSettings settings;
    std::string bad;  // every refused item, quoted, in the order given
    int badCount = 0;
    while (!text.empty()) {
        const size_t end = text.find_first_of(",;");
        const std::string_view item = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (item.empty()) {
            continue;
        }
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos ||
            !ApplyItem(Trim(item.substr(0, equals)), Trim(item.substr(equals + 1)), settings)) {
            bad += (badCount == 0 ? "\"" : ", \"") + std::string(item) + "\"";
            ++badCount;
        }
    }
    if (badCount != 0) {
        error = (badCount == 1 ? "bad simulated-board setting " : "bad simulated-board settings ") +
                bad;
        return std::nullopt;
    }
    return settings;
}

}  // namespace stimresp::daq::sim
