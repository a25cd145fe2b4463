#pragma once
// Dispatch ids of the Qualvex driver objects and the values this system writes to them.
// The numbers are the driver's and never change; everything else refers to them by name.

#include <cstdint>
#include <string_view>

namespace stimresp::daq {

// Properties of a service request (QualvexSR). 16-bit integers unless noted.
enum class SrProperty : int32_t {
    ReqDllName = 2,           // string: driver name; reads back the opened driver's name
    ResultCode = 3,           // result of the last executed request, 0 = success (read-only)
    ClockChannel = 29,        // 253 = default timer, else another subsystem's clock channel
    RateDelayTics = 30,       // rate timing: clock tics from the start to the first sample: 0
    RateGateMode = 31,        // rate timing: 0, the clock runs free (no gate input holds it)
    RateDivider = 32,         // rate timing: a sample on every n-th clock pulse: 1, every one
    Period = 33,              // 32-bit: sample period in tics of the time base; 0 when clocked
                              // by another subsystem
    StartEvent = 49,          // SrStartEvent
    StopEvent = 82,           // SrStopEvent
    BufferCount = 113,        // number of buffers
    SamplesPerBuffer = 116,   // single: samples in each buffer
    ChannelSetup = 117,       // 0 initialise, 1 channel set up
    DeviceNumber = 126,       // logical device number
    Operation = 127,          // SrOperation
    RequestMode = 128,        // 0 initialise, 1 to 3 task
    Subsystem = 132,          // SrSubsystem
    BufferEventSwitch = 133,  // 1: buffer-filled events are delivered; 0: they are held back
    ChannelListOffset = 135,  // always 0
    FirstChannel = 137,       // channel number
    GainCode = 138,           // gain code from SrMethod::GainCode
    LastChannel = 139,        // channel number
    TimingEvent = 142,        // 0 none, 8 rate timing
    Flags = 143,              // flags word, 0 in every task
};

// Properties of the logical device descriptor (QualvexLDD). The capability and clock-channel
// properties are 32-bit; a capability of -1 means absent.
enum class LddProperty : int32_t {
    ReqDllName = 2,  // string: the driver whose board is described
    Device = 3,      // 16-bit: the logical device described
    AoClockChannel = 35,
    AoMode2Capability = 37,
    AoMode3Capability = 39,
    AiClockChannel = 55,
    AiMode2Capability = 57,
    AiMode3Capability = 59,
    DoutClockChannel = 63,
    DoutMode2Capability = 65,
    DoutMode3Capability = 67,
    DinClockChannel = 71,
    DinMode2Capability = 73,
    DinMode3Capability = 75,
    CounterClockChannel = 78,
    CounterMode3Capability = 79,
};

// Methods of a service request.
enum class SrMethod : int32_t {
    Refresh = -550,        // DISPID_REFRESH: executes the request as its operation says
    GainCode = 149,        // (gain: single, by reference) -> 16-bit gain code
    ClockTics = 151,       // (clock channel: 16-bit, seconds: single) -> 32-bit tic count
    TransferBuffer = 160,  // (buffer index, first sample, count, samples, conversion, 0.0, 0.0)
                           // -> 32-bit, 1 = success
};

// Events of a service request. Only BufferFilled carries an argument (the buffer index).
enum class SrEvent : int32_t {
    BufferFilled = 1,
    CriticalError = 2,
    DataLost = 3,
    TaskDone = 4,
    TaskStarted = 5,
};

// Values of SrProperty::Subsystem.
enum class SrSubsystem : int16_t {
    Initialize = 0,
    AnalogInput = 1,
    AnalogOutput = 2,
    DigitalInput = 3,
    DigitalOutput = 4,
    CounterTimer = 5,
};

// Values of SrProperty::Operation.
enum class SrOperation : int16_t {
    StartTask = 0,
    Stop = 1,
    Initialize = 4,
};

// Values of SrProperty::StartEvent.
enum class SrStartEvent : int16_t {
    None = 0,
    Task = 1,
};

// Values of SrProperty::StopEvent.
enum class SrStopEvent : int16_t {
    None = 0,
    Continuous = 1,  // runs until a stop request
    OneShot = 5,     // ends by itself once every buffer has been filled once
};

// Values of SrProperty::TimingEvent.
enum class SrTimingEvent : int16_t {
    None = 0,
    RateTiming = 8,
};

// The driver name that OpenDriver writes for an empty name: "any driver", which opens the
// default one (see DriverRegistry).
inline constexpr std::string_view kAnyDriverPattern = "*.DLL";
inline constexpr int16_t kDefaultClockChannel = 253;
// Conversion code of SrMethod::TransferBuffer: samples as single-precision volts.
inline constexpr int32_t kConversionVoltsSingle = 4;
// Method 160 returns this on success, anything else on failure.
inline constexpr int32_t kTransferSuccess = 1;

constexpr int16_t ToInt16(SrSubsystem v) {
    return static_cast<int16_t>(v);
}
constexpr int16_t ToInt16(SrOperation v) {
    return static_cast<int16_t>(v);
}
constexpr int16_t ToInt16(SrStartEvent v) {
    return static_cast<int16_t>(v);
}
constexpr int16_t ToInt16(SrStopEvent v) {
    return static_cast<int16_t>(v);
}
constexpr int16_t ToInt16(SrTimingEvent v) {
    return static_cast<int16_t>(v);
}

}  // namespace stimresp::daq
