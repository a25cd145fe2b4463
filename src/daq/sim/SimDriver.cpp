#include "daq/sim/SimDriver.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "daq/sim/SimRequest.h"
#include "daq/sim/SimRun.h"

namespace stimresp::daq::sim {

int16_t GainCodeFor(float gain) {
    if (gain < 0.0F) {
        return kGainCode2;
    }
    if (gain == 1.0F) {
        return kGainCode1;
    }
    if (gain == 2.0F) {
        return kGainCode2;
    }
    if (gain == 4.0F) {
        return kGainCode4;
    }
    if (gain == 8.0F) {
        return kGainCode8;
    }
    return kNoSuchGain;
}

std::optional<double> InputRangeVolts(int16_t gainCode) {
    switch (gainCode) {
        case kGainCode1:
            return 10.0;
        case kGainCode2:
            return 5.0;
        case kGainCode4:
            return 2.5;
        case kGainCode8:
            return 1.25;
        default:
            return std::nullopt;
    }
}

int32_t TicsFor(float seconds) {
    // NaN fails this test too.
    if (!(seconds > 0.0F)) {
        return 0;
    }
    const double tics = std::nearbyint(static_cast<double>(seconds) * kTimeBaseHz);
    if (tics >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(tics);
}

SimDriver::SimDriver(SimSettings settings, std::shared_ptr<RealTimeClock> clock)
    : m_settings(settings), m_clock(clock ? std::move(clock) : SteadyClock()) {}

std::string SimDriver::Name() const {
    return std::string(kSimDriverName);
}

std::unique_ptr<DriverRequest> SimDriver::CreateRequest(std::shared_ptr<EventSink> events) {
    return std::make_unique<SimRequest>(shared_from_this(), std::move(events));
}

int16_t SimDriver::GainCode(float& gain) {
    return GainCodeFor(gain);
}

int32_t SimDriver::ClockTics(int16_t /*clockChannel*/, float seconds) {
    // Every clock channel runs from the same time base.
    return TicsFor(seconds);
}

int32_t SimDriver::DescribeDevice(int16_t device, LddProperty id) {
    if (!IsInstalled(device)) {
        return kAbsent;
    }
    switch (id) {
        case LddProperty::AiMode2Capability:
        case LddProperty::AiMode3Capability:
            return kCapable;
        case LddProperty::AiClockChannel:
            return kAiClockChannel;
        case LddProperty::AoMode2Capability:
            return kAbsent;
        case LddProperty::AoMode3Capability:
            return kCapable;
        case LddProperty::AoClockChannel:
            return kAoClockChannel;
        case LddProperty::DinMode2Capability:
        case LddProperty::DinMode3Capability:
            return kAbsent;
        case LddProperty::DinClockChannel:
            return kDinClockChannel;
        case LddProperty::DoutMode2Capability:
            return kAbsent;
        case LddProperty::DoutMode3Capability:
            return kCapable;
        case LddProperty::DoutClockChannel:
            return kDoutClockChannel;
        case LddProperty::CounterMode3Capability:
            return kCapable;
        case LddProperty::CounterClockChannel:
            return kCounterClockChannel;
        case LddProperty::ReqDllName:
        case LddProperty::Device:
            break;
    }
    return kAbsent;
}

std::optional<DriverClock> SimDriver::Clock() {
    DriverClock clock;
    clock.timeBaseHz = kTimeBaseHz;
    clock.minimumTics = kMinimumPeriodTics;
    clock.maximumTics = std::numeric_limits<int32_t>::max();
    clock.maximumSamplesPerBuffer = kMaxSamplesPerBuffer;
    clock.maximumBufferCount = kMaxBufferCount;
    return clock;
}

void SimDriver::SetSettings(const SimSettings& settings) {
    std::lock_guard lock(m_mutex);
    m_settings = settings;
    m_initializeRequests = 0;
}

SimSettings SimDriver::Settings() const {
    std::lock_guard lock(m_mutex);
    return m_settings;
}

void SimDriver::SetRealTimeClock(std::shared_ptr<RealTimeClock> clock) {
    std::lock_guard lock(m_mutex);
    m_clock = clock ? std::move(clock) : SteadyClock();
}

std::shared_ptr<RealTimeClock> SimDriver::RealTimeClockOfRuns() const {
    std::lock_guard lock(m_mutex);
    return m_clock;
}

bool SimDriver::IsInstalled(int16_t device) {
    return device >= 0 && device < kInstalledDevices;
}

bool SimDriver::CountInitializationFails() {
    std::lock_guard lock(m_mutex);
    ++m_initializeRequests;
    return m_settings.failInitialization != 0 &&
           m_initializeRequests == m_settings.failInitialization;
}

std::optional<int16_t> SimDriver::TakeStopFailure() {
    std::lock_guard lock(m_mutex);
    if (m_settings.nextStopResult == 0) {
        return std::nullopt;
    }
    const int16_t code = m_settings.nextStopResult;
    m_settings.nextStopResult = 0;
    return code;
}

void SimDriver::ArmOutput(int16_t device, std::shared_ptr<OutputPlan> plan) {
    std::shared_ptr<OutputPlan> replaced;
    {
        std::lock_guard lock(m_mutex);
        replaced = std::exchange(m_armed[device], std::move(plan));
    }
    if (replaced) {
        // Another output request armed the same board: the earlier one will never play.
        std::lock_guard lock(replaced->mutex);
        if (replaced->state == OutputPlan::State::Armed) {
            replaced->state = OutputPlan::State::Done;
        }
    }
}

std::shared_ptr<OutputPlan> SimDriver::TakeArmedOutput(int16_t device) {
    std::lock_guard lock(m_mutex);
    return std::move(m_armed[device]);
}

void SimDriver::DisarmOutput(int16_t device, const OutputPlan* plan) {
    std::lock_guard lock(m_mutex);
    if (m_armed[device].get() == plan) {
        m_armed[device].reset();
    }
}

uint64_t SimDriver::NextRunNumber() {
    std::lock_guard lock(m_mutex);
    return ++m_runs;
}

void RegisterSimDriver(DriverRegistry& registry) {
    registry.Register(std::string(kSimDriverName), [] {
        SimSettings settings;
        if (const char* text = std::getenv(kSimSettingsVariable); text != nullptr) {
            std::string error;
            std::optional<SimSettings> parsed = ParseSimSettings(text, error);
            if (!parsed) {
                // No board rather than a board unlike the one asked for: defaults would turn
                // a virtual-clock test into a real-time run, or drop the fault it injects.
                // The reason travels with the refusal, to be shown (escaped) by whoever
                // opens the driver: the verbs' message and the panel's box.
                throw DriverUnavailable(std::string(kSimSettingsVariable) + ": " + error +
                                        "; the simulated board is not opened");
            }
            settings = *parsed;
        }
        return std::make_shared<SimDriver>(settings);
    });
}

}  // namespace stimresp::daq::sim
