#include "spreadsheet/xlsx/Recalculation.h"

#include <algorithm>
#include <map>
#include <memory>

#include "common/WorkbookLock.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/WorkbookFile.h"
#include "spreadsheet/xlsx/XlsxError.h"

namespace stimresp::spreadsheet::xlsx {

RecalculationSummary RecalculateWorkbookFile(const std::filesystem::path& input,
                                             const std::filesystem::path& output) {
    // Both held from the read to the save (one lock when they are one file).
    std::unique_ptr<common::WorkbookLock> inputLock;
    std::unique_ptr<common::WorkbookLock> outputLock;
    try {
        inputLock = std::make_unique<common::WorkbookLock>(input);
        outputLock = std::make_unique<common::WorkbookLock>(output);
    } catch (const XlsxError&) {
        throw;
    } catch (const common::FileError& error) {
        throw XlsxError(error.File(), error.Reason());
    }
    auto workbook = ReadWorkbook(input);
    workbook->Calculate();
    RecalculationSummary summary;
    summary.sheets = workbook->SheetCount();
    std::map<std::string, size_t, std::less<>> reasons;
    for (size_t i = 0; i < workbook->SheetCount(); ++i) {
        workbook->SheetAt(i).ForEachCell([&](const engine::CellView& cell) {
            if (!cell.HasFormula()) {
                return;
            }
            ++summary.formulas;
            if (const std::string_view reason = cell.KeptReason(); !reason.empty()) {
                ++summary.kept;
                auto it = reasons.find(reason);
                if (it == reasons.end()) {
                    it = reasons.emplace(std::string(reason), 0).first;
                }
                ++it->second;
            }
        });
    }
    summary.keptReasons.assign(reasons.begin(), reasons.end());
    std::stable_sort(summary.keptReasons.begin(), summary.keptReasons.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    WriteWorkbook(*workbook, output);
    return summary;
}

}  // namespace stimresp::spreadsheet::xlsx
