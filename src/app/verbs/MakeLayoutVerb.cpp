// stimresp make-layout: writes the default layout workbook that the analysis updates.
#include <exception>
#include <ostream>
#include <string>

#include "app/Printable.h"
#include "app/VerbCommand.h"
#include "app/Verbs.h"
#include "app/WorkbookOutput.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"

namespace stimresp::app {

int RunMakeLayoutVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    VerbCommand command("make-layout",
                        "Writes the default layout workbook (Sheet1: the analysis sheet with its\n"
                        "time-domain and frequency-domain charts; Sheet2: the frequency-response\n"
                        "log with its gain and phase charts) to FILE, replacing it safely. An\n"
                        "existing FILE is replaced only when it is an .xlsx workbook or empty.");
    std::string file;
    command.Cli().add_option("FILE", file, "the workbook to write")->required()->type_name("");
    if (const auto done = command.Parse(args, out, err)) {
        return *done;
    }
    try {
        RefuseStreamAsWorkbook(file);
        spreadsheet::xlsx::WriteLayoutWorkbook(file);
    } catch (const std::exception& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }
    out << "wrote the layout workbook " << Printable(file) << "\n";
    return 0;
}

}  // namespace stimresp::app
