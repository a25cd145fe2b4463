#pragma once
// What the measure verb prints of a measurement: the readouts as text, or the one JSON
// object of --json.
//
// Pure functions of their arguments; any thread.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/measure/MeasurePlan.h"
#include "spreadsheet/ExcelInterface.h"
#include "wave/Distortion.h"
#include "wave/ResponseAnalysis.h"
#include "wave/StimulusParameters.h"

namespace stimresp::app {

struct MeasureReadout {
    // The settings the panel ran with.
    int16_t device = 0;
    int16_t samples = 0;
    double samplingFrequency = 0;
    wave::StimulusParameters stimulus;
    bool continuous = false;
    int32_t buffersRead = 0;
    // The buffers the run kept for the transform: all it read, or the last M of a run
    // streamed to the continuous save.
    int32_t analysedBuffers = 0;
    const measure::MeasurePlan* plan = nullptr;
    // The cycles the analysis dropped from the run's start: the plan's, or fewer for a run
    // cut short (MeasurePlan::AnalysisSetup).
    double settleCycles = 0;
    // The results.
    std::optional<wave::ResponseResult> transform;     // nothing when plan->noTransform
    std::optional<wave::DistortionResult> distortion;  // over the same samples
    std::optional<std::string> noTransform;            // why, when the transform left it out
    std::optional<double> crestPhaseDegrees;
    std::optional<spreadsheet::UpdateResults> update;
    std::vector<std::string> files;
    std::vector<std::string> statusTexts;
};

void PrintMeasureText(std::ostream& out, const MeasureReadout& readout);
nlohmann::ordered_json MeasureJson(const MeasureReadout& readout);

}  // namespace stimresp::app
