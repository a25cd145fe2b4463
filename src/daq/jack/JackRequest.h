#pragma once
// The JACK driver's side of one service request: initialisation (the device's ports and
// connections), the checks of a task, arming the output, starting the input's run
// (JackRun.h) and stopping it, and the buffers that method 160 reads and writes.
//
// Threading: every member runs on the owner's thread (through QualvexSR).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "daq/Driver.h"
#include "daq/jack/JackDriver.h"
#include "daq/jack/JackRun.h"

namespace stimresp::daq::jack {

class JackRequest final : public DriverRequest {
public:
    JackRequest(std::shared_ptr<JackDriver> driver, std::shared_ptr<EventSink> events);
    ~JackRequest() override;

    int16_t Execute(const RequestSettings& settings) override;
    int32_t TransferBuffer(const RequestSettings& settings, int16_t bufferIndex,
                           int32_t firstSample, int32_t& count, std::span<float> samples,
                           int32_t conversion, float scale, float offset) override;
    void PropertyWritten(SrProperty id, const RequestSettings& settings) override;
    void EventDelivered(SrEvent event, int16_t bufferIndex, uint64_t tag) override;

private:
    int16_t Initialize(const RequestSettings& settings);
    int16_t Start(const RequestSettings& settings);
    int16_t Stop();
    int16_t CheckTask(const RequestSettings& settings) const;
    bool IsBusy() const;
    void EndOutput();
    DisarmOutput Disarm() const;

    std::shared_ptr<JackDriver> m_driver;
    std::shared_ptr<EventSink> m_events;
    std::optional<int16_t> m_initializedDevice;
    std::shared_ptr<BufferSet> m_buffers = std::make_shared<BufferSet>();
    std::shared_ptr<OutputPlan> m_output;
    std::unique_ptr<JackRun> m_run;
};

}  // namespace stimresp::daq::jack
