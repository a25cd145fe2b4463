#pragma once
// The simulated board: the built-in, default driver. What it offers, its time base, gain
// codes, descriptor table, test circuits, noise, result codes and faults are described in
// README.md next to this file.
//
// Threading: every member is called on the owner's thread. Each running input task has one
// worker thread (see SimRun.h), which raises the events through the requests' sinks.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "daq/Driver.h"
#include "daq/DriverRegistry.h"
#include "daq/OutputPlan.h"
#include "daq/sim/RealTimeClock.h"
#include "daq/sim/SimSettings.h"

namespace stimresp::daq::sim {

inline constexpr std::string_view kSimDriverName = "qualvex-sim";

inline constexpr int16_t kInstalledDevices = 5;      // devices 0 to 4
inline constexpr double kTimeBaseHz = 10'000'000.0;  // one tic is 100 ns
inline constexpr int32_t kMinimumPeriodTics = 30;    // 333,333 samples per second
inline constexpr int16_t kMaxBufferCount = 64;
inline constexpr int32_t kMaxSamplesPerBuffer = 1 << 20;
inline constexpr double kOutputRangeVolts = 10.0;  // analog output: +-10 V
inline constexpr int16_t kChannelCount = 1;        // channel 0 on input and output

inline constexpr int32_t kAiClockChannel = 10;
inline constexpr int32_t kAoClockChannel = 11;
inline constexpr int32_t kDinClockChannel = 12;
inline constexpr int32_t kDoutClockChannel = 13;
inline constexpr int32_t kCounterClockChannel = 14;
inline constexpr int32_t kCapable = 1;
inline constexpr int32_t kAbsent = -1;

// Gain codes of method 149 and the analog-input range of each.
inline constexpr int16_t kGainCode1 = 0;  // gain 1: +-10 V
inline constexpr int16_t kGainCode2 = 1;  // gain 2: +-5 V, and the default range
inline constexpr int16_t kGainCode4 = 2;  // gain 4: +-2.5 V
inline constexpr int16_t kGainCode8 = 3;  // gain 8: +-1.25 V
inline constexpr int16_t kNoSuchGain = -1;

// The code of a gain: 1, 2, 4 and 8 select those gains; any negative gain (the front panel
// passes -4.0) selects the default range, +-5 V; anything else has no code.
int16_t GainCodeFor(float gain);
// The input range (+- volts) of a gain code; nothing for a code the board does not have.
std::optional<double> InputRangeVolts(int16_t gainCode);
// Tics of the time base nearest to a period, 0 for a period that is not positive, saturated
// at the 32-bit maximum.
int32_t TicsFor(float seconds);

class SimRequest;

class SimDriver final : public Driver, public std::enable_shared_from_this<SimDriver> {
public:
    explicit SimDriver(SimSettings settings = {},
                       std::shared_ptr<RealTimeClock> clock = SteadyClock());

    std::string Name() const override;
    std::unique_ptr<DriverRequest> CreateRequest(std::shared_ptr<EventSink> events) override;
    int16_t GainCode(float& gain) override;
    int32_t ClockTics(int16_t clockChannel, float seconds) override;
    int32_t DescribeDevice(int16_t device, LddProperty id) override;
    // 10 MHz, 30 tics or more.
    std::optional<DriverClock> Clock() override;

    // Replaces the settings; a run already going keeps the ones it started with. Resets the
    // count of initialise requests that SimSettings::failInitialization refers to.
    void SetSettings(const SimSettings& settings);
    SimSettings Settings() const;
    // The clock that paces the runs on SimClock::RealTime (the machine's steady clock unless
    // replaced; nullptr restores it). A run already going keeps the clock it started with.
    void SetRealTimeClock(std::shared_ptr<RealTimeClock> clock);
    std::shared_ptr<RealTimeClock> RealTimeClockOfRuns() const;

    // Used by the requests of this driver (owner's thread).
    static bool IsInstalled(int16_t device);
    // Counts an initialise request; true when the settings make this one fail.
    bool CountInitializationFails();
    // The result of an injected stop failure, consumed by the stop request that asks.
    std::optional<int16_t> TakeStopFailure();
    // The output armed on a device, waiting for the input to start; taking it disarms it.
    void ArmOutput(int16_t device, std::shared_ptr<OutputPlan> plan);
    std::shared_ptr<OutputPlan> TakeArmedOutput(int16_t device);
    void DisarmOutput(int16_t device, const OutputPlan* plan);
    uint64_t NextRunNumber();

private:
    mutable std::mutex m_mutex;
    SimSettings m_settings;
    std::shared_ptr<RealTimeClock> m_clock;
    int32_t m_initializeRequests = 0;
    uint64_t m_runs = 0;
    std::shared_ptr<OutputPlan> m_armed[kInstalledDevices];
};

// Registers the simulated board, reading STIMRESP_SIM_SETTINGS when the driver is created. A
// bad value opens no board: every bad item is named on the standard error stream and in the
// registry's OpenFailure, and the opening finds no driver (the front panel says "No driver
// opened." with that reason, and ends).
void RegisterSimDriver(DriverRegistry& registry);

}  // namespace stimresp::daq::sim
