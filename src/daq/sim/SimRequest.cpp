#include "daq/sim/SimRequest.h"

#include <algorithm>
#include <cmath>

#include "daq/ResultCodes.h"
#include "daq/TaskChecks.h"

namespace stimresp::daq::sim {
namespace {

int16_t Code(SrResult result) {
    return ToInt16(result);
}

}  // namespace

SimRequest::SimRequest(std::shared_ptr<SimDriver> driver, std::shared_ptr<EventSink> events)
    : m_driver(std::move(driver)), m_events(std::move(events)) {}

SimRequest::~SimRequest() {
    m_run.reset();
    EndOutput();
}

int16_t SimRequest::Execute(const RequestSettings& settings) {
    switch (settings.operation) {
        case ToInt16(SrOperation::Initialize):
            return Initialize(settings);
        case ToInt16(SrOperation::StartTask):
            return Start(settings);
        case ToInt16(SrOperation::Stop):
            return Stop();
        default:
            return Code(SrResult::BadOperation);
    }
}

bool SimRequest::IsBusy() const {
    if (m_run && m_run->IsRunning()) {
        return true;
    }
    if (m_output) {
        std::lock_guard lock(m_output->mutex);
        return m_output->state != OutputPlan::State::Done;
    }
    return false;
}

int16_t SimRequest::Initialize(const RequestSettings& settings) {
    if (IsBusy()) {
        return Code(SrResult::AlreadyRunning);
    }
    const bool injectedFailure = m_driver->CountInitializationFails();
    m_initializedDevice.reset();
    if (settings.subsystem != ToInt16(SrSubsystem::Initialize)) {
        return Code(SrResult::BadSubsystem);
    }
    if (!SimDriver::IsInstalled(settings.deviceNumber)) {
        return Code(SrResult::NotInstalled);
    }
    if (injectedFailure) {
        return Code(SrResult::InitializationFailed);
    }
    m_initializedDevice = settings.deviceNumber;
    return Code(SrResult::Success);
}

int16_t SimRequest::CheckTask(const RequestSettings& s) const {
    TaskRules rules;
    rules.installed = SimDriver::IsInstalled(s.deviceNumber);
    rules.initialized = m_initializedDevice == s.deviceNumber;
    rules.hasCapability = [this, &s](LddProperty id) {
        return m_driver->DescribeDevice(s.deviceNumber, id) != kAbsent;
    };
    rules.clockOk = [](const RequestSettings& t, bool input) {
        return input ? t.clockChannel == kDefaultClockChannel && t.period >= kMinimumPeriodTics
                     : t.clockChannel == kAiClockChannel;
    };
    rules.channelOk = [](const RequestSettings& t) {
        return t.channelSetup == 1 && t.firstChannel == t.lastChannel && t.firstChannel >= 0 &&
               t.firstChannel < kChannelCount;
    };
    rules.gainOk = [](const RequestSettings& t) { return InputRangeVolts(t.gainCode).has_value(); };
    rules.maxBufferCount = kMaxBufferCount;
    rules.maxSamplesPerBuffer = kMaxSamplesPerBuffer;
    return daq::CheckTask(s, rules);
}

int16_t SimRequest::Start(const RequestSettings& s) {
    if (IsBusy()) {
        return Code(SrResult::AlreadyRunning);
    }
    if (const int16_t check = CheckTask(s); check != Code(SrResult::Success)) {
        return check;
    }
    const int32_t count = s.bufferCount;
    const auto size = static_cast<int32_t>(s.samplesPerBuffer);
    const bool oneShot = s.stopEvent == ToInt16(SrStopEvent::OneShot);
    const uint64_t runNumber = m_driver->NextRunNumber();

    if (s.subsystem == ToInt16(SrSubsystem::AnalogOutput)) {
        auto plan = std::make_shared<OutputPlan>();
        {
            std::lock_guard lock(m_buffers->mutex);
            m_buffers->Reshape(count, size, true);
            plan->samples = m_buffers->samples;
        }
        for (float& v : plan->samples) {
            v = std::isnan(v) ? 0.0F
                              : std::clamp(v, static_cast<float>(-kOutputRangeVolts),
                                           static_cast<float>(kOutputRangeVolts));
        }
        plan->count = count;
        plan->size = size;
        plan->oneShot = oneShot;
        plan->events = m_events;
        plan->tag = runNumber;
        plan->device = s.deviceNumber;
        m_output = plan;
        m_driver->ArmOutput(s.deviceNumber, std::move(plan));
        return Code(SrResult::Success);
    }

    m_run.reset();
    {
        std::lock_guard lock(m_buffers->mutex);
        m_buffers->Reshape(count, size, false);
    }
    std::shared_ptr<OutputPlan> output = m_driver->TakeArmedOutput(s.deviceNumber);
    if (output) {
        std::lock_guard lock(output->mutex);
        if (output->state == OutputPlan::State::Armed) {
            output->state = OutputPlan::State::Running;
        } else {
            output.reset();
        }
    }
    RunConfig config;
    config.bufferCount = count;
    config.samplesPerBuffer = size;
    config.oneShot = oneShot;
    config.periodTics = s.period;
    config.inputRangeVolts = *InputRangeVolts(s.gainCode);
    config.circuit = *CircuitForDevice(s.deviceNumber);
    config.settings = m_driver->Settings();
    config.noiseSeed = NoiseSeedOf(config.settings.seed, runNumber, s.deviceNumber);
    config.clock = m_driver->RealTimeClockOfRuns();
    config.tag = runNumber;
    m_run = std::make_unique<SimRun>(config, m_buffers, m_events, std::move(output));
    return Code(SrResult::Success);
}

int16_t SimRequest::Stop() {
    if (const std::optional<int16_t> failure = m_driver->TakeStopFailure()) {
        return *failure;
    }
    if (m_run && m_run->IsRunning()) {
        m_run->RequestStop();
        return Code(SrResult::Success);
    }
    if (m_output) {
        return StopOutputPlan(*m_output, Disarm());
    }
    return Code(SrResult::NotRunning);
}

DisarmOutput SimRequest::Disarm() const {
    return [driver = m_driver](int16_t device, const OutputPlan* plan) {
        driver->DisarmOutput(device, plan);
    };
}

void SimRequest::EndOutput() {
    if (m_output) {
        EndOutputPlan(*m_output, Disarm());
    }
}

int32_t SimRequest::TransferBuffer(const RequestSettings& settings, int16_t bufferIndex,
                                   int32_t firstSample, int32_t& count, std::span<float> samples,
                                   int32_t conversion, float /*scale*/, float /*offset*/) {
    const bool running = m_run && !m_run->IsFinished();
    return TransferBufferSamples(*m_buffers, settings, running, kMaxBufferCount,
                                 kMaxSamplesPerBuffer, bufferIndex, firstSample, count, samples,
                                 conversion);
}

void SimRequest::PropertyWritten(SrProperty id, const RequestSettings& settings) {
    // Giving up the buffers frees them, unless a worker (even one that is stopping) may
    // still write into them.
    if (id == SrProperty::BufferCount && settings.bufferCount == 0 && !IsBusy() &&
        !(m_run && !m_run->IsFinished())) {
        std::lock_guard lock(m_buffers->mutex);
        m_buffers->Reshape(0, 0, false);
    }
}

void SimRequest::EventDelivered(SrEvent event, int16_t /*bufferIndex*/, uint64_t tag) {
    if (event == SrEvent::BufferFilled && m_run) {
        m_run->Acknowledge(tag);
    }
}

}  // namespace stimresp::daq::sim
