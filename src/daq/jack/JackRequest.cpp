#include "daq/jack/JackRequest.h"

#include <algorithm>
#include <cmath>

#include "daq/ResultCodes.h"

namespace stimresp::daq::jack {
namespace {

int16_t Code(SrResult result) {
    return ToInt16(result);
}

bool IsWholeNumber(float value) {
    return std::isfinite(value) && std::floor(value) == value;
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

bool JackRequest::HasLayout(const RequestSettings& settings) {
    return settings.bufferCount >= 1 && settings.bufferCount <= kMaxBufferCount &&
           IsWholeNumber(settings.samplesPerBuffer) && settings.samplesPerBuffer >= 1.0F &&
           settings.samplesPerBuffer <= static_cast<float>(kMaxSamplesPerBuffer);
}

int16_t JackRequest::CheckTask(const RequestSettings& s) const {
    const int16_t device = s.deviceNumber;
    if (m_driver->Ports(device) == nullptr) {
        return Code(SrResult::NotInstalled);
    }
    if (m_initializedDevice != device) {
        return Code(SrResult::NotInitialized);
    }
    const bool input = s.subsystem == ToInt16(SrSubsystem::AnalogInput);
    const bool output = s.subsystem == ToInt16(SrSubsystem::AnalogOutput);
    if (s.subsystem == ToInt16(SrSubsystem::Initialize) || s.requestMode == 0) {
        return Code(SrResult::NotConfigured);
    }
    if (!input && !output) {
        return Code(SrResult::BadSubsystem);
    }
    const LddProperty mode2 =
        input ? LddProperty::AiMode2Capability : LddProperty::AoMode2Capability;
    const LddProperty mode3 =
        input ? LddProperty::AiMode3Capability : LddProperty::AoMode3Capability;
    const bool modeOk =
        s.requestMode == 1 ||
        (s.requestMode == 2 && m_driver->DescribeDevice(device, mode2) != kAbsent) ||
        (s.requestMode == 3 && m_driver->DescribeDevice(device, mode3) != kAbsent);
    if (!modeOk) {
        return Code(SrResult::BadMode);
    }
    if (s.startEvent != ToInt16(SrStartEvent::Task) ||
        (s.stopEvent != ToInt16(SrStopEvent::OneShot) &&
         s.stopEvent != ToInt16(SrStopEvent::Continuous)) ||
        s.timingEvent != ToInt16(SrTimingEvent::RateTiming)) {
        return Code(SrResult::NotConfigured);
    }
    if (input ? (s.clockChannel != kDefaultClockChannel || s.period < 1 || s.period > kMaxDivisor)
              : s.clockChannel != kAiClockChannel) {
        return Code(SrResult::BadClock);
    }
    if (s.channelSetup != 1 || s.firstChannel != 0 || s.lastChannel != 0) {
        return Code(SrResult::BadChannel);
    }
    if (s.gainCode != kGainCode) {
        return Code(SrResult::BadGain);
    }
    if (!HasLayout(s)) {
        return Code(SrResult::BadBufferLayout);
    }
    return Code(SrResult::Success);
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
        std::lock_guard lock(m_output->mutex);
        switch (m_output->state) {
            case OutputPlan::State::Armed:
                m_output->state = OutputPlan::State::Done;
                m_driver->DisarmOutput(m_output->device, m_output.get());
                return Code(SrResult::Success);
            case OutputPlan::State::Running:
                m_output->stopRequested = true;
                return Code(SrResult::Success);
            case OutputPlan::State::Halted:
                m_output->state = OutputPlan::State::Done;
                m_output->events->Raise(SrEvent::TaskDone, 0, m_output->tag);
                return Code(SrResult::Success);
            case OutputPlan::State::Done:
                break;
        }
    }
    return Code(SrResult::NotRunning);
}

void JackRequest::EndOutput() {
    if (!m_output) {
        return;
    }
    std::lock_guard lock(m_output->mutex);
    if (m_output->state == OutputPlan::State::Armed) {
        m_driver->DisarmOutput(m_output->device, m_output.get());
    }
    if (m_output->state == OutputPlan::State::Running) {
        m_output->stopRequested = true;
    } else {
        m_output->state = OutputPlan::State::Done;
    }
}

int32_t JackRequest::TransferBuffer(const RequestSettings& settings, int16_t bufferIndex,
                                    int32_t firstSample, int32_t& count, std::span<float> samples,
                                    int32_t conversion, float /*scale*/, float /*offset*/) {
    constexpr int32_t kFailure = 0;
    const bool input = settings.subsystem == ToInt16(SrSubsystem::AnalogInput);
    const bool output = settings.subsystem == ToInt16(SrSubsystem::AnalogOutput);
    if (conversion != kConversionVoltsSingle || (!input && !output)) {
        return kFailure;
    }
    const bool running = m_run && !m_run->IsFinished();
    std::lock_guard lock(m_buffers->mutex);
    BufferSet& set = *m_buffers;
    if (!running && HasLayout(settings)) {
        set.Reshape(settings.bufferCount, static_cast<int32_t>(settings.samplesPerBuffer), true);
    }
    if (bufferIndex < 0 || bufferIndex >= set.count || firstSample < 0 || count < 0 ||
        static_cast<int64_t>(firstSample) + count > set.size ||
        samples.size() < static_cast<size_t>(count)) {
        return kFailure;
    }
    float* buffer = set.samples.data() + static_cast<size_t>(bufferIndex) * set.size + firstSample;
    if (input) {
        std::copy_n(buffer, count, samples.data());
        set.unread[static_cast<size_t>(bufferIndex)] = 0;
    } else {
        std::copy_n(samples.data(), count, buffer);
    }
    return kTransferSuccess;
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
