#pragma once
// What the window's message boxes would show of a parameter box's rule (BoxDecision) on the
// text of a command-line option, as lines for the user: one reporter for the verbs that run
// the rules themselves (ParameterOptions) and for those that type into the panel's boxes
// (measure::PanelSession).
//
// Pure function; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontpanel/ParameterRules.h"

namespace stimresp::app::measure {

struct BoxReport {
    // "--amplitude 1e39 is out of range" for a refused value (without the program's name).
    std::optional<std::string> refusal;
    // "note: --samples 40000 taken as 32766", then the aliasing warning (when asked for).
    std::vector<std::string> notes;
};

// option names the value as the user typed it ("--samples"), text its value as given.
// The lines are not yet made printable.
BoxReport ReportDecision(const frontpanel::BoxDecision& decision, std::string_view option,
                         std::string_view text, bool reportWarning);

}  // namespace stimresp::app::measure
