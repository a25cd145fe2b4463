#include "daq/jack/JackClient.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace stimresp::daq::jack {
namespace {

constexpr const char* kClientName = "stimresp";

// The ports that jack_get_ports lists, in its order; the list is freed.
std::vector<std::string> PortList(jack_client_t* client, unsigned long flags) {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
    if (ports != nullptr) {
        for (const char** p = ports; *p != nullptr; ++p) {
            names.emplace_back(*p);
        }
        jack_free(static_cast<void*>(ports));
    }
    return names;
}

// "" when the port exists, is an audio port and has the direction asked for; else why not.
std::string CheckPort(jack_client_t* client, const std::string& name, unsigned long direction,
                      bool* physical = nullptr) {
    jack_port_t* port = jack_port_by_name(client, name.c_str());
    if (port == nullptr) {
        return "there is no port \"" + name + "\" on the server";
    }
    if (std::strcmp(jack_port_type(port), JACK_DEFAULT_AUDIO_TYPE) != 0) {
        return "\"" + name + "\" is not an audio port";
    }
    const int flags = jack_port_flags(port);
    if ((flags & static_cast<int>(direction)) == 0) {
        return "\"" + name + "\" is " +
               (direction == JackPortIsInput
                    ? "not an input port (the output must go to an input port, such as a "
                      "playback port)"
                    : "not an output port (the response must come from an output port, such "
                      "as a capture port)");
    }
    if (physical != nullptr) {
        *physical = (flags & JackPortIsPhysical) != 0;
    }
    return std::string();
}

bool Connect(jack_client_t* client, const char* source, const char* destination,
             std::string& error) {
    const int result = jack_connect(client, source, destination);
    if (result == 0 || result == EEXIST) {
        return true;
    }
    error = "cannot connect \"" + std::string(source) + "\" to \"" + destination + "\"";
    return false;
}

}  // namespace

std::unique_ptr<JackClient> JackClient::Open(const std::optional<std::string>& server,
                                             std::string& error) {
    std::unique_ptr<JackClient> self(new JackClient);
    // A server that answers but refuses (JackServerError without JackServerFailed) is often
    // still busy with a client that has just left; it is asked twice more. Without a server
    // the first answer is final, so this never waits for one.
    for (int attempt = 0; attempt < 3 && self->m_client == nullptr; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        jack_status_t status{};
        auto options = static_cast<jack_options_t>(JackNoStartServer);
        if (server) {
            options = static_cast<jack_options_t>(options | JackServerName);
            self->m_client = jack_client_open(kClientName, options, &status, server->c_str());
        } else {
            self->m_client = jack_client_open(kClientName, options, &status);
        }
        if ((status & JackServerFailed) != 0 || (status & JackServerError) == 0) {
            break;
        }
    }
    if (self->m_client == nullptr) {
        error = kNoServerMessage;
        if (server) {
            error += "; asked for the server \"" + *server + "\"";
        }
        return nullptr;
    }
    self->m_rate = jack_get_sample_rate(self->m_client);
    jack_set_process_callback(self->m_client, &JackClient::ProcessCallback, self.get());
    jack_set_xrun_callback(self->m_client, &JackClient::XrunCallback, self.get());
    jack_set_port_connect_callback(self->m_client, &JackClient::PortConnectCallback, self.get());
    jack_on_info_shutdown(self->m_client, &JackClient::ShutdownCallback, self.get());
    if (jack_activate(self->m_client) != 0) {
        error = "the JACK server did not activate the driver's client";
        return nullptr;
    }
    return self;
}

JackClient::~JackClient() {
    if (m_client == nullptr) {
        return;
    }
    if (!m_shutdown.load()) {
        // Takes the client out of the graph: its ports and connections go with it.
        jack_deactivate(m_client);
    }
    jack_client_close(m_client);
}

uint32_t JackClient::PeriodFrames() const {
    return m_shutdown.load() ? 0 : jack_get_buffer_size(m_client);
}

