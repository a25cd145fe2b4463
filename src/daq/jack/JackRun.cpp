#include "daq/jack/JackRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <span>

#include "daq/jack/LoopDelay.h"

namespace stimresp::daq::jack {
namespace {

// The rings hold about 2.7 s at 48 kHz: the worker may stall that long before data is lost.
constexpr size_t kRingSamples = size_t{1} << 17;
// Stimulus samples (server rate) compared with the reference to find the loop's delay, and
// the delays searched beyond twice what the ports report (43 ms at 48 kHz: the converters'
// latency that the server is not told of is a few milliseconds). The start of every run
// waits for them, so they are kept short.
constexpr size_t kProbeSamples = 4096;
constexpr uint32_t kExtraDelaySearch = 2048;
// A server that has not called the driver for this long while a run lasts has stopped.
constexpr auto kWatchdog = std::chrono::seconds(3);
constexpr size_t kLowChunk = 512;

std::mutex g_noteMutex;
std::string g_lastNote;
// The latest latency a run found, for the next run's silence before it.
std::atomic<uint32_t> g_lastLatency{0};

}  // namespace

void AnnounceLatency(const LatencyNote& note) {
    std::lock_guard lock(g_noteMutex);
    if (note.text != g_lastNote) {
        g_lastNote = note.text;
        std::cerr << note.text << '\n';
    }
}

JackRun::JackRun(JackClient& client, JackRunConfig config, std::shared_ptr<BufferSet> buffers,
                 std::shared_ptr<EventSink> events, std::shared_ptr<OutputPlan> output)
    : m_client(client),
      m_config(config),
      m_buffers(std::move(buffers)),
      m_events(std::move(events)),
      m_output(std::move(output)),
      m_outRing(std::max<size_t>(kRingSamples, 16 * size_t{config.period})),
      m_inRing(std::max<size_t>(kRingSamples, 16 * size_t{config.period})),
      m_refRing(config.reference ? std::max<size_t>(kRingSamples, 16 * size_t{config.period}) : 1),
      m_outputPlaying(m_output != nullptr) {
    const double low = static_cast<double>(config.serverRate) / config.divisor;
    if (config.divisor > 1) {
        m_up = std::make_unique<StreamResampler>(low, config.serverRate);
        m_down = std::make_unique<StreamResampler>(config.serverRate, low);
    }
    // A second of the task's samples beyond the start's backlog (the delay search), and never
    // less than two buffers.
    const auto lowRate = static_cast<size_t>(low);
    const size_t startBacklog =
        (kProbeSamples + 2 * size_t{config.latency.Total()} + kExtraDelaySearch) /
        static_cast<size_t>(config.divisor);
    m_backlogLimit = std::max(lowRate + startBacklog, 2 * size_t(config.samplesPerBuffer));
    // A second ahead (at most half the ring): the worker is an ordinary thread, and on a
    // loaded machine it may wait that long for a processor.
    m_outTarget = std::min(m_outRing.Capacity() / 2,
                           std::max<size_t>(8 * size_t{config.period}, config.serverRate));
    m_probeLength = config.reference ? kProbeSamples : 0;
    m_preamble = std::max(g_lastLatency.load(), config.latency.Total()) + 2 * size_t{config.period};
    m_played.reserve(m_probeLength);
    if (!config.reference) {
        DecideLatency();
    }
    TopUpOutput();

    RunSlot& slot = m_client.Slot();
    while (slot.wake.try_acquire()) {
    }
    slot.device = config.device;
    slot.output = &m_outRing;
    slot.input = &m_inRing;
    slot.reference = config.reference ? &m_refRing : nullptr;
    slot.underrun.store(false);
    slot.overflow.store(false);
    slot.frameJump.store(false);
    slot.stalled.store(false);
    m_client.ResetCycleTimes();
    slot.state.store(RunSlot::Armed, std::memory_order_release);
    m_thread = std::jthread([this](std::stop_token stop) { Work(std::move(stop)); });
}

JackRun::~JackRun() {
    RequestStop();
    m_thread.join();
}

void JackRun::RequestStop() {
    m_thread.request_stop();
}

float JackRun::NextOutputVolts() {
    if (!m_outputPlaying) {
        return m_hold;
    }
    const float v =
        m_output->samples[static_cast<size_t>(m_outBuffer) * m_output->size + m_outPosition];
    m_hold = v;
    if (++m_outPosition == m_output->size) {
        m_outPosition = 0;
        if (++m_outBuffer == m_output->count) {
            m_outBuffer = 0;
            // A one-shot output's task is done once its buffers are played, but the
            // interface goes on playing them until the input has its last sample: the
            // resampler looks ahead, and the run's last samples would otherwise see the
            // output stop.
            m_outputEnded = m_output->oneShot;
        }
    }
    return v;
}

void JackRun::TopUpOutput() {
    const double scale = 1.0 / m_config.voltsOut;
    auto fill = [&]() { return m_outRing.Capacity() - m_outRing.WriteSpace(); };
    while (true) {
        if (m_outPendingStart < m_outPending.size()) {
            const size_t room = m_outRing.WriteSpace();
            const size_t n = std::min(room, m_outPending.size() - m_outPendingStart);
            if (n == 0) {
                return;
            }
            m_outRing.Write(m_outPending.data() + m_outPendingStart, n);
            m_outPendingStart += n;
            continue;
        }
        if (fill() >= m_outTarget) {
            return;
        }
        m_outPending.clear();
        m_outPendingStart = 0;
        if (!m_preamblePlayed) {
            m_preamblePlayed = true;
            m_outPending.assign(m_preamble, 0.0F);
            continue;
        }
        const size_t chunk =
            m_config.divisor > 1 ? kLowChunk : std::max<size_t>(kLowChunk, m_config.period);
        m_lowChunk.resize(chunk);
        for (float& v : m_lowChunk) {
            const float volts = NextOutputVolts();
            double s = std::isnan(volts) ? 0.0 : volts * scale;
            s = std::clamp(s, -1.0, 1.0);
            v = static_cast<float>(s);
        }
        if (m_up) {
            m_up->Process(m_lowChunk.data(), m_lowChunk.size(), m_outPending);
        } else {
            m_outPending.assign(m_lowChunk.begin(), m_lowChunk.end());
        }
        for (size_t i = 0; i < m_outPending.size() && m_played.size() < m_probeLength; ++i) {
            m_played.push_back(m_outPending[i]);
        }
    }
}

void JackRun::DecideLatency() {
    LatencyNote note;
    note.device = m_config.device;
    const LoopLatency ports = m_config.latency;
    const std::string reported = "the ports report " + std::to_string(ports.reported) +
                                 (ports.feedback != 0 ? " + " + std::to_string(ports.feedback) +
                                                            " for the loop through another client"
                                                      : std::string());
    std::optional<uint32_t> measured;
    LoopDelayFit fit;
    if (m_config.reference && m_played.size() == m_probeLength &&
        m_pendingRef.size() >= m_preamble) {
        const uint32_t maxDelay = 2 * ports.Total() + kExtraDelaySearch;
        fit = FitLoopDelay(m_played, std::span<const float>(m_pendingRef).subspan(m_preamble),
                           ports.Minimum(), maxDelay);
        if (fit.outcome == LoopDelayFit::Outcome::Found) {
            measured = fit.delay;
        }
    }
    const std::string device = "jack: device " + std::to_string(m_config.device) + ": latency ";
    if (measured) {
        m_latency = *measured;
        note.measured = true;
        note.text = device + std::to_string(*measured) + " samples, measured from the reference (" +
                    reported + ")";
        const std::optional<ResponseDivision> division = DivisionFromReference(
            m_played,
            std::span<const float>(m_pendingRef).subspan(m_preamble + *measured, m_played.size()));
        if (division) {
            m_divider.emplace(*division);
            note.text += "; the response is divided by the reference";
        } else {
            note.text +=
                "; the stimulus is not one sine, so the response is not divided by the reference";
        }
    } else {
        m_latency = ports.Total();
        note.text = device + std::to_string(*m_latency) + " samples, " + reported +
                    (m_config.reference
                         ? "; the reference did not carry the stimulus back, so it was not used"
                         : "; no reference is set");
    }
    if (fit.outcome == LoopDelayFit::Outcome::Disturbed) {
        // The stimulus came back, but broken: whatever the response holds is no better.
        const auto percent = static_cast<int>(std::lround(100.0 * fit.unexplained));
        LoseData(
            "the reference did not carry the stimulus back as one copy at the start of the "
            "run (at the best delay, " +
            std::to_string(fit.delay) + " samples, " + std::to_string(percent) +
            " % of it is unexplained: a gap, or a period skipped or repeated in the loop), "
            "so its "
            "latency cannot be measured");
    } else {
        note.frames = *m_latency;
        AnnounceLatency(note);
        g_lastLatency.store(*m_latency);
    }
    // Input sample m sees output sample m - 1: input frame L - D + D m holds sample m,
    // counted from the end of the silence before the run.
    m_skip = static_cast<int64_t>(m_preamble) + static_cast<int64_t>(*m_latency) - m_config.divisor;
}

bool JackRun::Feed(const float* raw, size_t count) {
    if (m_divider && count > 0) {
        m_divided.assign(raw, raw + count);
        m_divider->Apply(m_divided);
        return FeedDivided(m_divided.data(), count);
    }
    return FeedDivided(raw, count);
}

bool JackRun::FeedDivided(const float* raw, size_t count) {
    static const std::vector<float> kZeros(4096, 0.0F);
    while (m_skip < 0) {
        const auto n = static_cast<size_t>(std::min<int64_t>(-m_skip, 4096));
        m_skip += static_cast<int64_t>(n);
        if (FeedDivided(kZeros.data(), n)) {
            return true;
        }
    }
    if (m_skip > 0) {
        const auto n = static_cast<size_t>(std::min<int64_t>(m_skip, static_cast<int64_t>(count)));
        m_skip -= static_cast<int64_t>(n);
        raw += n;
        count -= n;
    }
    if (count == 0) {
        return false;
    }
    if (m_down) {
        m_low.clear();
        m_down->Process(raw, count, m_low);
        return Deliver(m_low.data(), m_low.size());
    }
    return Deliver(raw, count);
}

bool JackRun::Deliver(const float* samples, size_t count) {
    const double scale = m_config.voltsIn;
    for (size_t i = 0; i < count; ++i) {
        m_queue.push_back(static_cast<float>(samples[i] * scale));
    }
    return FillBuffers();
}

bool JackRun::FillBuffers() {
    const auto size = static_cast<size_t>(m_config.samplesPerBuffer);
    while (m_queue.size() - m_queueHead >= size) {
        const auto buffer =
            static_cast<int32_t>(m_filled % static_cast<uint64_t>(m_config.bufferCount));
        bool overrun = false;
        {
            std::lock_guard lock(m_buffers->mutex);
            if (m_buffers->count != m_config.bufferCount ||
                m_buffers->size != m_config.samplesPerBuffer) {
                return false;  // given up by the request; the run is being stopped
            }
            overrun = m_buffers->unread[static_cast<size_t>(buffer)] != 0;
            if (overrun && m_queue.size() - m_queueHead <= m_backlogLimit) {
                return false;  // the consumer has not read it yet: wait for it
            }
            std::copy_n(m_queue.begin() + static_cast<std::ptrdiff_t>(m_queueHead), size,
                        m_buffers->samples.begin() +
                            static_cast<std::ptrdiff_t>(buffer) * m_config.samplesPerBuffer);
            m_buffers->unread[static_cast<size_t>(buffer)] = 1;
        }
        m_queueHead += size;
        if (m_queueHead >= 65536) {
            m_queue.erase(m_queue.begin(),
                          m_queue.begin() + static_cast<std::ptrdiff_t>(m_queueHead));
            m_queueHead = 0;
        }
        if (overrun) {
            LoseData("buffer " + std::to_string(buffer) +
                     " was due to be filled again before it had been read");
        }
        ++m_filled;
        m_events->Raise(SrEvent::BufferFilled, static_cast<int16_t>(buffer), m_config.tag);
        if (m_outputEnded) {
            FinishOutput(false);
        }
        if (m_config.oneShot && m_filled == static_cast<uint64_t>(m_config.bufferCount)) {
            return true;
        }
    }
    return false;
}

bool JackRun::DrainInput() {
    while (true) {
        size_t available = m_inRing.ReadSpace();
        if (m_config.reference) {
            available = std::min(available, m_refRing.ReadSpace());
        }
        if (available == 0) {
            return false;
        }
        available = std::min<size_t>(available, 16384);
        m_rawIn.resize(available);
        m_inRing.Read(m_rawIn.data(), available);
        if (m_config.reference) {
            m_rawRef.resize(available);
            m_refRing.Read(m_rawRef.data(), available);
        }
        if (!m_latency) {
            m_pendingIn.insert(m_pendingIn.end(), m_rawIn.begin(), m_rawIn.end());
            m_pendingRef.insert(m_pendingRef.end(), m_rawRef.begin(), m_rawRef.end());
            const size_t needed =
                m_preamble + m_probeLength + 2 * m_config.latency.Total() + kExtraDelaySearch;
            if (m_pendingRef.size() < needed || m_played.size() < m_probeLength) {
                continue;
            }
            DecideLatency();
            const std::vector<float> pending = std::move(m_pendingIn);
            m_pendingIn = {};
            m_pendingRef = {};
            if (Feed(pending.data(), pending.size())) {
                return true;
            }
            continue;
        }
        if (Feed(m_rawIn.data(), m_rawIn.size())) {
            return true;
        }
    }
}

void JackRun::LoseData(const std::string& why) {
    if (m_dataLost) {
        return;
    }
    m_dataLost = true;
    std::cerr << "jack: data lost: " << why << '\n';
    m_events->Raise(SrEvent::DataLost, 0, m_config.tag);
}

void JackRun::PollOutputStop() {
    if (!m_output || !m_outputPlaying || !m_output->stopRequested.load()) {
        return;
    }
    m_outputPlaying = false;
    std::lock_guard lock(m_output->mutex);
    if (m_output->state == OutputPlan::State::Running) {
        m_output->state = OutputPlan::State::Done;
        m_output->events->Raise(SrEvent::TaskDone, 0, m_output->tag);
    }
}

void JackRun::FinishOutput(bool inputEnded) {
    if (!m_output) {
        return;
    }
    std::lock_guard lock(m_output->mutex);
    if (m_output->state != OutputPlan::State::Running) {
        return;
    }
    if (m_outputEnded || m_output->stopRequested.load()) {
        m_output->state = OutputPlan::State::Done;
        m_output->events->Raise(SrEvent::TaskDone, 0, m_output->tag);
    } else if (inputEnded) {
        // The output's clock has stopped; the output task ends with its own stop request.
        m_output->state = OutputPlan::State::Halted;
    }
}

void JackRun::Work(std::stop_token stop) {
    const uint64_t tag = m_config.tag;
    m_events->Raise(SrEvent::TaskStarted, 0, tag);
    if (m_output) {
        m_output->events->Raise(SrEvent::TaskStarted, 0, m_output->tag);
    }
    RunSlot& slot = m_client.Slot();
    uint64_t disconnections = m_client.Disconnections();
    uint64_t cycles = m_client.Cycles();
    auto lastProgress = std::chrono::steady_clock::now();
    std::string critical;

    while (!stop.stop_requested()) {
        slot.wake.try_acquire_for(std::chrono::milliseconds(20));
        while (slot.wake.try_acquire()) {
        }
        if (stop.stop_requested()) {
            break;
        }
        if (m_client.ServerGone()) {
            const std::string reason = m_client.ShutdownReason();
            critical = "the JACK server shut down during the run" +
                       (reason.empty() ? std::string() : " (" + reason + ")");
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_client.Cycles() != cycles) {
            cycles = m_client.Cycles();
            lastProgress = now;
        } else if (now - lastProgress > kWatchdog) {
            critical =
                "the JACK server stopped running the driver's client (no process cycle "
                "for 3 s)";
            break;
        }
        // Frames the server skipped (even a loop through other clients only comes back out
        // of step), or a graph that stalled for three periods or more.
        if (slot.frameJump.load()) {
            LoseData("the server skipped frames (an xrun)");
        }
        if (slot.stalled.load()) {
            LoseData("an xrun: the server's cycle stalled for three periods or more");
        }
        // The server's xrun notices are counted but not taken as lost data: a timer-paced
        // server without real-time scheduling sends one whenever it wakes a little late,
        // though every cycle ran. What loses samples shows above: skipped frames, or a
        // cycle held back by a client that overran.
        if (slot.underrun.load()) {
            LoseData("the output ran empty before the server played it");
        }
        if (slot.overflow.load()) {
            LoseData("the input ring was not emptied in time");
        }
        if (m_client.Disconnections() != disconnections) {
            disconnections = m_client.Disconnections();
            if (!m_client.StillConnected(m_config.device)) {
                LoseData("a port of device " + std::to_string(m_config.device) +
                         " was disconnected (" + m_client.DescribeDevice(m_config.device) + ")");
            }
        }
        PollOutputStop();
        TopUpOutput();
        if (DrainInput() || FillBuffers()) {
            break;
        }
    }
    // Not running any more before the last event is raised, so that a stop request made
    // from its handler finds nothing to stop.
    m_active = false;
    if (!m_client.ServerGone()) {
        slot.state.store(RunSlot::Stopping, std::memory_order_release);
        m_client.WaitIdle();
    }
    slot.output = nullptr;
    slot.input = nullptr;
    slot.reference = nullptr;
    FinishOutput(true);
    if (std::getenv("STIMRESP_JACK_STATISTICS") != nullptr) {
        const uint64_t runCycles = slot.cycles.load();
        std::cerr << "jack: run statistics: " << runCycles << " cycles of " << m_config.period
                  << " frames, the process callback took at most " << m_client.WorstCycleUsecs()
                  << " us, on average "
                  << (runCycles != 0 ? static_cast<double>(m_client.RunCycleUsecs()) / runCycles
                                     : 0.0)
                  << " us; " << m_filled << " buffers filled\n";
    }
    if (!critical.empty()) {
        std::cerr << "jack: " << critical << '\n';
        m_events->Raise(SrEvent::CriticalError, 0, tag);
    } else {
        m_events->Raise(SrEvent::TaskDone, 0, tag);
    }
}

}  // namespace stimresp::daq::jack
