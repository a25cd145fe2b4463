#pragma once
// The JACK driver: measures through an audio interface (or any JACK graph) served by jackd
// or by PipeWire's JACK. What it offers, its settings, rates, timing and faults are
// described in README.md next to this file.
//
// Threading: every member is called on the owner's thread. The JACK client (JackClient.h)
// has the server's threads; each running input task has one worker (JackRun.h).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daq/Driver.h"
#include "daq/DriverRegistry.h"
#include "daq/OutputPlan.h"
#include "daq/jack/JackClient.h"
#include "daq/jack/JackSettings.h"

namespace stimresp::daq::jack {

inline constexpr std::string_view kJackDriverName = "jack";

inline constexpr int16_t kMaxBufferCount = 64;
inline constexpr int32_t kMaxSamplesPerBuffer = 1 << 20;
// The lowest task rate is the server's over this (47 Hz at 48 kHz).
inline constexpr int32_t kMaxDivisor = 1024;

inline constexpr int32_t kAiClockChannel = 10;
inline constexpr int32_t kAoClockChannel = 11;
inline constexpr int32_t kCapable = 1;
inline constexpr int32_t kAbsent = -1;
inline constexpr int16_t kGainCode = 0;  // one range: the interface's full scale

class JackDriver final : public Driver, public std::enable_shared_from_this<JackDriver> {
public:
    // settings: nothing when STIMRESP_JACK_SETTINGS was bad; errors then lists every bad item.
    JackDriver(std::optional<JackSettings> settings, std::vector<std::string> errors);
    ~JackDriver() override;

    std::string Name() const override;
    std::unique_ptr<DriverRequest> CreateRequest(std::shared_ptr<EventSink> events) override;
    int16_t GainCode(float& gain) override;
    int32_t ClockTics(int16_t clockChannel, float seconds) override;
    int32_t DescribeDevice(int16_t device, LddProperty id) override;
    std::optional<DriverClock> Clock() override;

    // Used by the requests (owner's thread).
    // Opens the client and prepares the device's ports and connections; the result code.
    int16_t InitializeDevice(int16_t device);
    // The client of initialised devices; nullptr when there is none or the server is gone.
    JackClient* Client();
    const DevicePorts* Ports(int16_t device) const;
    void RequestCreated();
    void RequestDestroyed();
    void ArmOutput(int16_t device, std::shared_ptr<OutputPlan> plan);
    std::shared_ptr<OutputPlan> TakeArmedOutput(int16_t device);
    void DisarmOutput(int16_t device, const OutputPlan* plan);
    uint64_t NextRunNumber();
    // Tells why the last period asked of method 151 was refused (a task is being started
    // without a period).
    void ReportRefusedRate();
    // A message for the user on the standard error stream, once while it stays the same.
    void Report(const std::string& message);

private:
    bool EnsureClient();

    std::optional<JackSettings> m_settings;
    std::vector<std::string> m_settingsErrors;
    std::unique_ptr<JackClient> m_client;
    int32_t m_requests = 0;
    uint64_t m_runs = 0;
    std::mutex m_reportMutex;
    std::string m_lastReport;
    std::string m_refusedRate;
    std::shared_ptr<OutputPlan> m_armed[kMaxJackDevice + 1];
};

// Registers the JACK driver, reading STIMRESP_JACK_SETTINGS when the driver is created.
void RegisterJackDriver(DriverRegistry& registry);

}  // namespace stimresp::daq::jack
