#pragma once
// The plan of one measurement of the measure verb, from the panel's settings and the
// options about the run: how many buffers the run takes, how much of it settles, how many
// buffers the transform averages, how long the run may take, and whether the transform can
// analyse it at all. Beside SweepPlan, which plans every point of a sweep.
//
// The rules:
//   - a one-shot run fills the panel's two buffers; a continuous one takes --buffers K, or
//     ceil(S / C) + M buffers (S the settling cycles, C the cycles in a buffer, M
//     --average, 1 when not given), at least 1;
//   - the settling part S is --settle, or by default 64 cycles or, in a shorter run, all
//     but the last M buffers; a buffer that holds no whole number of cycles restarts the
//     wave in every buffer, so each buffer is analysed on its own and the default is 0;
//   - with --average M the run must leave M buffers after S;
//   - a run that is kept (no continuous save) holds at most 5e7 samples; a run streamed to
//     the continuous save keeps only its last M buffers, whatever its length, and the
//     transform analyses those (the part of S that reaches into them dropped).
// Whether the transform can analyse the run is tried on silence: a settling part the user
// gave that leaves no cycle is the user's to fix (a usage problem); any other setting the
// transform cannot take (no whole cycles, a stimulus of 0 V) only leaves the transform out.
//
// Pure computation; any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "wave/ResponseAnalysis.h"

namespace stimresp::app::measure {

struct MeasureRequest {
    // The panel's settings after its boxes read the options.
    int16_t samples = 0;           // NumberOfSamples
    double cycles = 0;             // StimulusParameters.Cycles
    double samplingFrequency = 0;  // Hz
    bool continuous = false;
    // The options about the run, when given.
    std::optional<int64_t> buffers;  // --buffers, 1 or more
    std::optional<int64_t> average;  // --average, 1 or more
    std::optional<double> settle;    // --settle, cycles, 0 or more
    // Every buffer goes to the continuous save as it is read and only the last M are kept.
    bool streamed = false;
};

struct MeasurePlan {
    int64_t runBuffers = 0;
    int64_t averagedBuffers = 1;  // M
    double settleCycles = 0;      // of the run, from its start
    bool settleGiven = false;     // --settle was given: kept as asked, even for a cut run
    // The buffers the run keeps for the transform: 0 every one, else the last M (streamed).
    int64_t keptBuffers = 0;
    // The transform's setup over the buffers kept of a whole run (AnalysisSetup for a run
    // that read fewer).
    wave::ResponseSetup setup;
    // Why the transform leaves this run out; nothing when it can analyse it.
    std::optional<std::string> noTransform;
    // How long the run may take before it counts as hung: 10 s and twice its length.
    std::chrono::milliseconds runLimit{0};

    // The transform's setup for the buffers a run kept: the settling part less the cycles
    // of the buffers dropped before them (RunRecord::droppedBuffers). A run cut short (an
    // interrupt: buffersRead below runBuffers) settles for at most the cycles before its
    // last M buffers unless --settle was given, so its analysis is of what it read (the
    // not-settled flag says whether the circuit had settled), as the window's readout does.
    wave::ResponseSetup AnalysisSetup(int64_t droppedBuffers) const {
        return AnalysisSetup(droppedBuffers, runBuffers);
    }
    wave::ResponseSetup AnalysisSetup(int64_t droppedBuffers, int64_t buffersRead) const;
};

// The plan, or nothing and one line for the user in `problem`: "--buffers 5 leaves fewer
// than 3 buffers after the settling part of 30 cycles", "--settle: After the settling part
// of 100 cycles no whole cycle is left ...", "the run of ... is too long to keep". stimulus
// is the wave the panel plays in every buffer (its OutputData).
std::optional<MeasurePlan> PlanMeasurement(const MeasureRequest& request,
                                           std::span<const float> stimulus, std::string& problem);

}  // namespace stimresp::app::measure
