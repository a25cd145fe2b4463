#pragma once
// The running acquisition as the process callback sees it (JackClient.h), and the move of
// one period between the ports' buffers and its rings.
//
// Threading: the state and flags are atomics; the rings are single-producer,
// single-consumer (SampleRing.h). MovePeriod runs on JACK's real-time thread: it never
// blocks, locks or allocates.

#include <atomic>
#include <cstdint>
#include <semaphore>

#include "daq/jack/SampleRing.h"

namespace stimresp::daq::jack {

// The acquisition that the process callback serves: at most one at a time.
struct RunSlot {
    enum State : int { Idle = 0, Armed = 1, Running = 2, Stopping = 3 };

    std::atomic<int> state{Idle};
    // Set before arming, read by the callback while the slot is not idle.
    int device = -1;
    SampleRing* output = nullptr;     // server-rate samples to play, full scale 1.0
    SampleRing* input = nullptr;      // server-rate samples of the response port
    SampleRing* reference = nullptr;  // of the reference port, or nullptr
    // Written by the callback.
    std::atomic<uint32_t> startFrame{0};
    std::atomic<uint64_t> cycles{0};     // process cycles since the run was armed
    std::atomic<bool> underrun{false};   // the worker did not keep the output ahead
    std::atomic<bool> overflow{false};   // the worker did not empty an input ring in time
    std::atomic<bool> frameJump{false};  // the server skipped frames (an xrun)
    // The graph stalled: the callback came three periods or more after the one before
    // (a client that overran its cycle held the server back).
    std::atomic<bool> stalled{false};
    std::counting_semaphore<> wake{0};  // released once per process cycle
};

// One period of a running slot: plays `frames` samples from the output ring into out (the
// last one held where the ring runs short: an underrun), and records in (and ref, when the
// slot has a reference) into the input rings (an overflow where they have no room).
// hold carries the last sample played from one period to the next.
void MovePeriod(RunSlot& slot, float* out, const float* in, const float* ref, uint32_t frames,
                float& hold);

}  // namespace stimresp::daq::jack
