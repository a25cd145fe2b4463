#include "daq/jack/JackDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "common/NumberText.h"
#include "daq/ResultCodes.h"
#include "daq/jack/JackRequest.h"
#include "daq/jack/JackRun.h"

namespace stimresp::daq::jack {
namespace {

// libjack's own messages (it reports, for instance, a failed first attempt to reach a
// server it then reaches) would only confuse; the driver says what went wrong itself.
void DropLibraryMessage(const char* /*message*/) {}

std::string Hertz(double rate) {
    return common::SignificantText(rate, 7) + " Hz";
}

}  // namespace

JackDriver::JackDriver(std::optional<JackSettings> settings, std::vector<std::string> errors)
    : m_settings(std::move(settings)), m_settingsErrors(std::move(errors)) {
    jack_set_error_function(&DropLibraryMessage);
    jack_set_info_function(&DropLibraryMessage);
}

JackDriver::~JackDriver() = default;

std::string JackDriver::Name() const {
    return std::string(kJackDriverName);
}

std::unique_ptr<DriverRequest> JackDriver::CreateRequest(std::shared_ptr<EventSink> events) {
    return std::make_unique<JackRequest>(shared_from_this(), std::move(events));
}

int16_t JackDriver::GainCode(float& /*gain*/) {
    return kGainCode;
}

bool JackDriver::EnsureClient() {
    if (m_client && m_client->ServerGone()) {
        // A server that shut down takes the client with it; a new server needs a new one.
        if (m_requests > 0) {
            return false;
        }
        m_client.reset();
    }
    if (m_client) {
        return true;
    }
    if (!m_settings) {
        return false;
    }
    std::string error;
    m_client = JackClient::Open(m_settings->server, error);
    if (!m_client) {
        Report("jack: " + error);
        return false;
    }
    return true;
}

int32_t JackDriver::ClockTics(int16_t /*clockChannel*/, float seconds) {
    if (!(seconds > 0.0F) || !EnsureClient()) {
        return 0;
    }
    const double rate = m_client->SampleRate();
    const double exact = static_cast<double>(seconds) * rate;
    const double tics = std::nearbyint(exact);
    // The panel's period is the reciprocal in single precision: 1e-5 relative is a whole
    // number of server samples.
    if (tics >= 1.0 && tics <= kMaxDivisor && std::abs(exact - tics) <= 1e-5 * tics) {
        m_refusedRate.clear();
        return static_cast<int32_t>(tics);
    }
    const double below = std::clamp(std::floor(exact), 1.0, static_cast<double>(kMaxDivisor));
    const double above = std::clamp(std::ceil(exact), 1.0, static_cast<double>(kMaxDivisor));
    std::string nearest = Hertz(rate / below);
    if (above != below) {
        nearest += " and " + Hertz(rate / above);
    }
    // Told when a task asks to start at it: the panel configures the tasks again at every
    // box it changes, so a rate refused here may be only on its way to the one wanted.
    m_refusedRate = "jack: the sampling frequency " + Hertz(1.0 / static_cast<double>(seconds)) +
                    " cannot be given: the JACK server runs at " + Hertz(rate) +
                    ", and the driver gives that rate divided by a whole number from 1 to " +
                    std::to_string(kMaxDivisor) + "; the nearest rates are " + nearest;
    return 0;
}

std::optional<DriverClock> JackDriver::Clock() {
    if (!EnsureClient()) {
        return std::nullopt;
    }
    DriverClock clock;
    clock.timeBaseHz = m_client->SampleRate();
    clock.minimumTics = 1;
    clock.maximumTics = kMaxDivisor;
    clock.maximumSamplesPerBuffer = kMaxSamplesPerBuffer;
    clock.maximumBufferCount = kMaxBufferCount;
    if (m_requests == 0) {
        // Asked before any request: the client is not kept open for it.
        m_client.reset();
    }
    return clock;
}

const DevicePorts* JackDriver::Ports(int16_t device) const {
    if (!m_settings) {
        return nullptr;
    }
    const auto it = m_settings->devices.find(device);
    return it == m_settings->devices.end() ? nullptr : &it->second;
}

int32_t JackDriver::DescribeDevice(int16_t device, LddProperty id) {
    if (Ports(device) == nullptr) {
        return kAbsent;
    }
    switch (id) {
        case LddProperty::AiMode2Capability:
        case LddProperty::AiMode3Capability:
            return kCapable;
        case LddProperty::AiClockChannel:
            return kAiClockChannel;
        case LddProperty::AoMode3Capability:
            return kCapable;
        case LddProperty::AoClockChannel:
            return kAoClockChannel;
        default:
            return kAbsent;
    }
}

int16_t JackDriver::InitializeDevice(int16_t device) {
    if (!m_settings) {
        std::string text = "jack: " + std::string(kJackSettingsVariable) + ":";
        for (const std::string& error : m_settingsErrors) {
            text += "\n  " + error;
        }
        Report(text);
        return ToInt16(SrResult::InitializationFailed);
    }
    const DevicePorts* ports = Ports(device);
    if (ports == nullptr) {
        return ToInt16(SrResult::NotInstalled);
    }
    if (!EnsureClient()) {
        if (m_client && m_client->ServerGone()) {
            Report("jack: the JACK server has shut down; release the driver and start again");
        }
        return ToInt16(SrResult::InitializationFailed);
    }
    std::string error;
    if (!m_client->PrepareDevice(device, *ports, error)) {
        Report("jack: device " + std::to_string(device) + ": " + error);
        return ToInt16(SrResult::InitializationFailed);
    }
    return ToInt16(SrResult::Success);
}

JackClient* JackDriver::Client() {
    if (!m_client || m_client->ServerGone()) {
        return nullptr;
    }
    return m_client.get();
}

void JackDriver::RequestCreated() {
    ++m_requests;
}

void JackDriver::RequestDestroyed() {
    if (--m_requests == 0) {
        // Released by every request: the ports and connections go with the client.
        m_client.reset();
    }
}

void JackDriver::ArmOutput(int16_t device, std::shared_ptr<OutputPlan> plan) {
    std::shared_ptr<OutputPlan> replaced = std::exchange(m_armed[device], std::move(plan));
    if (replaced) {
        std::lock_guard lock(replaced->mutex);
        if (replaced->state == OutputPlan::State::Armed) {
            replaced->state = OutputPlan::State::Done;
        }
    }
}

std::shared_ptr<OutputPlan> JackDriver::TakeArmedOutput(int16_t device) {
    return std::move(m_armed[device]);
}

void JackDriver::DisarmOutput(int16_t device, const OutputPlan* plan) {
    if (m_armed[device].get() == plan) {
        m_armed[device].reset();
    }
}

void JackDriver::ReportRefusedRate() {
    if (!m_refusedRate.empty()) {
        Report(m_refusedRate);
    }
}

uint64_t JackDriver::NextRunNumber() {
    return ++m_runs;
}

void JackDriver::Report(const std::string& message) {
    std::lock_guard lock(m_reportMutex);
    if (message != m_lastReport) {
        m_lastReport = message;
        std::cerr << message << '\n';
    }
}

void RegisterJackDriver(DriverRegistry& registry) {
    registry.Register(std::string(kJackDriverName), [] {
        std::vector<std::string> errors;
        std::optional<JackSettings> settings = JackSettings{};
        settings->devices[0].serverDefaults = true;
        if (const char* text = std::getenv(kJackSettingsVariable); text != nullptr) {
            settings = ParseJackSettings(text, errors);
        }
        return std::make_shared<JackDriver>(std::move(settings), std::move(errors));
    });
}

}  // namespace stimresp::daq::jack
