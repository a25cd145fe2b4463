#include "daq/QualvexLibrary.h"

#include <optional>

namespace stimresp::daq {
namespace {

constexpr int16_t kRequestFlagsPattern = static_cast<int16_t>(0xC000);

// The descriptor property that answers a query for a subsystem, if the table has one.
struct SubsystemIds {
    std::optional<LddProperty> mode2;
    std::optional<LddProperty> mode3;
    std::optional<LddProperty> clockChannel;
};

SubsystemIds IdsOf(int16_t subsystem) {
    // Any 16-bit value converts to the enumeration; values without a name have no ids.
    switch (static_cast<SrSubsystem>(subsystem)) {
        case SrSubsystem::AnalogInput:
            return {LddProperty::AiMode2Capability, LddProperty::AiMode3Capability,
                    LddProperty::AiClockChannel};
        case SrSubsystem::AnalogOutput:
            return {LddProperty::AoMode2Capability, LddProperty::AoMode3Capability,
                    LddProperty::AoClockChannel};
        case SrSubsystem::DigitalInput:
            return {LddProperty::DinMode2Capability, LddProperty::DinMode3Capability,
                    LddProperty::DinClockChannel};
        case SrSubsystem::DigitalOutput:
            return {LddProperty::DoutMode2Capability, LddProperty::DoutMode3Capability,
                    LddProperty::DoutClockChannel};
        case SrSubsystem::CounterTimer:
            return {std::nullopt, LddProperty::CounterMode3Capability,
                    LddProperty::CounterClockChannel};
        case SrSubsystem::Initialize:
            break;
    }
    return {};
}

// One descriptor query: the descriptor takes the request's device and driver name, answers
// one 32-bit property (or nothing without an entry), and its name is emptied again on every
// path, also when the read throws.
std::optional<int32_t> QueryDescriptor(ServiceRequest& request, DeviceDescriptor& descriptor,
                                       std::optional<LddProperty> id) {
    descriptor.SetInt16(LddProperty::Device, request.GetInt16(SrProperty::DeviceNumber));
    descriptor.SetString(LddProperty::ReqDllName, request.GetString(SrProperty::ReqDllName));
    std::optional<int32_t> value;
    try {
        if (id) {
            value = descriptor.GetInt32(*id);
        }
    } catch (...) {
        descriptor.SetString(LddProperty::ReqDllName, "");
        throw;
    }
    descriptor.SetString(LddProperty::ReqDllName, "");
    return value;
}

int16_t ReadResultCode(ServiceRequest& request) {
    return NarrowToInt16(request.GetInt32(SrProperty::ResultCode));
}

const char* KindText(int32_t code) {
    switch (code) {
        case kDivideByZeroCode:
            return "Divide by Zero ";
        case kBufferConvertCode:
            return "VBArrayBufferConvert Failure";
        case kIncorrectSubsystemCode:
            return "Incorrect Subsystem";
        case kInvalidSizeCode:
            return "Invalid Size Code";
        default:
            return "";
    }
}

int32_t TransferOneBuffer(ServiceRequest& request, int16_t bufferIndex, int32_t& count,
                          std::span<float> data) {
    return request.TransferBuffer(bufferIndex, 0, count, data, kConversionVoltsSingle, 0.0F, 0.0F);
}

}  // namespace

QualvexLibraryError::QualvexLibraryError(int32_t number, std::string source,
                                         std::string description)
    : std::runtime_error(description),
      m_number(number),
      m_source(std::move(source)),
      m_description(std::move(description)) {}

std::string OpenDriver(ServiceRequest& request, std::string name, bool appendSuffix) {
    if (name.empty()) {
        name = std::string(kAnyDriverPattern);
    } else if (appendSuffix) {
        name += '$';
    }
    request.SetString(SrProperty::ReqDllName, name);
    return request.GetString(SrProperty::ReqDllName);
}

int16_t InitializeDevice(ServiceRequest& request, int16_t device) {
    SetupInitializeRequest(request, device);
    ClearStartEvent(request);
    ClearStopEvent(request);
    ClearTimingEvent(request);
    ClearChannelSelection(request);
    SetupBuffers(request, 0, 0.0F, 0);
    request.Refresh();
    return ReadResultCode(request);
}

int16_t StopTask(ServiceRequest& request) {
    const int16_t savedOperation = request.GetInt16(SrProperty::Operation);
    request.SetInt16(SrProperty::Operation, ToInt16(SrOperation::Stop));
    request.Refresh();
    request.SetInt16(SrProperty::Operation, savedOperation);
    return ReadResultCode(request);
}

void CloseDriver(ServiceRequest& request) {
    if (request.GetInt16(SrProperty::BufferCount) > 0) {
        request.SetInt16(SrProperty::BufferCount, 0);
    }
    request.SetString(SrProperty::ReqDllName, "");
}

void RaiseLibraryError(std::string_view functionName, int32_t code, std::string_view detail) {
    std::string description = KindText(code);
    description += " error occurred in the Qualvex API Library Function ";
    description += functionName;
    description += ". ";
    description += detail;
    throw QualvexLibraryError(kLibraryErrorBase + code, std::string(kApplicationTitle),
                              std::move(description));
}

void SetupInitializeRequest(ServiceRequest& request, int16_t device) {
    request.SetInt16(SrProperty::DeviceNumber, device);
    request.SetInt16(SrProperty::Subsystem, ToInt16(SrSubsystem::Initialize));
    request.SetInt16(SrProperty::RequestMode, 0);
    request.SetInt16(SrProperty::Operation, ToInt16(SrOperation::Initialize));
}

void ClearStartEvent(ServiceRequest& request) {
    request.SetInt16(SrProperty::StartEvent, ToInt16(SrStartEvent::None));
}

void ClearStopEvent(ServiceRequest& request) {
    request.SetInt16(SrProperty::StopEvent, ToInt16(SrStopEvent::None));
}

void ClearTimingEvent(ServiceRequest& request) {
    request.SetInt16(SrProperty::TimingEvent, ToInt16(SrTimingEvent::None));
}

void ClearChannelSelection(ServiceRequest& request) {
    request.SetInt16(SrProperty::ChannelSetup, 0);
}

void SetupAnalogTask(ServiceRequest& request, DeviceDescriptor& descriptor, int16_t device,
                     int16_t subsystem, int16_t channel, float gain, float frequency,
                     float samplesPerBuffer, int16_t bufferCount, int16_t chooseMode) {
    SelectRequestMode(request, descriptor, device, subsystem, chooseMode);
    AddTimingEventDefault(request, frequency);
    SetTaskStartEvent(request);
    SetOneShotStopEvent(request);
    SetupChannel(request, channel, subsystem, gain);
    SetupBuffers(request, bufferCount, samplesPerBuffer, 1);
    SetRequestFlags(request, true);
}

void SetupContinuousInputTask(ServiceRequest& request, DeviceDescriptor& descriptor, int16_t device,
                              int16_t subsystem, int16_t channel, float gain, float frequency,
                              int16_t samplesPerBuffer, int16_t bufferCount, int16_t chooseMode) {
    SelectRequestMode(request, descriptor, device, subsystem, chooseMode);
    AddTimingEventDefault(request, frequency);
    SetTaskStartEvent(request);
    SetContinuousStopEvent(request);
    SetupChannel(request, channel, subsystem, gain);
    SetupBuffers(request, bufferCount, static_cast<float>(samplesPerBuffer), 1);
    SetRequestFlags(request, true);
}

void SetupContinuousOutputTask(ServiceRequest& request, ServiceRequest& clockRequest,
                               DeviceDescriptor& descriptor, int16_t device, int16_t subsystem,
                               int16_t channel, float gain, int16_t samplesPerBuffer,
                               int16_t bufferCount, int16_t chooseMode) {
    SelectRequestMode(request, descriptor, device, subsystem, chooseMode);
    const int16_t clockSubsystem = clockRequest.GetInt16(SrProperty::Subsystem);
    const int16_t clockChannel = GetClockChannel(clockRequest, descriptor, clockSubsystem);
    SetClockSource(request, clockChannel);
    SetTaskStartEvent(request);
    SetContinuousStopEvent(request);
    SetupChannel(request, channel, subsystem, gain);
    SetupBuffers(request, bufferCount, static_cast<float>(samplesPerBuffer), 1);
    SetRequestFlags(request, true);
}

void SelectRequestMode(ServiceRequest& request, DeviceDescriptor& descriptor, int16_t device,
                       int16_t subsystem, int16_t chooseMode) {
    request.SetInt16(SrProperty::DeviceNumber, device);
    request.SetInt16(SrProperty::Subsystem, subsystem);
    int16_t mode = 1;
    if (chooseMode != 0) {
        if (SupportsMode2(request, descriptor, subsystem)) {
            mode = 2;
        } else if (SupportsMode3(request, descriptor, subsystem)) {
            mode = 3;
        }
    }
    request.SetInt16(SrProperty::RequestMode, mode);
    request.SetInt16(SrProperty::Operation, ToInt16(SrOperation::StartTask));
}

bool SupportsMode2(ServiceRequest& request, DeviceDescriptor& descriptor, int16_t subsystem) {
    const std::optional<int32_t> value =
        QueryDescriptor(request, descriptor, IdsOf(subsystem).mode2);
    return value && *value != -1;
}

bool SupportsMode3(ServiceRequest& request, DeviceDescriptor& descriptor, int16_t subsystem) {
    const std::optional<int32_t> value =
        QueryDescriptor(request, descriptor, IdsOf(subsystem).mode3);
    return value && *value != -1;
}

int16_t GetClockChannel(ServiceRequest& request, DeviceDescriptor& descriptor, int16_t subsystem) {
    const std::optional<int32_t> value =
        QueryDescriptor(request, descriptor, IdsOf(subsystem).clockChannel);
    return value ? NarrowToInt16(*value) : int16_t{0};
}

void AddTimingEventDefault(ServiceRequest& request, float frequency) {
    request.SetInt16(SrProperty::TimingEvent, ToInt16(SrTimingEvent::RateTiming));
    request.SetInt16(SrProperty::ClockChannel, kDefaultClockChannel);
    request.SetInt16(SrProperty::RateDelayTics, 0);
    request.SetInt16(SrProperty::RateGateMode, 0);
    request.SetInt16(SrProperty::RateDivider, 1);
    if (frequency == 0.0F) {
        RaiseLibraryError("AddTimingEventDefault", kDivideByZeroCode,
                          "Check the Frequency Argument!");
    }
    const float seconds = 1.0F / frequency;
    const int32_t tics = request.ClockTics(kDefaultClockChannel, seconds);
    request.SetInt32(SrProperty::Period, tics);
}

void SetClockSource(ServiceRequest& request, int16_t clockChannel) {
    request.SetInt16(SrProperty::TimingEvent, ToInt16(SrTimingEvent::RateTiming));
    request.SetInt16(SrProperty::ClockChannel, clockChannel);
    request.SetInt16(SrProperty::RateDelayTics, 0);
    request.SetInt16(SrProperty::RateGateMode, 0);
    request.SetInt16(SrProperty::RateDivider, 1);
    request.SetInt16(SrProperty::Period, 0);
}

void SetTaskStartEvent(ServiceRequest& request) {
    request.SetInt16(SrProperty::StartEvent, ToInt16(SrStartEvent::Task));
}

void SetOneShotStopEvent(ServiceRequest& request) {
    request.SetInt16(SrProperty::StopEvent, ToInt16(SrStopEvent::OneShot));
}

void SetContinuousStopEvent(ServiceRequest& request) {
    request.SetInt16(SrProperty::StopEvent, ToInt16(SrStopEvent::Continuous));
}

void SetupChannel(ServiceRequest& request, int16_t channel, int16_t subsystem, float gain) {
    request.SetInt16(SrProperty::ChannelListOffset, 0);
    request.SetInt16(SrProperty::ChannelSetup, 1);
    request.SetInt16(SrProperty::FirstChannel, channel);
    request.SetInt16(SrProperty::LastChannel, channel);
    int16_t gainCode = 0;
    if (subsystem == ToInt16(SrSubsystem::AnalogInput) ||
        subsystem == ToInt16(SrSubsystem::AnalogOutput)) {
        gainCode = request.GainCode(gain);
    }
    request.SetInt16(SrProperty::GainCode, gainCode);
}

void SetupBuffers(ServiceRequest& request, int16_t bufferCount, float bufferSize,
                  int16_t multiplier) {
    const float samplesPerBuffer = static_cast<float>(multiplier) * bufferSize;
    request.SetSingle(SrProperty::SamplesPerBuffer, samplesPerBuffer);
    request.SetInt16(SrProperty::BufferCount, bufferCount);
    request.SetInt16(SrProperty::BufferEventSwitch, bufferCount > 0 ? 1 : 0);
}

void SetRequestFlags(ServiceRequest& request, bool useZero) {
    request.SetInt16(SrProperty::Flags, useZero ? int16_t{0} : kRequestFlagsPattern);
}

int32_t GetQualvexAIBuffer(ServiceRequest& request, int16_t bufferIndex, std::span<float> data) {
    int32_t count = request.GetInt32(SrProperty::SamplesPerBuffer);
    const int32_t result = TransferOneBuffer(request, bufferIndex, count, data);
    if (result != kTransferSuccess) {
        RaiseLibraryError("GetQualvexAIBuffer", kBufferConvertCode, "Can't convert data!");
    }
    return result;
}

int32_t PutQualvexAIBuffer(ServiceRequest& request, int16_t bufferIndex, int16_t sampleCount,
                           std::span<float> data) {
    int32_t count = sampleCount;  // passed by value: the driver's write-back is not kept
    const int32_t result = TransferOneBuffer(request, bufferIndex, count, data);
    if (result != kTransferSuccess) {
        RaiseLibraryError("PutQualvexAIBuffer", kBufferConvertCode, "Can't convert data!");
    }
    return result;
}

}  // namespace stimresp::daq
