#pragma once
// The pieces every verb's result output shares: a JSON value that is a number or null, the
// quality flags as a JSON array, one JSON object on one line, and the files line of the
// text output.
//
// Pure functions of their arguments; any thread.

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/engine/Value.h"
#include "wave/ResponseAnalysis.h"

namespace stimresp::app {

// The number, or null when there is none.
nlohmann::ordered_json NumberOrNull(const std::optional<double>& value);
// A cell's number, or null for anything else (an error, the phase's "#ERR", empty).
nlohmann::ordered_json NumberOrNull(const spreadsheet::engine::Value& value);

// The names of the flags that are set ("clipped", "low-signal", ...), in their order.
nlohmann::ordered_json FlagsJson(const wave::ResponseFlags& flags);

// The object on one line and a newline; bytes that are not UTF-8 are replaced.
void PrintJsonLine(std::ostream& out, const nlohmann::ordered_json& object);

// "<label><the files made printable, or none>" and a newline.
void PrintFilesLine(std::ostream& out, std::string_view label,
                    const std::vector<std::string>& files);

}  // namespace stimresp::app
