#include "spreadsheet/xlsx/Recalculation.h"

#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::spreadsheet::xlsx {

RecalculationSummary RecalculateWorkbookFile(const std::filesystem::path& input,
                                             const std::filesystem::path& output) {
    auto workbook = ReadWorkbook(input);
    workbook->Calculate();
    RecalculationSummary summary;
    summary.sheets = workbook->SheetCount();
    for (size_t i = 0; i < workbook->SheetCount(); ++i) {
        workbook->SheetAt(i).ForEachCell([&](const engine::CellView& cell) {
            if (cell.HasFormula()) {
                ++summary.formulas;
            }
        });
    }
    WriteWorkbook(*workbook, output);
    return summary;
}

}  // namespace stimresp::spreadsheet::xlsx
