#pragma once
// The distortion figures of a measurement as the command line shows them: text lines for a
// person (rounded to what they mean) and a JSON object at full precision.
//
// Pure formatting, no state; any thread.

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "wave/Distortion.h"

namespace stimresp::app {

// A few lines: the window and band, then the response's and the stimulus's THD, THD+N, SNR,
// noise and the harmonics' levels. A harmonic within three times the noise of one bin is
// shown as below the noise.
void PrintDistortion(std::ostream& out, const wave::DistortionResult& result);

// {"window", "bandwidth_hz", "analysed_samples", "response": {...}, "stimulus": {...}}; a
// level of no power (minus infinity in decibels) is null.
nlohmann::ordered_json DistortionJson(const wave::DistortionResult& result);

}  // namespace stimresp::app
