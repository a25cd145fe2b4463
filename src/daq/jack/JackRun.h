#pragma once
// The run of an input task on the JACK driver: the worker that keeps the output ring ahead
// of the server, takes the input (and reference) rings, removes the loop's latency, brings
// the samples to the task's rate, fills the input buffers and raises the events of both
// requests.
//
// Threading contract:
// - A JackRun is created, stopped and destroyed on the owner's thread (by its JackRequest).
//   The constructor fills the output ring and arms the client's slot; from then the process
//   callback plays and records. The one worker thread raises every event through the
//   requests' sinks and never calls a handler.
// - Input buffers (BufferSet) are shared by the worker, which fills them, and the owner,
//   which reads them with method 160; their mutex guards them. The output's samples are a
//   copy made when the output request was executed (OutputPlan).
// - RequestStop (or the destructor) requests a stop on the worker's std::jthread; the worker
//   wakes at least every 20 ms (or once per process cycle), ends the run with task done and
//   hands the slot back to the callback (JackClient::WaitIdle) before it returns.
//
// Timing: the run's sample n of the input sees output sample n - 1, as on the simulated
// board. The loop's latency L (server frames) is taken out before the rate conversion:
// input frame L - D + D m is the input's sample m at a divisor D. L comes from the
// reference, measured at the start of every run (LoopDelay.h), or else from the ports.
// With the reference, the response is also divided by it at the stimulus's frequency
// (ReferenceDivision.h).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "daq/Driver.h"
#include "daq/OutputPlan.h"
#include "daq/RequestBuffers.h"
#include "daq/jack/JackClient.h"
#include "daq/jack/ReferenceDivision.h"
#include "daq/jack/SampleRing.h"
#include "daq/jack/StreamResampler.h"

namespace stimresp::daq::jack {

struct JackRunConfig {
    int16_t device = 0;
    int32_t bufferCount = 0;
    int32_t samplesPerBuffer = 0;
    bool oneShot = true;
    int32_t divisor = 1;  // the task's rate is the server's over this
    uint32_t serverRate = 48000;
    uint32_t period = 256;
    double voltsOut = 1.0;
    double voltsIn = 1.0;
    bool reference = false;
    LoopLatency latency;
    uint64_t tag = 0;
};

// How the latency of a run was found, for the driver's note.
struct LatencyNote {
    int16_t device = 0;
    uint32_t frames = 0;
    bool measured = false;  // from the reference; otherwise from the ports
    std::string text;
};

class JackRun {
public:
    JackRun(JackClient& client, JackRunConfig config, std::shared_ptr<BufferSet> buffers,
            std::shared_ptr<EventSink> events, std::shared_ptr<OutputPlan> output);
    ~JackRun();
    JackRun(const JackRun&) = delete;
    JackRun& operator=(const JackRun&) = delete;

    bool IsRunning() const {
        return m_active.load() && !m_thread.get_stop_token().stop_requested();
    }
    bool IsFinished() const { return !m_active.load(); }
    void RequestStop();

private:
    void Work(std::stop_token stop);
    float NextOutputVolts();
    void PollOutputStop();
    void FinishOutput(bool inputEnded);
    void TopUpOutput();
    // Takes what the rings hold; true once a one-shot run has filled its buffers.
    bool DrainInput();
    void DecideLatency();
    // Takes server-rate response samples: divided by the reference (Feed), then the silence
    // before the run dropped, the rate brought down and the buffers filled (FeedDivided).
    bool Feed(const float* raw, size_t count);
    bool FeedDivided(const float* raw, size_t count);
    bool Deliver(const float* samples, size_t count);
    // Fills the buffers from the queue as far as the consumer has read them; true once a
    // one-shot run has filled all of them.
    bool FillBuffers();
    void LoseData(const std::string& why);

    JackClient& m_client;
    JackRunConfig m_config;
    std::shared_ptr<BufferSet> m_buffers;
    std::shared_ptr<EventSink> m_events;
    std::shared_ptr<OutputPlan> m_output;

    SampleRing m_outRing;
    SampleRing m_inRing;
    SampleRing m_refRing;
    std::unique_ptr<StreamResampler> m_up;
    std::unique_ptr<StreamResampler> m_down;
    size_t m_outTarget = 0;

    // Worker-only state (the constructor uses it before the worker starts).
    std::vector<float> m_outPending;  // server-rate samples not yet in the ring
    size_t m_outPendingStart = 0;
    std::vector<float> m_lowChunk;
    std::vector<float> m_played;  // the first server-rate samples played, for the delay
    size_t m_probeLength = 0;
    // Silence played before the run's first sample, long enough for the previous run's
    // stimulus to have come back through the loop and its circuit to have come to rest.
    size_t m_preamble = 0;
    bool m_preamblePlayed = false;
    bool m_outputPlaying = false;
    bool m_outputEnded = false;
    int32_t m_outBuffer = 0;
    int32_t m_outPosition = 0;
    float m_hold = 0.0F;

    std::optional<uint32_t> m_latency;
    // With a reference that carries the stimulus back: the response divided by it (the
    // interface's own gain and phase taken out), applied at the server's rate.
    std::optional<ResponseDivider> m_divider;
    std::vector<float> m_divided;
    std::vector<float> m_pendingIn;
    std::vector<float> m_pendingRef;
    int64_t m_skip = 0;  // raw input frames still to drop before the first sample
    std::vector<float> m_rawIn;
    std::vector<float> m_rawRef;
    std::vector<float> m_low;
    // Input samples at the task's rate, volts, not yet in a buffer. A buffer is filled when
    // the consumer has read what it held before, or when the queue holds more than
    // m_backlogLimit samples (then the consumer is too slow: data lost).
    std::vector<float> m_queue;
    size_t m_queueHead = 0;
    size_t m_backlogLimit = 0;
    uint64_t m_filled = 0;
    bool m_dataLost = false;

    std::atomic<bool> m_active{true};
    std::jthread m_thread;  // last: started once everything above is ready
};

// The latency note of the runs, printed on the standard error stream when it changes.
void AnnounceLatency(const LatencyNote& note);

}  // namespace stimresp::daq::jack
