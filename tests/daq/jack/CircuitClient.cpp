// A JACK client for the tests: reads its port "in", passes every sample through one of the
// simulated board's test circuits discretised at the server's rate (the same TestCircuit
// code, exact) or through a plain wire, delays it by a fixed number of samples that it does
// not report to the server (a converter's latency), and writes its port "out".
//
//   stimresp_jack_circuit --server NAME --name CLIENT --circuit rc|wire|resonant|highpass
//                         [--delay SAMPLES] [--stall-ms MS] [--interface GAIN]
//
// Prints "ready" on stdout once it is active, "signal" once the first sample that is not
// silence has arrived (so a test knows that a run is going), and ends on SIGTERM or SIGINT.
// --stall-ms makes the process callback sleep once, for that long, a quarter of a second of
// the server's time after the signal came: a client that overruns its cycle, to provoke an
// xrun. --interface stands for an audio interface's own response on the way in and out:
// the circuit's input is first scaled by GAIN and averaged with the sample before (half a
// sample of delay, and the roll-off of those two taps towards half the rate).

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "daq/sim/TestCircuit.h"

namespace {

using stimresp::daq::sim::CircuitKind;
using stimresp::daq::sim::TestCircuit;

struct State {
    jack_port_t* in = nullptr;
    jack_port_t* out = nullptr;
    std::optional<TestCircuit> circuit;
    std::vector<float> delayLine;  // the last `delay` circuit outputs
    size_t position = 0;
    uint64_t frames = 0;
    uint64_t stallAtFrame = 0;  // 0: none planned yet
    uint64_t stallDelayFrames = 0;
    int stallMs = 0;
    std::atomic<bool> signalArrived{false};
    std::optional<float> interfaceGain;
    float lastInput = 0.0F;
};

int Process(jack_nframes_t count, void* arg) {
    auto& s = *static_cast<State*>(arg);
    const auto* in = static_cast<const float*>(jack_port_get_buffer(s.in, count));
    auto* out = static_cast<float*>(jack_port_get_buffer(s.out, count));
    for (jack_nframes_t i = 0; i < count; ++i) {
        if (in[i] != 0.0F && !s.signalArrived.load(std::memory_order_relaxed)) {
            s.signalArrived.store(true);
            if (s.stallMs > 0) {
                s.stallAtFrame = s.frames + s.stallDelayFrames;
            }
        }
        float x = in[i];
        if (s.interfaceGain) {
            x = *s.interfaceGain * 0.5F * (in[i] + s.lastInput);
            s.lastInput = in[i];
        }
        const auto y = static_cast<float>(s.circuit->Step(x));
        if (s.delayLine.empty()) {
            out[i] = y;
        } else {
            out[i] = s.delayLine[s.position];
            s.delayLine[s.position] = y;
            s.position = (s.position + 1) % s.delayLine.size();
        }
    }
    s.circuit->FlushTinyState();
    s.frames += count;
    if (s.stallAtFrame != 0 && s.frames >= s.stallAtFrame) {
        s.stallAtFrame = 0;
        const int ms = std::exchange(s.stallMs, 0);  // once
        // The overrun this client exists to make.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    return 0;
}

std::optional<CircuitKind> KindOf(const std::string& name) {
    if (name == "rc") {
        return CircuitKind::RcLowPass;
    }
    if (name == "wire") {
        return CircuitKind::Wire;
    }
    if (name == "resonant") {
        return CircuitKind::ResonantLowPass;
    }
    if (name == "highpass") {
        return CircuitKind::HighPass;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    std::string server;
    std::string name = "circuit";
    std::string circuit = "wire";
    long delay = 0;
    int stallMs = 0;
    std::optional<float> interfaceGain;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--server") {
            server = value;
        } else if (key == "--name") {
            name = value;
        } else if (key == "--circuit") {
            circuit = value;
        } else if (key == "--delay") {
            delay = std::strtol(value.c_str(), nullptr, 10);
        } else if (key == "--stall-ms") {
            stallMs = std::atoi(value.c_str());
        } else if (key == "--interface") {
            interfaceGain = std::strtof(value.c_str(), nullptr);
        } else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    const std::optional<CircuitKind> kind = KindOf(circuit);
    if (!kind || delay < 0) {
        std::fprintf(stderr, "bad --circuit or --delay\n");
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The server may still be starting, or still busy with a client that has just left (it
    // then refuses a new one): it is asked again for up to 10 s. jackd tells no one when it
    // is ready, so this is the one place that retries on a clock.
    jack_status_t status{};
    jack_client_t* client = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (client == nullptr && std::chrono::steady_clock::now() < deadline) {
        client = jack_client_open(
            name.c_str(),
            static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName),
            &status, server.c_str());
        if (client == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (client == nullptr) {
        std::fprintf(stderr, "cannot open a client on %s (status 0x%x)\n", server.c_str(),
                     static_cast<unsigned>(status));
        return 1;
    }
    State state;
    const double rate = jack_get_sample_rate(client);
    state.circuit.emplace(*kind, 1.0 / rate);
    state.delayLine.assign(static_cast<size_t>(delay), 0.0F);
    state.stallDelayFrames = static_cast<uint64_t>(rate / 4);
    state.stallMs = stallMs;
    state.interfaceGain = interfaceGain;
    state.in = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    state.out = jack_port_register(client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (state.in == nullptr || state.out == nullptr) {
        std::fprintf(stderr, "cannot register the ports\n");
        return 1;
    }
    jack_set_process_callback(client, &Process, &state);
    if (jack_activate(client) != 0) {
        std::fprintf(stderr, "cannot activate\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // The main thread tells the signal's arrival; the process callback only sets the flag.
    bool told = false;
    const timespec tick{0, 10'000'000};
    while (sigtimedwait(&signals, nullptr, &tick) < 0) {
        if (!told && state.signalArrived.load()) {
            told = true;
            std::printf("signal\n");
            std::fflush(stdout);
        }
    }
    jack_deactivate(client);
    jack_client_close(client);
    return 0;
}
