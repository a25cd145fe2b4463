// stimresp rawdata: a measurement saved as a new workbook of sample numbers, stimulus and
// response, as the front panel's "Save as Excel Data" saves it.
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/Printable.h"
#include "app/SampleFile.h"
#include "app/VerbCommand.h"
#include "app/Verbs.h"
#include "app/WorkbookOutput.h"
#include "common/Dialogs.h"
#include "frontpanel/MeasurementState.h"
#include "spreadsheet/ExcelInterface.h"

namespace stimresp::app {

int RunRawDataVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    VerbCommand command("rawdata",
                        "Writes the response (--ai) and the stimulus (--ao), one value a line,\n"
                        "into a new workbook: row i+1 holds sample number i, the stimulus and\n"
                        "the response (at most 32766 rows). The file name is used as given;\n"
                        "an existing FILE is replaced safely, and only when it is an .xlsx\n"
                        "workbook or empty.");
    std::optional<std::string> aiPath;
    std::optional<std::string> aoPath;
    std::optional<std::string> outPath;
    command.AddTextOption("--ai", aiPath, "FILE", "response file (analog input), one value a line")
        ->required();
    command
        .AddTextOption("--ao", aoPath, "FILE", "stimulus file (analog output), one value a line")
        ->required();
    command.AddTextOption("--out", outPath, "FILE", "the workbook to write")->required();
    if (const auto done = command.Parse(args, out, err)) {
        return *done;
    }

    try {
        RefuseStreamAsWorkbook(*outPath);
        const auto [response, stimulus] =
            ReadSamplePair(*aiPath, *aoPath, frontpanel::kMaxNumberOfSamples);
        // A command line has no one to ask: an existing file is replaced.
        common::ScriptedDialogs dialogs;
        dialogs.fallbackYesNo = common::DialogAnswer::Yes;
        spreadsheet::SaveRawDataWorkbook(response, stimulus, *outPath,
                                         static_cast<int16_t>(response.size()),
                                         spreadsheet::SpreadsheetHost(dialogs));
        out << "wrote " << response.size() << " samples to the workbook " << Printable(*outPath)
            << "\n";
    } catch (const std::exception& e) {
        command.ReportFailure(e.what(), err);
        return 2;
    }
    return 0;
}

}  // namespace stimresp::app
