#pragma once
// Refreshing a workbook file: open it, compute every formula of every sheet, save it.
// A formula the engine cannot compute keeps the value saved in the file, and so does
// every formula that reads it (engine/WorkbookModel.h); the saved file then asks the spreadsheet
// programs to recalculate it when they open it (WorkbookFile.h).

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace stimresp::spreadsheet::xlsx {

struct RecalculationSummary {
    size_t sheets = 0;
    size_t formulas = 0;  // every formula cell
    size_t kept = 0;      // of them, those that kept their saved values
    // Why they kept them: the reason (a function's name, "defined name total",
    // "circular reference", ...) and how many, most first, then by reason. A formula that
    // reads a kept one counts under that one's reason.
    std::vector<std::pair<std::string, size_t>> keptReasons;

    size_t Recalculated() const { return formulas - kept; }
};

// Reads input, calculates every formula (whatever the workbook's mode) and writes the
// result to output, which may be input itself: the save is safe (SafeSave.h), so a
// failure leaves input as it was and creates no output. Throws XlsxError naming the
// file and the cause.
RecalculationSummary RecalculateWorkbookFile(const std::filesystem::path& input,
                                             const std::filesystem::path& output);

}  // namespace stimresp::spreadsheet::xlsx
