#pragma once
// The driver's connection to a JACK server: one client, the ports it registers per device,
// the connections it makes, and the process callback that moves samples between the ports
// and the running acquisition's rings (RunSlot).
//
// Threading contract:
// - Open, Close, the device and port members and Latency run on the owner's thread (the
//   driver's). The run's worker reads the fault counters, StillConnected and the slot.
// - The process callback runs on JACK's real-time thread. It never blocks, locks or
//   allocates: it reads the slot's state (atomic), moves whole periods through the slot's
//   rings (SampleRing), sets fault flags and releases the slot's semaphore to wake the
//   worker. It always returns 0 (a non-zero return makes the server drop the client).
// - The xrun, port-connect and shutdown callbacks run on JACK's other threads; they only
//   count or set atomics (and copy the shutdown reason into a fixed array).
// - A run hands its rings to the callback by arming the slot and takes them back by asking
//   it to stop and waiting until the callback has left it idle (WaitIdle), so the rings
//   outlive every callback that may touch them.

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daq/jack/JackSettings.h"
#include "daq/jack/RunSlot.h"
#include "daq/jack/SampleRing.h"

namespace stimresp::daq::jack {

inline constexpr const char* kNoServerMessage =
    "no JACK server is running (start jackd, or run under PipeWire's JACK)";

// What the ports report about the loop from the device's output to its input, in frames.
struct LoopLatency {
    uint32_t reported = 0;         // our output's playback latency + our input's capture latency
    uint32_t reportedMinimum = 0;  // the same of the ranges' minimums
    // One period more when the response comes from another client rather than a physical
    // port: that client runs after us in the cycle, so its output reaches us one cycle late.
    uint32_t feedback = 0;
    uint32_t Total() const { return reported + feedback; }
    // What the loop takes at least: nothing comes back sooner.
    uint32_t Minimum() const { return reportedMinimum + feedback; }
};

class JackClient {
public:
    // Opens a client on the server (the default one when server is empty), never starting a
    // server. Nothing when no server answers; error then says why.
    static std::unique_ptr<JackClient> Open(const std::optional<std::string>& server,
                                            std::string& error);
    ~JackClient();
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    uint32_t SampleRate() const { return m_rate; }
    uint32_t PeriodFrames() const;

    // Registers the device's own ports (once) and connects them to the ports of `ports`
    // (the server's first physical ports when serverDefaults). Returns false with a message
    // in error when a port is missing, has the wrong direction, or a connection fails.
    bool PrepareDevice(int16_t device, const DevicePorts& ports, std::string& error);
    bool HasDevice(int16_t device) const;
    // The reference port of a prepared device is registered and connected.
    bool HasReference(int16_t device) const;
    // The connections of a prepared device are all still there.
    bool StillConnected(int16_t device) const;
    LoopLatency Latency(int16_t device) const;
    // The names of the ports the device was connected to, for messages.
    std::string DescribeDevice(int16_t device) const;

    RunSlot& Slot() { return m_slot; }
    // Waits (at most about two seconds) until the callback has left the slot idle after a
    // stop; returns at once when the server is gone.
    void WaitIdle();
    // Waits (at most about two seconds) for that many more process cycles.
    void WaitCycles(uint64_t cycles);

    // Faults seen since the client opened; the worker compares them with its start values.
    uint64_t Xruns() const { return m_xruns.load(); }
    uint64_t Disconnections() const { return m_disconnections.load(); }
    bool ServerGone() const { return m_shutdown.load(); }
    std::string ShutdownReason() const;
    // Process cycles since the client opened (a watchdog for a server that stops calling).
    uint64_t Cycles() const { return m_cycleCount.load(); }
    // The longest and the total time the process callback took while a run was going, in
    // microseconds of jack_get_time; ResetCycleTimes starts counting again.
    uint64_t WorstCycleUsecs() const { return m_worstCycleUsecs.load(); }
    uint64_t RunCycleUsecs() const { return m_runCycleUsecs.load(); }
    void ResetCycleTimes() {
        m_worstCycleUsecs.store(0);
        m_runCycleUsecs.store(0);
    }

private:
    struct DevicePortSet {
        std::atomic<jack_port_t*> output{nullptr};
        std::atomic<jack_port_t*> input{nullptr};
        std::atomic<jack_port_t*> reference{nullptr};
        std::vector<std::string> outputTargets;
        std::string inputSource;
        std::string referenceSource;
        bool inputIsPhysical = false;
    };

    JackClient() = default;
    static int ProcessCallback(jack_nframes_t frames, void* self);
    static int XrunCallback(void* self);
    static void PortConnectCallback(jack_port_id_t a, jack_port_id_t b, int connect, void* self);
    static void ShutdownCallback(jack_status_t code, const char* reason, void* self);
    void Process(jack_nframes_t frames);
    jack_port_t* RegisterPort(const std::string& name, unsigned long flags, std::string& error);

    jack_client_t* m_client = nullptr;
    uint32_t m_rate = 0;
    std::array<DevicePortSet, kMaxJackDevice + 1> m_devices;
    RunSlot m_slot;

    // Callback-only state.
    bool m_frameKnown = false;
    uint32_t m_nextFrame = 0;
    jack_time_t m_lastCycleUsecs = 0;
    float m_hold = 0.0F;

    std::atomic<uint64_t> m_cycleCount{0};
    std::atomic<uint64_t> m_worstCycleUsecs{0};
    std::atomic<uint64_t> m_runCycleUsecs{0};
    std::atomic<uint64_t> m_xruns{0};
    std::atomic<uint64_t> m_disconnections{0};
    std::atomic<bool> m_shutdown{false};
    std::array<char, 256> m_shutdownReason{};
};

}  // namespace stimresp::daq::jack
