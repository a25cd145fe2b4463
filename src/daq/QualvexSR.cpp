#include "daq/QualvexSR.h"

#include <deque>
#include <mutex>

#include "daq/ResultCodes.h"

namespace stimresp::daq {

// Shared by the request, the driver (which raises through it from its worker) and the calls
// queued on the owner's thread, so that a queued call outlives the request safely.
class QualvexSR::EventChannel final : public EventSink,
                                      public std::enable_shared_from_this<EventChannel> {
public:
    explicit EventChannel(PostFunction post) : m_post(std::move(post)) {}

    // Any thread.
    void Raise(SrEvent event, int16_t bufferIndex, uint64_t tag) override {
        std::lock_guard lock(m_raiseMutex);
        if (!m_open) {
            return;
        }
        // Posting under the lock keeps the queue order equal to the order of raising.
        m_post([self = shared_from_this(), event, bufferIndex, tag] {
            self->Arrive(Pending{event, bufferIndex, tag});
        });
    }

    // The members below run on the owner's thread only.

    void Close() {
        std::lock_guard lock(m_raiseMutex);
        m_open = false;
        m_request = nullptr;
    }

    void SetRequest(DriverRequest* request) { m_request = request; }
    void SetHandlers(SrEventHandlers handlers) { m_handlers = std::move(handlers); }

    void SetSwitch(bool on) {
        m_switchOn = on;
        if (on && !m_held.empty()) {
            PostRelease();
        }
    }

private:
    struct Pending {
        SrEvent event;
        int16_t bufferIndex;
        uint64_t tag;
    };

    bool IsOpen() {
        std::lock_guard lock(m_raiseMutex);
        return m_open;
    }

    bool MustHold(const Pending& pending) const {
        return pending.event == SrEvent::BufferFilled && !m_switchOn;
    }

    void Arrive(const Pending& pending) {
        if (!IsOpen()) {
            return;
        }
        if (!m_held.empty() || MustHold(pending)) {
            m_held.push_back(pending);
            return;
        }
        Deliver(pending);
    }

    void PostRelease() {
        m_post([self = shared_from_this()] { self->ReleaseOne(); });
    }

    void ReleaseOne() {
        if (!IsOpen() || m_held.empty() || MustHold(m_held.front())) {
            return;
        }
        const Pending pending = m_held.front();
        m_held.pop_front();
        if (!m_held.empty()) {
            PostRelease();
        }
        Deliver(pending);
    }

    void Deliver(Pending pending) {
        // The handler may destroy the request or run the event loop; keep ourselves alive
        // and look at the request again afterwards.
        const auto keepAlive = shared_from_this();
        // Called through a copy: a handler may replace the handlers while it runs.
        const SrEventHandlers handlers = m_handlers;
        switch (pending.event) {
            case SrEvent::BufferFilled:
                if (handlers.bufferFilled) {
                    handlers.bufferFilled(pending.bufferIndex);
                }
                break;
            case SrEvent::CriticalError:
                if (handlers.criticalError) {
                    handlers.criticalError();
                }
                break;
            case SrEvent::DataLost:
                if (handlers.dataLost) {
                    handlers.dataLost();
                }
                break;
            case SrEvent::TaskDone:
                if (handlers.taskDone) {
                    handlers.taskDone();
                }
                break;
            case SrEvent::TaskStarted:
                if (handlers.taskStarted) {
                    handlers.taskStarted();
                }
                break;
        }
        if (m_request != nullptr && IsOpen()) {
            m_request->EventDelivered(pending.event, pending.bufferIndex, pending.tag);
        }
    }

    PostFunction m_post;
    std::mutex m_raiseMutex;
    bool m_open = true;  // guarded by m_raiseMutex
    // Owner's thread only:
    DriverRequest* m_request = nullptr;
    SrEventHandlers m_handlers;
    bool m_switchOn = false;
    std::deque<Pending> m_held;
};

namespace {

struct PropertyInfo {
    SrProperty id;
    ValueType type;
};

constexpr PropertyInfo kProperties[] = {
    {SrProperty::ReqDllName, ValueType::String},
    {SrProperty::ResultCode, ValueType::Int16},
    {SrProperty::ClockChannel, ValueType::Int16},
    {SrProperty::RateDelayTics, ValueType::Int16},
    {SrProperty::RateGateMode, ValueType::Int16},
    {SrProperty::RateDivider, ValueType::Int16},
    {SrProperty::Period, ValueType::Int32},
    {SrProperty::StartEvent, ValueType::Int16},
    {SrProperty::StopEvent, ValueType::Int16},
    {SrProperty::BufferCount, ValueType::Int16},
    {SrProperty::SamplesPerBuffer, ValueType::Single},
    {SrProperty::ChannelSetup, ValueType::Int16},
    {SrProperty::DeviceNumber, ValueType::Int16},
    {SrProperty::Operation, ValueType::Int16},
    {SrProperty::RequestMode, ValueType::Int16},
    {SrProperty::Subsystem, ValueType::Int16},
    {SrProperty::BufferEventSwitch, ValueType::Int16},
    {SrProperty::ChannelListOffset, ValueType::Int16},
    {SrProperty::FirstChannel, ValueType::Int16},
    {SrProperty::GainCode, ValueType::Int16},
    {SrProperty::LastChannel, ValueType::Int16},
    {SrProperty::TimingEvent, ValueType::Int16},
    {SrProperty::Flags, ValueType::Int16},
};

PropertyValue DefaultValue(ValueType type) {
    switch (type) {
        case ValueType::Int16:
            return int16_t{0};
        case ValueType::Int32:
            return int32_t{0};
        case ValueType::Single:
            return 0.0F;
        case ValueType::String:
            break;
    }
    return std::string();
}

}  // namespace

ValueType QualvexSR::DeclaredType(SrProperty id) {
    for (const PropertyInfo& info : kProperties) {
        if (info.id == id) {
            return info.type;
        }
    }
    throw DispatchError("Member not found: a service request has no property " +
                        std::to_string(static_cast<int32_t>(id)));
}

QualvexSR::QualvexSR(PostFunction post, DriverRegistry& registry)
    : m_registry(registry), m_channel(std::make_shared<EventChannel>(std::move(post))) {
    for (const PropertyInfo& info : kProperties) {
        m_values.emplace(info.id, DefaultValue(info.type));
    }
}

QualvexSR::~QualvexSR() {
    ReleaseDriver();
    m_channel->Close();
}

void QualvexSR::SetEventHandlers(SrEventHandlers handlers) {
    m_channel->SetHandlers(std::move(handlers));
}

void QualvexSR::SetProperty(SrProperty id, const PropertyValue& value) {
    const ValueType type = DeclaredType(id);
    if (id == SrProperty::ResultCode) {
        throw DispatchError("The result code of a service request is read-only");
    }
    PropertyValue stored = Coerce(value, type);
    if (id == SrProperty::ReqDllName) {
        OpenDriver(std::get<std::string>(stored));
        return;
    }
    m_values[id] = std::move(stored);
    if (id == SrProperty::BufferEventSwitch) {
        m_channel->SetSwitch(std::get<int16_t>(m_values[id]) != 0);
    }
    if (m_request) {
        m_request->PropertyWritten(id, Snapshot());
    }
}

PropertyValue QualvexSR::GetProperty(SrProperty id, ValueType type) {
    DeclaredType(id);
    return Coerce(m_values.at(id), type);
}

void QualvexSR::Refresh() {
    const int16_t result = m_request ? m_request->Execute(Snapshot()) : ToInt16(SrResult::NoDriver);
    m_values[SrProperty::ResultCode] = result;
}

int16_t QualvexSR::GainCode(float& gain) {
    return m_driver ? m_driver->GainCode(gain) : kNoGainCode;
}

int32_t QualvexSR::ClockTics(int16_t clockChannel, float seconds) {
    return m_driver ? m_driver->ClockTics(clockChannel, seconds) : 0;
}

int32_t QualvexSR::TransferBuffer(int16_t& bufferIndex, int32_t firstSample, int32_t& count,
                                  std::span<float> samples, int32_t conversion, float scale,
                                  float offset) {
    if (!m_request) {
        return 0;
    }
    return m_request->TransferBuffer(Snapshot(), bufferIndex, firstSample, count, samples,
                                     conversion, scale, offset);
}

void QualvexSR::OpenDriver(const std::string& name) {
    std::shared_ptr<Driver> driver = m_registry.Open(name);
    if (driver && driver == m_driver) {
        return;  // the same driver again: keep the request, its buffers and its task
    }
    ReleaseDriver();
    if (driver) {
        m_driver = std::move(driver);
        m_request = m_driver->CreateRequest(m_channel);
        m_channel->SetRequest(m_request.get());
        m_values[SrProperty::ReqDllName] = m_driver->Name();
    }
}

void QualvexSR::ReleaseDriver() {
    m_channel->SetRequest(nullptr);
    m_request.reset();
    m_driver.reset();
    m_values[SrProperty::ReqDllName] = std::string();
}

RequestSettings QualvexSR::Snapshot() const {
    auto get16 = [this](SrProperty id) { return std::get<int16_t>(m_values.at(id)); };
    RequestSettings s;
    s.clockChannel = get16(SrProperty::ClockChannel);
    s.rateDelayTics = get16(SrProperty::RateDelayTics);
    s.rateGateMode = get16(SrProperty::RateGateMode);
    s.rateDivider = get16(SrProperty::RateDivider);
    s.period = std::get<int32_t>(m_values.at(SrProperty::Period));
    s.startEvent = get16(SrProperty::StartEvent);
    s.stopEvent = get16(SrProperty::StopEvent);
    s.bufferCount = get16(SrProperty::BufferCount);
    s.samplesPerBuffer = std::get<float>(m_values.at(SrProperty::SamplesPerBuffer));
    s.channelSetup = get16(SrProperty::ChannelSetup);
    s.deviceNumber = get16(SrProperty::DeviceNumber);
    s.operation = get16(SrProperty::Operation);
    s.requestMode = get16(SrProperty::RequestMode);
    s.subsystem = get16(SrProperty::Subsystem);
    s.bufferEventSwitch = get16(SrProperty::BufferEventSwitch);
    s.channelListOffset = get16(SrProperty::ChannelListOffset);
    s.firstChannel = get16(SrProperty::FirstChannel);
    s.gainCode = get16(SrProperty::GainCode);
    s.lastChannel = get16(SrProperty::LastChannel);
    s.timingEvent = get16(SrProperty::TimingEvent);
    s.flags = get16(SrProperty::Flags);
    return s;
}

}  // namespace stimresp::daq
