// stimresp recalc: opens a workbook, computes every formula of every sheet and saves it.
#include <exception>
#include <ostream>
#include <string>

#include "app/Options.h"
#include "app/Verbs.h"
#include "spreadsheet/xlsx/Recalculation.h"

namespace stimresp::app {

int RunRecalcVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const auto parsed = ParseVerbOptions("recalc", args, {}, err, 2);
    if (!parsed) {
        return 2;
    }
    if (parsed->help) {
        out << HelpText(
            "recalc", "IN.xlsx [OUT.xlsx]",
            "Opens the workbook IN.xlsx, recalculates every formula of every sheet and\n"
            "saves it to OUT.xlsx, or back over IN.xlsx. The save is safe: on any failure\n"
            "the input is left as it was and no output is written.",
            {});
        return 0;
    }
    if (parsed->positional.empty()) {
        ReportUsageError("recalc", "the workbook to recalculate is needed", err);
        return 2;
    }
    const std::string& input = parsed->positional[0];
    const std::string& output = parsed->positional.size() > 1 ? parsed->positional[1] : input;
    try {
        const auto summary = spreadsheet::xlsx::RecalculateWorkbookFile(input, output);
        out << "recalculated " << summary.formulas << " formulas on " << summary.sheets
            << (summary.sheets == 1 ? " sheet" : " sheets") << " of " << input << ", saved to "
            << output << "\n";
    } catch (const std::exception& e) {
        err << "stimresp recalc: " << e.what() << "\n";
        return 2;
    }
    return 0;
}

}  // namespace stimresp::app