jack_port_t* JackClient::RegisterPort(const std::string& name, unsigned long flags,
                                      std::string& error) {
    jack_port_t* port =
        jack_port_register(m_client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
    if (port == nullptr) {
        error = "cannot register the port \"" + name + "\"";
    }
    return port;
}

bool JackClient::PrepareDevice(int16_t device, const DevicePorts& given, std::string& error) {
    if (device < 0 || device > kMaxJackDevice || m_shutdown.load()) {
        error = "the JACK server has shut down";
        return false;
    }
    DevicePorts ports = given;
    if (ports.serverDefaults) {
        const std::vector<std::string> playback =
            PortList(m_client, JackPortIsPhysical | JackPortIsInput);
        const std::vector<std::string> capture =
            PortList(m_client, JackPortIsPhysical | JackPortIsOutput);
        if (playback.empty() || capture.empty()) {
            error =
                "the server has no physical playback and capture ports; give the ports "
                "with d0.output and d0.input";
            return false;
        }
        ports.outputs = {playback.front()};
        ports.input = capture.front();
        if (capture.size() > 1) {
            ports.reference = capture[1];
        }
    }
    std::string problems;
    auto note = [&problems](const std::string& problem) {
        if (!problem.empty()) {
            problems += (problems.empty() ? "" : "; ") + problem;
        }
    };
    for (const std::string& target : ports.outputs) {
        note(CheckPort(m_client, target, JackPortIsInput));
    }
    bool physical = false;
    note(CheckPort(m_client, ports.input, JackPortIsOutput, &physical));
    if (ports.reference) {
        note(CheckPort(m_client, *ports.reference, JackPortIsOutput));
    }
    if (!problems.empty()) {
        error = problems;
        return false;
    }

    DevicePortSet& set = m_devices[static_cast<size_t>(device)];
    const std::string prefix = "d" + std::to_string(device) + "-";
    if (set.output.load() == nullptr) {
        jack_port_t* out = RegisterPort(prefix + "out", JackPortIsOutput, error);
        jack_port_t* in = RegisterPort(prefix + "in", JackPortIsInput, error);
        if (out == nullptr || in == nullptr) {
            return false;
        }
        set.output.store(out);
        set.input.store(in);
    }
    if (ports.reference && set.reference.load() == nullptr) {
        jack_port_t* ref = RegisterPort(prefix + "ref", JackPortIsInput, error);
        if (ref == nullptr) {
            return false;
        }
        set.reference.store(ref);
    }
    const char* out = jack_port_name(set.output.load());
    for (const std::string& target : ports.outputs) {
        if (!Connect(m_client, out, target.c_str(), error)) {
            return false;
        }
    }
    if (!Connect(m_client, ports.input.c_str(), jack_port_name(set.input.load()), error)) {
        return false;
    }
    if (ports.reference &&
        !Connect(m_client, ports.reference->c_str(), jack_port_name(set.reference.load()), error)) {
        return false;
    }
    // A changed graph can make the server report an xrun in the next cycles; let them
    // pass before a run counts xruns as lost data.
    WaitCycles(8);
    set.outputTargets = ports.outputs;
    set.inputSource = ports.input;
    set.referenceSource = ports.reference.value_or(std::string());
    set.inputIsPhysical = physical;
    return true;
}

bool JackClient::HasDevice(int16_t device) const {
    return device >= 0 && device <= kMaxJackDevice &&
           m_devices[static_cast<size_t>(device)].output.load() != nullptr;
}

bool JackClient::HasReference(int16_t device) const {
    return HasDevice(device) && !m_devices[static_cast<size_t>(device)].referenceSource.empty();
}

bool JackClient::StillConnected(int16_t device) const {
    if (!HasDevice(device) || m_shutdown.load()) {
        return false;
    }
    const DevicePortSet& set = m_devices[static_cast<size_t>(device)];
    for (const std::string& target : set.outputTargets) {
        if (jack_port_connected_to(set.output.load(), target.c_str()) == 0) {
            return false;
        }
    }
    if (jack_port_connected_to(set.input.load(), set.inputSource.c_str()) == 0) {
        return false;
    }
    return set.referenceSource.empty() ||
           jack_port_connected_to(set.reference.load(), set.referenceSource.c_str()) != 0;
}

LoopLatency JackClient::Latency(int16_t device) const {
    LoopLatency latency;
    if (!HasDevice(device) || m_shutdown.load()) {
        return latency;
    }
    const DevicePortSet& set = m_devices[static_cast<size_t>(device)];
    jack_latency_range_t playback{};
    jack_latency_range_t capture{};
    jack_port_get_latency_range(set.output.load(), JackPlaybackLatency, &playback);
    jack_port_get_latency_range(set.input.load(), JackCaptureLatency, &capture);
    latency.reported = playback.max + capture.max;
    latency.reportedMinimum = playback.min + capture.min;
    latency.feedback = set.inputIsPhysical ? 0 : PeriodFrames();
    return latency;
}

std::string JackClient::DescribeDevice(int16_t device) const {
    if (!HasDevice(device)) {
        return std::string();
    }
    const DevicePortSet& set = m_devices[static_cast<size_t>(device)];
    std::string text = "output to";
    for (const std::string& target : set.outputTargets) {
        text += " " + target;
    }
    text += ", response from " + set.inputSource;
    if (!set.referenceSource.empty()) {
        text += ", reference from " + set.referenceSource;
    }
    return text;
}

void JackClient::WaitCycles(uint64_t cycles) {
    const uint64_t until = m_cycleCount.load() + cycles;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (m_cycleCount.load() < until && !m_shutdown.load() &&
           std::chrono::steady_clock::now() < deadline) {
        m_slot.wake.try_acquire_for(std::chrono::milliseconds(5));
    }
}

void JackClient::WaitIdle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (m_slot.state.load() != RunSlot::Idle && !m_shutdown.load() &&
           std::chrono::steady_clock::now() < deadline) {
        // The callback answers within a period; this waits on it, not on a test.
        m_slot.wake.try_acquire_for(std::chrono::milliseconds(5));
    }
    m_slot.state.store(RunSlot::Idle);
}

