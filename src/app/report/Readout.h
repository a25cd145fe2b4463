#pragma once
// The numbers of the verbs' text output, rounded to what they mean: a gain (a ratio) to 4
// significant digits, a level in dB and an angle in degrees to 2 decimals, a frequency to 6
// significant digits. The JSON output keeps every digit; these are for people.
//
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace stimresp::app {

// What the text output shows where a response has nothing above the noise: a gain of 0,
// whose level would be -inf dB and whose phase means nothing.
inline constexpr std::string_view kNoResponse = "no response above the noise";

std::string GainText(double gain);         // "0.8941"
std::string DecibelText(double decibels);  // "-0.97"; never "-0.00"
std::string DegreesText(double degrees);   // "-26.55"
std::string FrequencyText(double hertz);   // "1979.8", "0.1"

// Whether a transform's gain is a response at all: above 0 and with a finite level.
bool IsResponse(double gain);

}  // namespace stimresp::app
