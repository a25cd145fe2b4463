#include "daq/RequestBuffers.h"

#include <algorithm>
#include <cmath>

#include "daq/DispatchIds.h"

namespace stimresp::daq {
namespace {

bool IsWholeNumber(float value) {
    return std::isfinite(value) && std::floor(value) == value;
}

}  // namespace

void BufferSet::Reshape(int32_t newCount, int32_t newSize, bool keepContents) {
    if (keepContents && count == newCount && size == newSize) {
        return;
    }
    count = newCount;
    size = newSize;
    samples.assign(static_cast<size_t>(newCount) * static_cast<size_t>(newSize), 0.0F);
    unread.assign(static_cast<size_t>(newCount), 0);
}

bool HasBufferLayout(const RequestSettings& settings, int32_t maxCount, int32_t maxSamples) {
    return settings.bufferCount >= 1 && settings.bufferCount <= maxCount &&
           IsWholeNumber(settings.samplesPerBuffer) && settings.samplesPerBuffer >= 1.0F &&
           settings.samplesPerBuffer <= static_cast<float>(maxSamples);
}

int32_t TransferBufferSamples(BufferSet& set, const RequestSettings& settings, bool running,
                              int32_t maxCount, int32_t maxSamples, int16_t bufferIndex,
                              int32_t firstSample, int32_t count, std::span<float> samples,
                              int32_t conversion) {
    constexpr int32_t kFailure = 0;
    const bool input = settings.subsystem == ToInt16(SrSubsystem::AnalogInput);
    const bool output = settings.subsystem == ToInt16(SrSubsystem::AnalogOutput);
    if (conversion != kConversionVoltsSingle || (!input && !output)) {
        return kFailure;
    }
    std::lock_guard lock(set.mutex);
    // Outside a run the buffers follow the configured layout.
    if (!running && HasBufferLayout(settings, maxCount, maxSamples)) {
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

}  // namespace stimresp::daq
