#pragma once
// The buffers of a driver's service request, shared by its run's worker (which fills the
// input buffers) and the owner (which reads and writes them with method 160): the same for
// every driver.
//
// Threading: the mutex guards every member; TransferBufferSamples takes it.

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "daq/Driver.h"

namespace stimresp::daq {

// count buffers of size samples each, in volts.
struct BufferSet {
    std::mutex mutex;
    int32_t count = 0;
    int32_t size = 0;
    std::vector<float> samples;
    std::vector<uint8_t> unread;  // per buffer: filled and not yet read (input)

    // Allocates count x size zeroed samples (keeps them when the shape is unchanged and
    // keepContents is true).
    void Reshape(int32_t newCount, int32_t newSize, bool keepContents);
};

// The request's buffer count and samples per buffer are a layout the driver can hold:
// 1 to maxCount buffers of a whole number of samples, 1 to maxSamples.
bool HasBufferLayout(const RequestSettings& settings, int32_t maxCount, int32_t maxSamples);

// Method 160 on a request's buffers: copies count samples from firstSample of the buffer
// bufferIndex into samples (input; the buffer is then read) or from samples into it
// (output). Outside a run (running false) the buffers first take the configured layout,
// where it is one (HasBufferLayout). Returns kTransferSuccess, or 0 for a conversion other
// than volts, another subsystem, or a range outside the buffers.
int32_t TransferBufferSamples(BufferSet& set, const RequestSettings& settings, bool running,
                              int32_t maxCount, int32_t maxSamples, int16_t bufferIndex,
                              int32_t firstSample, int32_t count, std::span<float> samples,
                              int32_t conversion);

}  // namespace stimresp::daq
