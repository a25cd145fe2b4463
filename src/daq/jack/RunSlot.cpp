#include "daq/jack/RunSlot.h"

#include <algorithm>

namespace stimresp::daq::jack {

void MovePeriod(RunSlot& slot, float* out, const float* in, const float* ref, uint32_t frames,
                float& hold) {
    const size_t played = slot.output->Read(out, frames);
    if (played < frames) {
        std::fill(out + played, out + frames, hold);
        slot.underrun.store(true, std::memory_order_relaxed);
    }
    hold = out[frames - 1];
    if (!slot.input->Write(in, frames)) {
        slot.overflow.store(true, std::memory_order_relaxed);
    }
    if (slot.reference != nullptr && !slot.reference->Write(ref, frames)) {
        slot.overflow.store(true, std::memory_order_relaxed);
    }
    slot.cycles.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace stimresp::daq::jack
