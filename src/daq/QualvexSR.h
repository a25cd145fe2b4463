#pragma once
// QualvexSR: the service-request object. It keeps the request's properties by dispatch id,
// opens a driver when Req_DLL_name is written, executes the request on Refresh and delivers
// the request's events to the handlers.
//
// Threading contract:
// - The owner (the window) creates the object on its thread and calls every member there.
// - The owner hands over a post function. Post may be called from any thread; it must queue
//   the given call onto the owner's thread and run the calls there one at a time, in the
//   order they were posted (Qt: a queued invocation on the window; tests: a queue that the
//   test drains on its own thread).
// - Every event reaches its handler through post, on the owner's thread, one event per
//   posted call, in the order the driver raised them. No driver thread ever calls a handler.
//   A handler may run the owner's event loop (nested delivery is allowed).
// - While SrProperty::BufferEventSwitch is 0, buffer-filled events are held back, together
//   with every event raised after them, so the order is kept. Writing a non-zero value
//   delivers what was held, in order, again one event per posted call. Nothing is dropped.
// - Destroying the object (or writing an empty Req_DLL_name) stops what the request runs and
//   waits for the driver's worker. Calls still queued for a destroyed object do nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "daq/BuiltInDrivers.h"
#include "daq/Driver.h"
#include "daq/DriverObjects.h"
#include "daq/DriverRegistry.h"

namespace stimresp::daq {

using PostFunction = std::function<void(std::function<void()>)>;

// Handlers of the five events; an empty function ignores its event.
struct SrEventHandlers {
    std::function<void(int16_t& bufferIndex)> bufferFilled;
    std::function<void()> criticalError;
    std::function<void()> dataLost;
    std::function<void()> taskDone;
    std::function<void()> taskStarted;
};

class QualvexSR final : public ServiceRequest {
public:
    explicit QualvexSR(PostFunction post, DriverRegistry& registry = BuiltInDriverRegistry());
    ~QualvexSR() override;
    QualvexSR(const QualvexSR&) = delete;
    QualvexSR& operator=(const QualvexSR&) = delete;

    void SetEventHandlers(SrEventHandlers handlers);

    void SetProperty(SrProperty id, const PropertyValue& value) override;
    PropertyValue GetProperty(SrProperty id, ValueType type) override;
    void Refresh() override;
    int16_t GainCode(float& gain) override;
    int32_t ClockTics(int16_t clockChannel, float seconds) override;
    int32_t TransferBuffer(int16_t& bufferIndex, int32_t firstSample, int32_t& count,
                           std::span<float> samples, int32_t conversion, float scale,
                           float offset) override;

    // The declared type of a property (what the request stores); throws DispatchError for
    // an id that a service request does not have.
    static ValueType DeclaredType(SrProperty id);

    // Result of method 149 when no driver is open (no valid gain code).
    static constexpr int16_t kNoGainCode = -1;

private:
    class EventChannel;

    void OpenDriver(const std::string& name);
    void ReleaseDriver();
    RequestSettings Snapshot() const;

    DriverRegistry& m_registry;
    std::shared_ptr<EventChannel> m_channel;
    std::map<SrProperty, PropertyValue> m_values;
    std::shared_ptr<Driver> m_driver;
    std::unique_ptr<DriverRequest> m_request;
};

}  // namespace stimresp::daq