std::string JackClient::ShutdownReason() const {
    return m_shutdown.load() ? std::string(m_shutdownReason.data()) : std::string();
}

int JackClient::ProcessCallback(jack_nframes_t frames, void* self) {
    static_cast<JackClient*>(self)->Process(frames);
    return 0;
}

int JackClient::XrunCallback(void* self) {
    static_cast<JackClient*>(self)->m_xruns.fetch_add(1);
    return 0;
}

void JackClient::PortConnectCallback(jack_port_id_t /*a*/, jack_port_id_t /*b*/, int connect,
                                     void* self) {
    if (connect == 0) {
        static_cast<JackClient*>(self)->m_disconnections.fetch_add(1);
    }
}

void JackClient::ShutdownCallback(jack_status_t /*code*/, const char* reason, void* self) {
    auto* client = static_cast<JackClient*>(self);
    if (reason != nullptr) {
        std::strncpy(client->m_shutdownReason.data(), reason, client->m_shutdownReason.size() - 1);
    }
    client->m_shutdown.store(true);
    client->m_slot.wake.release();
}

void JackClient::Process(jack_nframes_t frames) {
    m_cycleCount.fetch_add(1, std::memory_order_relaxed);
    const jack_nframes_t frame = jack_last_frame_time(m_client);
    const bool jumped = m_frameKnown && frame != m_nextFrame;
    m_frameKnown = true;
    m_nextFrame = frame + frames;
    const jack_time_t now = jack_get_time();
    const jack_time_t stallUsecs = 3'000'000ULL * frames / (m_rate != 0 ? m_rate : 48000);
    const bool stalled = m_lastCycleUsecs != 0 && now - m_lastCycleUsecs >= stallUsecs;
    m_lastCycleUsecs = now;

    int state = m_slot.state.load(std::memory_order_acquire);
    if (state == RunSlot::Armed) {
        m_slot.startFrame.store(frame, std::memory_order_relaxed);
        m_slot.cycles.store(0, std::memory_order_relaxed);
        m_hold = 0.0F;
        int expected = RunSlot::Armed;
        if (m_slot.state.compare_exchange_strong(expected, RunSlot::Running,
                                                 std::memory_order_acq_rel)) {
            state = RunSlot::Running;
        } else {
            state = expected;
        }
    } else if (state == RunSlot::Running) {
        if (jumped) {
            m_slot.frameJump.store(true, std::memory_order_relaxed);
        }
        if (stalled) {
            m_slot.stalled.store(true, std::memory_order_relaxed);
        }
    }
    const int runDevice = state == RunSlot::Running ? m_slot.device : -1;

    for (size_t d = 0; d < m_devices.size(); ++d) {
        jack_port_t* port = m_devices[d].output.load(std::memory_order_acquire);
        if (port != nullptr && static_cast<int>(d) != runDevice) {
            auto* out = static_cast<float*>(jack_port_get_buffer(port, frames));
            std::memset(out, 0, sizeof(float) * frames);
        }
    }
    if (state == RunSlot::Running) {
        DevicePortSet& set = m_devices[static_cast<size_t>(runDevice)];
        auto* out = static_cast<float*>(jack_port_get_buffer(set.output.load(), frames));
        const auto* in = static_cast<const float*>(jack_port_get_buffer(set.input.load(), frames));
        const float* ref = nullptr;
        if (m_slot.reference != nullptr) {
            jack_port_t* refPort = set.reference.load(std::memory_order_acquire);
            ref = static_cast<const float*>(jack_port_get_buffer(refPort, frames));
        }
        MovePeriod(m_slot, out, in, ref, frames, m_hold);
        const uint64_t took = jack_get_time() - now;
        m_runCycleUsecs.fetch_add(took, std::memory_order_relaxed);
        if (took > m_worstCycleUsecs.load(std::memory_order_relaxed)) {
            m_worstCycleUsecs.store(took, std::memory_order_relaxed);
        }
    } else if (state == RunSlot::Stopping) {
        m_slot.state.store(RunSlot::Idle, std::memory_order_release);
    }
    m_slot.wake.release();
}

}  // namespace stimresp::daq::jack
