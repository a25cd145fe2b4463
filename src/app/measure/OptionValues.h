#pragma once
// Values of the measurement verbs' options that are not parameter boxes of the panel: whole
// counts (device, points, buffers) and plain numbers (frequencies, settling cycles), read
// from option texts that the command line has already checked to be numbers in full.
//
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stimresp::app::measure {

// The number a text holds ("2.5e3", " +7 "), or nothing when it is not a finite number.
std::optional<double> NumberValue(std::string_view text);

// The whole number from minimum to maximum a text holds ("16", "1e2"); otherwise the
// message "--points must be a whole number from 2 to 100000, not \"2.5\"" (option, the
// range and the text as given) in `problem`.
std::optional<int64_t> WholeValue(std::string_view option, std::string_view text, int64_t minimum,
                                  int64_t maximum, std::string& problem);

// The whole number a text holds, for a count whose range its reader checks ("--points");
// otherwise the message "--points must be a whole number, not \"2.5\"" or, beyond int32,
// "--points 1e30 is out of range: a whole number up to 2147483647" in `problem`.
std::optional<int32_t> WholeCount(std::string_view option, std::string_view text,
                                  std::string& problem);

// The band of --bandwidth in hertz, above 0 and at most 1e7; otherwise the message
// "--bandwidth must be above 0 and at most 10000000 Hz, not \"-1\"" in `problem`.
std::optional<double> BandwidthValue(const std::string& text, std::string& problem);

}  // namespace stimresp::app::measure
