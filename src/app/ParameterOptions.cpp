#include "app/ParameterOptions.h"

#include <ostream>

#include "app/Printable.h"
#include "app/measure/BoxReport.h"

namespace stimresp::app {

bool ApplyParameterOption(std::string_view verb, const frontpanel::BoxDecision& decision,
                          std::string_view option, std::string_view text, bool reportWarning,
                          frontpanel::MeasurementState& state, std::ostream& err) {
    const measure::BoxReport report =
        measure::ReportDecision(decision, "--" + std::string(option), text, reportWarning);
    if (report.refusal) {
        err << "stimresp " << verb << ": " << Printable(*report.refusal) << "\n";
        return false;
    }
    for (const std::string& note : report.notes) {
        err << Printable(note) << "\n";
    }
    frontpanel::ApplyDecision(decision, state);
    return true;
}

}  // namespace stimresp::app
