// stimresp recalc: recalculates every formula of a workbook and saves it. Formulas the
// engine cannot compute keep their saved values; the summary says how many and why.
#include <exception>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "app/Printable.h"
#include "app/VerbCommand.h"
#include "app/Verbs.h"
#include "app/WorkbookOutput.h"
#include "spreadsheet/xlsx/FileKinds.h"
#include "spreadsheet/xlsx/Recalculation.h"

namespace stimresp::app {

int RunRecalcVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    VerbCommand command(
        "recalc",
        "Opens the workbook IN, recalculates every formula of every sheet and saves it to\n"
        "OUT, or back over IN. A formula it cannot compute (a function it does not have, a\n"
        "name it cannot resolve, a circular reference, ...) keeps its saved value, as does\n"
        "every formula that uses it; the saved workbook then asks spreadsheet programs to\n"
        "recalculate it when they open it. The save is safe: on any failure the input is\n"
        "left as it was and no output is written. An existing OUT is replaced only when it\n"
        "is an .xlsx workbook or empty.");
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
            RefuseStreamAsWorkbook(target);
            spreadsheet::xlsx::CheckWorkbookTarget(target);
        }
        const auto summary = spreadsheet::xlsx::RecalculateWorkbookFile(input, target);
        out << "recalculated " << summary.Recalculated()
            << (summary.Recalculated() == 1 ? " formula" : " formulas") << " on " << summary.sheets
            << (summary.sheets == 1 ? " sheet" : " sheets") << " of " << Printable(input)
            << ", saved to " << Printable(target) << "\n";
        if (summary.kept > 0) {
            out << summary.kept
                << (summary.kept == 1 ? " formula kept its saved value: "
                                      : " formulas kept their saved values: ");
            for (size_t i = 0; i < summary.keptReasons.size(); ++i) {
                const auto& [reason, count] = summary.keptReasons[i];
                out << (i > 0 ? ", " : "") << Printable(reason) << " (" << count << ")";
            }
            out << "\n";
        }
    } catch (const std::exception& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }
    return 0;
}

}  // namespace stimresp::app
