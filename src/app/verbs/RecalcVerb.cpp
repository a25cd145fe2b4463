// stimresp recalc: recalculates every formula of a workbook and saves it.
#include <exception>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "app/Printable.h"
#include "app/VerbCommand.h"
#include "app/Verbs.h"
#include "spreadsheet/xlsx/Recalculation.h"
#include "spreadsheet/xlsx/SafeSave.h"

namespace stimresp::app {

int RunRecalcVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    VerbCommand command(
        "recalc",
        "Opens the workbook IN, recalculates every formula of every sheet and saves it to\n"
        "OUT, or back over IN. The save is safe: on any failure the input is left as it\n"
        "was and no output is written. An existing OUT is replaced only when it is an\n"
        ".xlsx workbook or empty.");
    std::string input;
    std::optional<std::string> output;
    command.Cli().add_option("IN", input, "the workbook to recalculate")->required()->type_name("");
    command.Cli().add_option("OUT", output, "where to save it (default: over IN)")->type_name("");
    if (const auto done = command.Parse(args, out, err)) {
        return *done;
    }
    const std::string target = output.value_or(input);
    try {
        if (const auto reason = spreadsheet::xlsx::ForeignDocumentReason(input)) {
            throw std::runtime_error(input + ": " + *reason);
        }
        // A second name that would be refused is refused before the work; a workbook
        // recalculated in place is read first, so a file that is no workbook is named so.
        if (output) {
            spreadsheet::xlsx::CheckWorkbookTarget(target);
        }
        const auto summary = spreadsheet::xlsx::RecalculateWorkbookFile(input, target);
        out << "recalculated " << summary.formulas << " formulas on " << summary.sheets
            << (summary.sheets == 1 ? " sheet" : " sheets") << " of " << Printable(input)
            << ", saved to " << Printable(target) << "\n";
    } catch (const std::exception& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }
    return 0;
}

}  // namespace stimresp::app
