#include "app/report/MeasureReport.h"

#include <ostream>

#include "app/report/DistortionReport.h"
#include "app/report/Readout.h"
#include "app/report/ResultOutput.h"
#include "common/NumberText.h"

namespace stimresp::app {

using nlohmann::ordered_json;

void PrintMeasureText(std::ostream& out, const MeasureReadout& readout) {
    const std::optional<wave::ResponseResult>& result = readout.transform;
    const std::optional<double>& crest = readout.crestPhaseDegrees;
    out << "frequency (Hz):      " << FrequencyText(readout.stimulus.ActualFrequency) << "\n";
    const bool response = result && IsResponse(result->gain);
    if (response) {
        out << "gain:                " << GainText(result->gain) << "\n"
            << "gain (dB):           " << DecibelText(result->gainDb) << "\n";
    } else if (result) {
        out << "gain:                " << kNoResponse << "\n";
    } else {
        out << "gain:                none (no DFT analysis)\n";
    }
    out << "crest phase (deg):   " << (crest ? DegreesText(*crest) : "none (no crest)")
        << (crest ? "  (workbook, a lag is positive)" : "") << "\n";
    if (result) {
        if (response) {
            out << "DFT phase (deg):     " << DegreesText(result->phaseDegrees)
                << "  (a lag is negative)\n";
        }
        out << "flags:               "
            << (result->flags.Any() ? wave::FlagText(result->flags, ", ") : "none") << "\n"
            << "analysed:            " << common::ShortestText(result->analysedCycles)
            << " cycles of "
            << (readout.analysedBuffers < readout.buffersRead
                    ? "the last " + std::to_string(readout.analysedBuffers) + " of "
                    : std::string())
            << readout.buffersRead << " buffers after "
            << common::ShortestText(readout.settleCycles) << " settling\n";
    }
    if (readout.distortion) {
        PrintDistortion(out, *readout.distortion);
    }
    PrintFilesLine(out, "files:               ", readout.files);
}

ordered_json MeasureJson(const MeasureReadout& readout) {
    const std::optional<wave::ResponseResult>& result = readout.transform;
    const auto orNull = [&](auto member) {
        return result ? ordered_json((*result).*member) : ordered_json(nullptr);
    };
    ordered_json parameters;
    parameters["device"] = readout.device;
    parameters["samples"] = readout.samples;
    parameters["rate_hz"] = readout.samplingFrequency;
    parameters["cycles"] = readout.stimulus.Cycles;
    parameters["amplitude"] = readout.stimulus.Amplitude;
    parameters["offset"] = readout.stimulus.Offset;
    parameters["continuous"] = readout.continuous;
    parameters["buffers"] = readout.buffersRead;
    parameters["analysed_buffers"] = readout.analysedBuffers;
    parameters["settle_cycles"] = readout.settleCycles;
    parameters["average"] = readout.plan->averagedBuffers;
    ordered_json object;
    object["parameters"] = parameters;
    object["frequency_hz"] = readout.stimulus.ActualFrequency;
    object["gain"] = orNull(&wave::ResponseResult::gain);
    // No response: no level (it would be -inf) and no phase.
    const bool response = result && IsResponse(result->gain);
    object["gain_db"] = response ? ordered_json(result->gainDb) : ordered_json(nullptr);
    object["phase_crest_degrees"] = NumberOrNull(readout.crestPhaseDegrees);
    object["phase_dft_degrees"] =
        response ? ordered_json(result->phaseDegrees) : ordered_json(nullptr);
    object["flags"] = result ? FlagsJson(result->flags) : ordered_json::array();
    object["files"] = readout.files;
    object["analysed_cycles"] = orNull(&wave::ResponseResult::analysedCycles);
    object["noise_floor_volts"] = orNull(&wave::ResponseResult::noiseFloor);
    object["no_dft_reason"] =
        readout.noTransform ? ordered_json(*readout.noTransform) : ordered_json(nullptr);
    object["distortion"] =
        readout.distortion ? DistortionJson(*readout.distortion) : ordered_json(nullptr);
    if (readout.update) {
        const spreadsheet::UpdateResults& update = *readout.update;
        object["workbook"] = {{"frequency_hz", NumberOrNull(update.frequency)},
                              {"gain", NumberOrNull(update.gain)},
                              {"gain_db", NumberOrNull(update.gainDb)},
                              {"phase_degrees", NumberOrNull(update.phaseDegrees)}};
    }
    object["status_texts"] = readout.statusTexts;
    return object;
}

}  // namespace stimresp::app
