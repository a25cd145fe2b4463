#include "daq/TaskChecks.h"

#include "daq/RequestBuffers.h"
#include "daq/ResultCodes.h"

namespace stimresp::daq {

int16_t CheckTask(const RequestSettings& s, const TaskRules& rules) {
    auto code = [](SrResult result) { return ToInt16(result); };
    if (!rules.installed) {
        return code(SrResult::NotInstalled);
    }
    if (!rules.initialized) {
        return code(SrResult::NotInitialized);
    }
    const bool input = s.subsystem == ToInt16(SrSubsystem::AnalogInput);
    const bool output = s.subsystem == ToInt16(SrSubsystem::AnalogOutput);
    if (s.subsystem == ToInt16(SrSubsystem::Initialize)) {
        return code(SrResult::NotConfigured);
    }
    if (!input && !output) {
        return code(SrResult::BadSubsystem);
    }
    if (s.requestMode == 0) {
        return code(SrResult::NotConfigured);
    }
    const LddProperty mode2 =
        input ? LddProperty::AiMode2Capability : LddProperty::AoMode2Capability;
    const LddProperty mode3 =
        input ? LddProperty::AiMode3Capability : LddProperty::AoMode3Capability;
    const bool modeOk = s.requestMode == 1 || (s.requestMode == 2 && rules.hasCapability(mode2)) ||
                        (s.requestMode == 3 && rules.hasCapability(mode3));
    if (!modeOk) {
        return code(SrResult::BadMode);
    }
    if (s.startEvent != ToInt16(SrStartEvent::Task) ||
        (s.stopEvent != ToInt16(SrStopEvent::OneShot) &&
         s.stopEvent != ToInt16(SrStopEvent::Continuous)) ||
        s.timingEvent != ToInt16(SrTimingEvent::RateTiming)) {
        return code(SrResult::NotConfigured);
    }
    if (!rules.clockOk(s, input)) {
        return code(SrResult::BadClock);
    }
    if (!rules.channelOk(s)) {
        return code(SrResult::BadChannel);
    }
    if (!rules.gainOk(s)) {
        return code(SrResult::BadGain);
    }
    if (!HasBufferLayout(s, rules.maxBufferCount, rules.maxSamplesPerBuffer)) {
        return code(SrResult::BadBufferLayout);
    }
    return code(SrResult::Success);
}

}  // namespace stimresp::daq
