// stimresp make-layout: writes the default layout workbook that the analysis updates.
#include <exception>
#include <ostream>
#include <string>

#include "app/Options.h"
#include "app/Verbs.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"

namespace stimresp::app {

int RunMakeLayoutVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const auto parsed = ParseVerbOptions("make-layout", args, {}, err, 1);
    if (!parsed) {
        return 2;
    }
    if (parsed->help) {
        out << HelpText("make-layout", "FILE",
                        "Writes the default layout workbook (Sheet1: the analysis sheet with its\n"
                        "time-domain and frequency-domain charts; Sheet2: the frequency-response\n"
                        "log with its gain and phase charts) to FILE, replacing it safely.",
                        {});
        return 0;
    }
    if (parsed->positional.size() != 1) {
        ReportUsageError("make-layout", "the file to write is needed", err);
        return 2;
    }
    const std::string& file = parsed->positional[0];
    try {
        spreadsheet::xlsx::WriteLayoutWorkbook(file);
    } catch (const std::exception& e) {
        err << "stimresp make-layout: " << e.what() << "\n";
        return 2;
    }
    out << "wrote the layout workbook " << file << "\n";
    return 0;
}

}  // namespace stimresp::app
