#pragma once
// What the command line makes of a parameter box's rule (BoxDecision) on the text of an
// option, as lines for the user: one reporter for the verbs that run the rules themselves
// (ParameterOptions) and for those that type into the panel's boxes
// (measure::PanelSession).
//
// The window replaces a value outside a box's limits by the limit; on the command line a
// replaced value is refused instead, naming the range ("--rate -5 is out of range: 1 to
// 333333"), so a script never runs with a value it did not ask for. So are cycles beyond
// kMostCycles, which the box takes but no buffer resolves (above 2^24 a single-precision
// number no longer holds every whole count), and a value beyond the single-precision
// range, which the box refuses too.
//
// Pure function; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontpanel/ParameterRules.h"

namespace stimresp::app::measure {

inline constexpr double kMostCycles = 16777216.0;  // 2^24

struct BoxReport {
    // "--amplitude 1e39 is out of range" for a refused value (without the program's name).
    std::optional<std::string> refusal;
    // The aliasing warning (when asked for).
    std::vector<std::string> notes;
};

// option names the value as the user typed it ("--samples"), text its value as given.
// The lines are not yet made printable.
BoxReport ReportDecision(const frontpanel::BoxDecision& decision, std::string_view option,
                         std::string_view text, bool reportWarning);

}  // namespace stimresp::app::measure
