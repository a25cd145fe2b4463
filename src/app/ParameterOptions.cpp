#include "app/ParameterOptions.h"

#include <ostream>

#include "app/Printable.h"

namespace stimresp::app {

bool ApplyParameterOption(std::string_view verb, const frontpanel::BoxDecision& decision,
                          std::string_view option, std::string_view text, bool reportWarning,
                          frontpanel::MeasurementState& state, std::ostream& err) {
    if (decision.refused) {
        err << "stimresp " << verb << ": --" << option << " " << Printable(text)
            << " is out of range\n";
        return false;
    }
    if (decision.replacementText) {
        err << "note: --" << option << " " << Printable(text) << " taken as "
            << *decision.replacementText << "\n";
    }
    if (decision.aliasingWarning && reportWarning) {
        err << frontpanel::kAliasingWarning << "\n";
    }
    frontpanel::ApplyDecision(decision, state);
    return true;
}

}  // namespace stimresp::app
