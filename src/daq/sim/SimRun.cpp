#include "daq/sim/SimRun.h"

#include <algorithm>
#include <utility>

#include "daq/sim/SimDriver.h"

namespace stimresp::daq::sim {
namespace {

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
// Adding and subtracting 1.5 * 2^52 rounds a double of magnitude below 2^51 to the nearest
// integer, halves to even, in the default rounding mode.
constexpr double kRoundMagic = 6755399441055744.0;
constexpr double kQuantisationSteps = 65536.0;  // 16-bit input
constexpr double kTicSeconds = 1.0 / kTimeBaseHz;
constexpr int64_t kTicNanoseconds = 100;
static_assert(kTicNanoseconds * kTimeBaseHz == 1e9);

inline uint64_t SplitMix64(uint64_t& state) {
    uint64_t z = (state += kGolden);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

uint64_t NoiseSeedOf(uint64_t settingsSeed, uint64_t runNumber, int16_t device) {
    uint64_t state = settingsSeed ^ (runNumber * kGolden) ^ static_cast<uint64_t>(device);
    return SplitMix64(state);
}

SimRun::SimRun(RunConfig config, std::shared_ptr<BufferSet> buffers,
               std::shared_ptr<EventSink> events, std::shared_ptr<OutputPlan> output)
    : m_config(std::move(config)),
      m_buffers(std::move(buffers)),
      m_events(std::move(events)),
      m_output(std::move(output)),
      m_circuit(m_config.circuit, m_config.periodTics * kTicSeconds),
      m_noiseState(m_config.noiseSeed),
      m_noiseScale(m_config.settings.noisePeakVolts / 4294967296.0),
      m_lsb(2.0 * m_config.inputRangeVolts / kQuantisationSteps),
      m_inverseLsb(kQuantisationSteps / (2.0 * m_config.inputRangeVolts)),
      m_outputPlaying(m_output != nullptr) {
    if (!m_config.clock) {
        m_config.clock = SteadyClock();
    }
    m_thread = std::jthread([this](std::stop_token stop) { Work(std::move(stop)); });
}

SimRun::~SimRun() {
    RequestStop();
    m_thread.join();
}

void SimRun::RequestStop() {
    // Wakes the worker wherever it waits: on the consumer or on the clock.
    m_thread.request_stop();
}

void SimRun::Acknowledge(uint64_t tag) {
    if (tag != m_config.tag) {
        return;
    }
    std::lock_guard lock(m_waitMutex);
    ++m_acknowledged;
    m_acknowledgedChanged.notify_all();
}

bool SimRun::WaitForConsumer(uint64_t filled, std::stop_token stop) {
    std::unique_lock lock(m_waitMutex);
    return m_acknowledgedChanged.wait(lock, stop, [&] { return m_acknowledged >= filled; });
}

void SimRun::Work(std::stop_token stop) {
    RealTimeClock& clock = *m_config.clock;
    const RealTimeClock::TimePoint start = clock.Now();
    const uint64_t tag = m_config.tag;
    const int32_t count = m_config.bufferCount;
    const int32_t size = m_config.samplesPerBuffer;
    const SimSettings& settings = m_config.settings;
    const RealTimeClock::Duration bufferTime(static_cast<int64_t>(size) * m_config.periodTics *
                                             kTicNanoseconds);

    m_events->Raise(SrEvent::TaskStarted, 0, tag);
    if (m_output) {
        m_output->events->Raise(SrEvent::TaskStarted, 0, m_output->tag);
    }

    bool dataLostRaised = false;
    bool criticalError = false;
    uint64_t filled = 0;
    while (!stop.stop_requested()) {
        const int32_t buffer = static_cast<int32_t>(filled % static_cast<uint64_t>(count));
        PollOutputStop();
        bool overrun = false;
        {
            std::lock_guard lock(m_buffers->mutex);
            overrun = m_buffers->unread[static_cast<size_t>(buffer)] != 0;
            Fill(m_buffers->samples.data() + static_cast<size_t>(buffer) * size, size);
            m_buffers->unread[static_cast<size_t>(buffer)] = 1;
        }
        if (overrun && !dataLostRaised) {
            dataLostRaised = true;
            m_events->Raise(SrEvent::DataLost, 0, tag);
        }
        ++filled;
        // On the real-time clock the buffer is complete once its last sample is due.
        if (settings.clock == SimClock::RealTime &&
            !clock.WaitUntil(start + bufferTime * filled, stop)) {
            break;
        }
        m_events->Raise(SrEvent::BufferFilled, static_cast<int16_t>(buffer), tag);
        if (m_outputEnded) {
            FinishOutput(false);
        }
        if (settings.dataLostAfterBuffers != 0 &&
            filled == static_cast<uint64_t>(settings.dataLostAfterBuffers)) {
            if (settings.dataLostOn == SrSubsystem::AnalogOutput && m_output) {
                m_output->events->Raise(SrEvent::DataLost, 0, m_output->tag);
            } else if (settings.dataLostOn != SrSubsystem::AnalogOutput) {
                dataLostRaised = true;
                m_events->Raise(SrEvent::DataLost, 0, tag);
            }
        }
        if (settings.criticalErrorAfterBuffers != 0 &&
            filled == static_cast<uint64_t>(settings.criticalErrorAfterBuffers)) {
            criticalError = true;  // raised below, once nothing runs any more
            break;
        }
        if (m_config.oneShot && filled == static_cast<uint64_t>(count)) {
            break;
        }
        if (settings.clock == SimClock::Virtual && !WaitForConsumer(filled, stop)) {
            break;
        }
    }
    // Not running any more before the last event is raised, so that a stop request made
    // from its handler finds nothing to stop. A critical error ends the task without task
    // done.
    m_active = false;
    FinishOutput(true);
    m_events->Raise(criticalError ? SrEvent::CriticalError : SrEvent::TaskDone, 0, tag);
}

void SimRun::Fill(float* destination, int32_t count) {
    const double lsb = m_lsb;
    const double inverseLsb = m_inverseLsb;
    const double noiseScale = m_noiseScale;
    uint64_t noiseState = m_noiseState;
    double latched = m_latched;
    // One sample period: the output converter holds the sample latched on this period's edge
    // (the one loaded a period earlier), the circuit runs over the period and the input
    // converts in its middle; then the loaded sample waits for the next edge.
    auto sample = [&](double loaded) {
        const double y = m_circuit.Step(latched);
        latched = loaded;
        const uint64_t r = SplitMix64(noiseState);
        // Sum of two uniform numbers: triangular noise within +-noisePeakVolts.
        const double noise =
            (static_cast<double>((r >> 32) + (r & 0xFFFFFFFFULL)) - 4294967295.0) * noiseScale;
        double steps = (y + noise) * inverseLsb;
        steps = std::clamp(steps, -32768.0, 32767.0);
        steps = (steps + kRoundMagic) - kRoundMagic;
        return static_cast<float>(steps * lsb);
    };

    int32_t done = 0;
    while (done < count) {
        int32_t segment = count - done;
        float* out = destination + done;
        if (m_outputPlaying) {
            segment = std::min(segment, m_output->size - m_outPosition);
            const float* source = m_output->samples.data() +
                                  static_cast<size_t>(m_outBuffer) * m_output->size + m_outPosition;
            for (int32_t k = 0; k < segment; ++k) {
                out[k] = sample(source[k]);
            }
            m_hold = source[segment - 1];
            m_outPosition += segment;
            if (m_outPosition == m_output->size) {
                m_outPosition = 0;
                if (++m_outBuffer == m_output->count) {
                    m_outBuffer = 0;
                    if (m_output->oneShot) {
                        m_outputPlaying = false;
                        m_outputEnded = true;
                    }
                }
            }
        } else {
            const double held = m_hold;
            for (int32_t k = 0; k < segment; ++k) {
                out[k] = sample(held);
            }
        }
        done += segment;
    }
    m_noiseState = noiseState;
    m_latched = latched;
    m_circuit.FlushTinyState();
}

void SimRun::PollOutputStop() {
    if (!m_output || !m_outputPlaying || !m_output->stopRequested.load()) {
        return;
    }
    // The output stops where it is and holds its last value.
    m_outputPlaying = false;
    std::lock_guard lock(m_output->mutex);
    if (m_output->state == OutputPlan::State::Running) {
        m_output->state = OutputPlan::State::Done;
        m_output->events->Raise(SrEvent::TaskDone, 0, m_output->tag);
    }
}

void SimRun::FinishOutput(bool inputEnded) {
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

}  // namespace stimresp::daq::sim
