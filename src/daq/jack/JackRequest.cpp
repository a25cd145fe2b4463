#include "daq/jack/JackRequest.h"

#include <algorithm>
#include <cmath>

#include "daq/ResultCodes.h"
#include "daq/TaskChecks.h"

namespace stimresp::daq::jack {
namespace {

int16_t Code(SrResult result) {
    return ToInt16(result);
}

}  // namespace

JackRequest::JackRequest(std::shared_ptr<JackDriver> driver, std::shared_ptr<EventSink> events)
    : m_driver(std::move(driver)), m_events(std::move(events)) {
    m_driver->RequestCreated();
}

JackRequest::~JackRequest() {
    m_run.reset();
    EndOutput();
    m_driver->RequestDestroyed();
}

int16_t JackRequest::Execute(const RequestSettings& settings) {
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

bool JackRequest::IsBusy() const {
    if (m_run && m_run->IsRunning()) {
        return true;
    }
    if (m_output) {
        std::lock_guard lock(m_output->mutex);
        return m_output->state != OutputPlan::State::Done;
    }
    return false;
}

int16_t JackRequest::Initialize(const RequestSettings& settings) {
    if (IsBusy()) {
        return Code(SrResult::AlreadyRunning);
    }
    m_initializedDevice.reset();
    if (settings.subsystem != ToInt16(SrSubsystem::Initialize)) {
        return Code(SrResult::BadSubsystem);
    }
    const int16_t result = m_driver->InitializeDevice(settings.deviceNumber);
    if (result == Code(SrResult::Success)) {
        m_initializedDevice = settings.deviceNumber;
    }
    return result;
}

int16_t JackRequest::CheckTask(const RequestSettings& s) const {
    TaskRules rules;
    rules.installed = m_driver->Ports(s.deviceNumber) != nullptr;
    rules.initialized = m_initializedDevice == s.deviceNumber;
    rules.hasCapability = [this, &s](LddProperty id) {
        return m_driver->DescribeDevice(s.deviceNumber, id) != kAbsent;
    };
    rules.clockOk = [](const RequestSettings& t, bool input) {
        return input ? t.clockChannel == kDefaultClockChannel && t.period >= 1 &&
                           t.period <= kMaxDivisor
                     : t.clockChannel == kAiClockChannel;
    };
    rules.channelOk = [](const RequestSettings& t) {
        return t.channelSetup == 1 && t.firstChannel == 0 && t.lastChannel == 0;
    };
    rules.gainOk = [](const RequestSettings& t) { return t.gainCode == kGainCode; };
    rules.maxBufferCount = kMaxBufferCount;
    rules.maxSamplesPerBuffer = kMaxSamplesPerBuffer;
    return daq::CheckTask(s, rules);
}

int16_t JackRequest::Start(const RequestSettings& s) {
    if (IsBusy()) {
        return Code(SrResult::AlreadyRunning);
    }
    if (const int16_t check = CheckTask(s); check != Code(SrResult::Success)) {
        if (check == Code(SrResult::BadClock)) {
            m_driver->ReportRefusedRate();
        }
        return check;
    }
    JackClient* client = m_driver->Client();
    if (client == nullptr || !client->HasDevice(s.deviceNumber)) {
        m_driver->Report(
            "jack: the JACK server has shut down; release the driver and start "
            "again");
        return Code(SrResult::NotInitialized);
    }
    const int32_t count = s.bufferCount;
    const auto size = static_cast<int32_t>(s.samplesPerBuffer);
    const bool oneShot = s.stopEvent == ToInt16(SrStopEvent::OneShot);
    const uint64_t runNumber = m_driver->NextRunNumber();
    const DevicePorts& ports = *m_driver->Ports(s.deviceNumber);

    if (s.subsystem == ToInt16(SrSubsystem::AnalogOutput)) {
        auto plan = std::make_shared<OutputPlan>();
        {
            std::lock_guard lock(m_buffers->mutex);
            m_buffers->Reshape(count, size, true);
            plan->samples = m_buffers->samples;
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

    if (!client->StillConnected(s.deviceNumber)) {
        // Made again where a port was disconnected between runs.
        if (m_driver->InitializeDevice(s.deviceNumber) != Code(SrResult::Success)) {
            return Code(SrResult::NotInitialized);
        }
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
    JackRunConfig config;
    config.device = s.deviceNumber;
    config.bufferCount = count;
    config.samplesPerBuffer = size;
    config.oneShot = oneShot;
    config.divisor = s.period;
    config.serverRate = client->SampleRate();
    config.period = client->PeriodFrames();
    config.voltsOut = ports.voltsOut;
    config.voltsIn = ports.voltsIn;
    config.reference = client->HasReference(s.deviceNumber);
    config.latency = client->Latency(s.deviceNumber);
    config.tag = runNumber;
    m_run = std::make_unique<JackRun>(*client, config, m_buffers, m_events, std::move(output));
    return Code(SrResult::Success);
}

int16_t JackRequest::Stop() {
    if (m_run && m_run->IsRunning()) {
        m_run->RequestStop();
        return Code(SrResult::Success);
    }
    if (m_output) {
        return StopOutputPlan(*m_output, Disarm());
    }
    return Code(SrResult::NotRunning);
}

DisarmOutput JackRequest::Disarm() const {
    return [driver = m_driver](int16_t device, const OutputPlan* plan) {
        driver->DisarmOutput(device, plan);
    };
}

void JackRequest::EndOutput() {
    if (m_output) {
        EndOutputPlan(*m_output, Disarm());
    }
}

int32_t JackRequest::TransferBuffer(const RequestSettings& settings, int16_t bufferIndex,
                                    int32_t firstSample, int32_t& count, std::span<float> samples,
                                    int32_t conversion, float /*scale*/, float /*offset*/) {
    const bool running = m_run && !m_run->IsFinished();
    return TransferBufferSamples(*m_buffers, settings, running, kMaxBufferCount,
                                 kMaxSamplesPerBuffer, bufferIndex, firstSample, count, samples,
                                 conversion);
}

void JackRequest::PropertyWritten(SrProperty id, const RequestSettings& settings) {
    if (id == SrProperty::BufferCount && settings.bufferCount == 0 && !IsBusy() &&
        !(m_run && !m_run->IsFinished())) {
        std::lock_guard lock(m_buffers->mutex);
        m_buffers->Reshape(0, 0, false);
    }
}

void JackRequest::EventDelivered(SrEvent /*event*/, int16_t /*bufferIndex*/, uint64_t /*tag*/) {}

}  // namespace stimresp::daq::jack
