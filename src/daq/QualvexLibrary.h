#pragma once
// QualvexLibrary: the routines that open a driver on a service request, initialise the
// board, configure the analog tasks, move buffers and stop and release requests. They keep
// no state between calls; everything lives in the requests' properties. The property writes,
// their order and their types are part of the contract with the driver.
//
// Threading: owner's (window) thread only, including from event handlers.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/Dialogs.h"
#include "daq/DriverObjects.h"

namespace stimresp::daq {

// The application's title: the source of every library error.
inline constexpr std::string_view kApplicationTitle = common::kApplicationTitle;

// Library error numbers are kLibraryErrorBase plus a code.
inline constexpr int32_t kLibraryErrorBase = 65000;
inline constexpr int32_t kDivideByZeroCode = 0;
inline constexpr int32_t kBufferConvertCode = 1;
inline constexpr int32_t kIncorrectSubsystemCode = 2;
inline constexpr int32_t kInvalidSizeCode = 3;

// The one error the module raises itself. Nothing in the system handles it: it reaches the
// top level, which reports it and ends the program.
class QualvexLibraryError : public std::runtime_error {
public:
    QualvexLibraryError(int32_t number, std::string source, std::string description);
    int32_t Number() const { return m_number; }
    const std::string& Source() const { return m_source; }
    const std::string& Description() const { return m_description; }

private:
    int32_t m_number;
    std::string m_source;
    std::string m_description;
};

// Driver control.
std::string OpenDriver(ServiceRequest& request, std::string name, bool appendSuffix);
int16_t InitializeDevice(ServiceRequest& request, int16_t device);
int16_t StopTask(ServiceRequest& request);
void CloseDriver(ServiceRequest& request);
[[noreturn]] void RaiseLibraryError(std::string_view functionName, int32_t code,
                                    std::string_view detail);
void SetupInitializeRequest(ServiceRequest& request, int16_t device);
void ClearStartEvent(ServiceRequest& request);
void ClearStopEvent(ServiceRequest& request);
void ClearTimingEvent(ServiceRequest& request);
void ClearChannelSelection(ServiceRequest& request);

// Analog task configuration.
void SetupAnalogTask(ServiceRequest& request, DeviceDescriptor& descriptor, int16_t device,
                     int16_t subsystem, int16_t channel, float gain, float frequency,
                     float samplesPerBuffer, int16_t bufferCount, int16_t chooseMode);
void SetupContinuousInputTask(ServiceRequest& request, DeviceDescriptor& descriptor, int16_t device,
                              int16_t subsystem, int16_t channel, float gain, float frequency,
                              int16_t samplesPerBuffer, int16_t bufferCount, int16_t chooseMode);
void SetupContinuousOutputTask(ServiceRequest& request, ServiceRequest& clockRequest,
                               DeviceDescriptor& descriptor, int16_t device, int16_t subsystem,
                               int16_t channel, float gain, int16_t samplesPerBuffer,
                               int16_t bufferCount, int16_t chooseMode);
void SelectRequestMode(ServiceRequest& request, DeviceDescriptor& descriptor, int16_t device,
                       int16_t subsystem, int16_t chooseMode);
bool SupportsMode2(ServiceRequest& request, DeviceDescriptor& descriptor, int16_t subsystem);
bool SupportsMode3(ServiceRequest& request, DeviceDescriptor& descriptor, int16_t subsystem);
int16_t GetClockChannel(ServiceRequest& request, DeviceDescriptor& descriptor, int16_t subsystem);
void AddTimingEventDefault(ServiceRequest& request, float frequency);
void SetClockSource(ServiceRequest& request, int16_t clockChannel);
void SetTaskStartEvent(ServiceRequest& request);
void SetOneShotStopEvent(ServiceRequest& request);
void SetContinuousStopEvent(ServiceRequest& request);
void SetupChannel(ServiceRequest& request, int16_t channel, int16_t subsystem, float gain);
void SetupBuffers(ServiceRequest& request, int16_t bufferCount, float bufferSize,
                  int16_t multiplier);
void SetRequestFlags(ServiceRequest& request, bool useZero);

// Buffer transfer. Both return 1 whenever they return; any other result of method 160
// raises library error 65001.
int32_t GetQualvexAIBuffer(ServiceRequest& request, int16_t bufferIndex, std::span<float> data);
int32_t PutQualvexAIBuffer(ServiceRequest& request, int16_t bufferIndex, int16_t sampleCount,
                           std::span<float> data);

}  // namespace stimresp::daq
