#include "daq/OutputPlan.h"

#include "daq/ResultCodes.h"

namespace stimresp::daq {

int16_t StopOutputPlan(OutputPlan& plan, const DisarmOutput& disarm) {
    std::lock_guard lock(plan.mutex);
    switch (plan.state) {
        case OutputPlan::State::Armed:
            plan.state = OutputPlan::State::Done;
            disarm(plan.device, &plan);
            return ToInt16(SrResult::Success);
        case OutputPlan::State::Running:
            // The input's worker ends the output at its next buffer.
            plan.stopRequested = true;
            return ToInt16(SrResult::Success);
        case OutputPlan::State::Halted:
            plan.state = OutputPlan::State::Done;
            plan.events->Raise(SrEvent::TaskDone, 0, plan.tag);
            return ToInt16(SrResult::Success);
        case OutputPlan::State::Done:
            break;
    }
    return ToInt16(SrResult::NotRunning);
}

void EndOutputPlan(OutputPlan& plan, const DisarmOutput& disarm) {
    std::lock_guard lock(plan.mutex);
    if (plan.state == OutputPlan::State::Armed) {
        disarm(plan.device, &plan);
    }
    if (plan.state == OutputPlan::State::Running) {
        plan.stopRequested = true;
    } else {
        plan.state = OutputPlan::State::Done;
    }
}

}  // namespace stimresp::daq
