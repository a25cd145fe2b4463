#pragma once
// Options that set the front panel's parameters: each value goes through its box's rule
// (frontpanel/ParameterRules.h) as the window's handler would run it, and what the window
// would show is reported on stderr: a replaced text as a note, the aliasing warning, a
// refusal as the verb's error.

#include <iosfwd>
#include <string_view>

#include "frontpanel/MeasurementState.h"
#include "frontpanel/ParameterRules.h"

namespace stimresp::app {

// Applies decision (taken on text, the value of --option) to state. Reports on err
//   Warning: Aliasing will occur with this value!   (when reportWarning)
//   stimresp VERB: --samples 40000 is out of range: 1 to 32766
// and returns false for a refused value (state is then unchanged; see BoxReport.h).
bool ApplyParameterOption(std::string_view verb, const frontpanel::BoxDecision& decision,
                          std::string_view option, std::string_view text, bool reportWarning,
                          frontpanel::MeasurementState& state, std::ostream& err);

}  // namespace stimresp::app
