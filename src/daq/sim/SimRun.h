#pragma once
// The run of an input task on the simulated board: the worker that fills the input buffers,
// plays the armed output through the test circuit and raises the events of both requests.
//
// Threading contract:
// - A SimRun is created, stopped, acknowledged and destroyed on the owner's thread (by its
//   SimRequest). It owns one worker thread, which raises the events through the requests'
//   sinks and never calls a handler.
// - Input buffers (BufferSet) are shared by the worker, which fills them, and the owner, which
//   reads them with method 160; their mutex guards them. The output's samples are copied when
//   the output request is executed (OutputPlan), so the worker reads only its own copy.
// - A stop request (RequestStop, or the destructor) is made on the worker's std::jthread; the
//   worker checks its stop token between buffers and while it waits (on the consumer or on
//   the clock), and ends the run with task done.
// - Real-time clock: the worker fills a buffer, then waits on the RealTimeClock of its
//   configuration until the buffer's last sample is due, counted from the start of the run.
// - Virtual clock: the worker fills the next buffer only after the buffer-filled event of the
//   previous one has been handled on the owner's thread (Acknowledge). So the data, the events
//   and their number do not depend on thread timing.
//
// Signal path (README.md, "Timing model"): each input sample sees, through the test circuit,
// the output sample loaded one period before it (the output's one-sample latency), plus the
// seeded noise, clipped to the input range and quantised to 16 bits.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "daq/Driver.h"
#include "daq/OutputPlan.h"
#include "daq/RequestBuffers.h"
#include "daq/sim/RealTimeClock.h"
#include "daq/sim/SimSettings.h"
#include "daq/sim/TestCircuit.h"

namespace stimresp::daq::sim {

struct RunConfig {
    int32_t bufferCount = 0;
    int32_t samplesPerBuffer = 0;
    bool oneShot = true;
    int32_t periodTics = 0;
    double inputRangeVolts = 5.0;
    CircuitKind circuit = CircuitKind::Wire;
    uint64_t noiseSeed = 0;
    uint64_t tag = 0;
    SimSettings settings;
    std::shared_ptr<RealTimeClock> clock;  // paces a run on SimClock::RealTime
};

// The noise seed of a run: follows from the settings' seed, the run's number on the driver
// instance and the device, so the same sequence of runs gives the same samples.
uint64_t NoiseSeedOf(uint64_t settingsSeed, uint64_t runNumber, int16_t device);

class SimRun {
public:
    // Starts the worker. output is the armed output of the same device, or nullptr.
    SimRun(RunConfig config, std::shared_ptr<BufferSet> buffers, std::shared_ptr<EventSink> events,
           std::shared_ptr<OutputPlan> output);
    // Stops the run and waits for the worker.
    ~SimRun();
    SimRun(const SimRun&) = delete;
    SimRun& operator=(const SimRun&) = delete;

    // True from the start until the worker has finished or a stop was accepted.
    bool IsRunning() const {
        return m_active.load() && !m_thread.get_stop_token().stop_requested();
    }
    bool IsFinished() const { return !m_active.load(); }
    void RequestStop();
    // A buffer-filled event of this run was handled (owner's thread).
    void Acknowledge(uint64_t tag);

private:
    void Work(std::stop_token stop);
    void Fill(float* destination, int32_t count);
    void PollOutputStop();
    void FinishOutput(bool inputEnded);
    bool WaitForConsumer(uint64_t filled, std::stop_token stop);

    RunConfig m_config;
    std::shared_ptr<BufferSet> m_buffers;
    std::shared_ptr<EventSink> m_events;
    std::shared_ptr<OutputPlan> m_output;

    // Worker-only state.
    TestCircuit m_circuit;
    uint64_t m_noiseState = 0;
    double m_noiseScale = 0.0;
    double m_lsb = 0.0;
    double m_inverseLsb = 0.0;
    double m_hold = 0.0;     // the value loaded when no output sample is played
    double m_latched = 0.0;  // the output converter's value in the coming sample period
    bool m_outputPlaying = false;
    bool m_outputEnded = false;  // one-shot output played to its end
    int32_t m_outBuffer = 0;
    int32_t m_outPosition = 0;

    std::atomic<bool> m_active{true};
    std::mutex m_waitMutex;
    std::condition_variable_any m_acknowledgedChanged;
    uint64_t m_acknowledged = 0;  // guarded by m_waitMutex
    std::jthread m_thread;        // last: started once everything above is ready
};

}  // namespace stimresp::daq::sim
