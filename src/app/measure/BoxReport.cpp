#include "app/measure/BoxReport.h"

namespace stimresp::app::measure {

BoxReport ReportDecision(const frontpanel::BoxDecision& decision, std::string_view option,
                         std::string_view text, bool reportWarning) {
    BoxReport report;
    const std::string given = std::string(option) + " " + std::string(text);
    if (decision.refused) {
        report.refusal = given + " is out of range";
        return report;
    }
    if (decision.replacementText) {
        report.notes.push_back("note: " + given + " taken as " + *decision.replacementText);
    }
    if (decision.aliasingWarning && reportWarning) {
        report.notes.emplace_back(frontpanel::kAliasingWarning);
    }
    return report;
}

}  // namespace stimresp::app::measure
