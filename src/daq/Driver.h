#pragma once
// The seam between the driver objects (QualvexSR, QualvexLDD) and a board driver.
//
// A Driver is one loaded driver: one instance per name and registry, shared by every
// request and descriptor that names it, so two requests on the same device reach the same
// board. The objects keep the properties; the driver sees a snapshot of them
// (RequestSettings) whenever it acts, and raises events through an EventSink.
//
// Threading:
// - Driver and DriverRequest members are called on the owner's thread only.
// - A driver may raise events from any thread (its worker) through EventSink::Raise; the
//   sink queues them for the owner's thread and never calls a handler itself.
// - DriverRequest::EventDelivered is called on the owner's thread after the handler of an
//   event has returned (or the event had no handler). A driver that paces itself by its
//   consumer (the simulated board's virtual clock) waits for it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "daq/DispatchIds.h"

namespace stimresp::daq {

// Snapshot of a request's numeric properties, in their declared types.
struct RequestSettings {
    int16_t clockChannel = 0;
    int16_t rateDelayTics = 0;
    int16_t rateGateMode = 0;
    int16_t rateDivider = 0;
    int32_t period = 0;
    int16_t startEvent = 0;
    int16_t stopEvent = 0;
    int16_t bufferCount = 0;
    float samplesPerBuffer = 0.0F;
    int16_t channelSetup = 0;
    int16_t deviceNumber = 0;
    int16_t operation = 0;
    int16_t requestMode = 0;
    int16_t subsystem = 0;
    int16_t bufferEventSwitch = 0;
    int16_t channelListOffset = 0;
    int16_t firstChannel = 0;
    int16_t gainCode = 0;
    int16_t lastChannel = 0;
    int16_t timingEvent = 0;
    int16_t flags = 0;
};

// The sample clock of an open driver, for planning: a task's rate is timeBaseHz divided by
// a whole number of tics from minimumTics to maximumTics (the period that method 151
// returns), with at most maximumBufferCount buffers of maximumSamplesPerBuffer samples.
struct DriverClock {
    double timeBaseHz = 0.0;
    int32_t minimumTics = 1;
    int32_t maximumTics = 1;
    int32_t maximumSamplesPerBuffer = 0;
    int16_t maximumBufferCount = 0;
};

class EventSink {
public:
    virtual ~EventSink() = default;
    // Any thread. Queues the event for delivery on the owner's thread. Events of one sink are
    // delivered in the order of these calls. bufferIndex is the argument of BufferFilled;
    // tag is handed back in DriverRequest::EventDelivered (a run number, for instance).
    virtual void Raise(SrEvent event, int16_t bufferIndex, uint64_t tag) = 0;
};

// The driver's side of one service request. Destroying it stops whatever it runs and waits
// for its worker; no event is raised through its sink afterwards.
class DriverRequest {
public:
    virtual ~DriverRequest() = default;
    // Refresh: executes the request as settings.operation says; returns the result code.
    virtual int16_t Execute(const RequestSettings& settings) = 0;
    // Method 160 (see ServiceRequest::TransferBuffer).
    virtual int32_t TransferBuffer(const RequestSettings& settings, int16_t bufferIndex,
                                   int32_t firstSample, int32_t& count, std::span<float> samples,
                                   int32_t conversion, float scale, float offset) = 0;
    // A property was written (the snapshot holds the new value).
    virtual void PropertyWritten(SrProperty id, const RequestSettings& settings) = 0;
    virtual void EventDelivered(SrEvent event, int16_t bufferIndex, uint64_t tag) = 0;
};

class Driver {
public:
    virtual ~Driver() = default;
    // The name that Req_DLL_name reads back once this driver is open.
    virtual std::string Name() const = 0;
    virtual std::unique_ptr<DriverRequest> CreateRequest(std::shared_ptr<EventSink> events) = 0;
    // Method 149.
    virtual int16_t GainCode(float& gain) = 0;
    // Method 151.
    virtual int32_t ClockTics(int16_t clockChannel, float seconds) = 0;
    // A capability or clock-channel property of the descriptor for a device; -1 = absent.
    virtual int32_t DescribeDevice(int16_t device, LddProperty id) = 0;
    // The driver's sample clock; nothing when the driver cannot tell yet (a JACK driver
    // without a server).
    virtual std::optional<DriverClock> Clock() { return std::nullopt; }
};

}  // namespace stimresp::daq
