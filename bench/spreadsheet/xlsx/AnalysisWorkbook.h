#pragma once
// The analysis sheet as the update leaves it, for the file benchmarks: the analysis
// itself writes n samples in A, C, D, the row-2 formulas filled down to L+1, the window
// columns and the N cells, calculates, runs the Fourier step into E and F (complex-number
// texts), calculates again and points the Sheet1 charts at the n rows; calculation is
// automatic afterwards. The session returned holds the workbook.

#include <memory>

#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/engine/Workbook.h"
#include "spreadsheet/host/HostConstants.h"
#include "support/AnalysisSheetCells.h"

namespace stimresp::bench {

inline std::unique_ptr<AnalysisSheetSession> AnalysedWorkbook(
    std::unique_ptr<spreadsheet::engine::Workbook> workbook, int n) {
    using namespace spreadsheet;
    int length = 1;
    while (length < n) {
        length *= 2;
    }
    auto session = std::make_unique<AnalysisSheetSession>(std::move(workbook));
    session->Write(n, length);
    session->App().Calculate();
    session->Transform(length);
    session->App().Calculate();
    session->App().SetCalculation(host::kCalculationAutomatic);
    host::Worksheet& sheet = session->HostSheet();
    for (const int16_t kind : {kTimeDomainChart, kFrequencyDomainChart}) {
        host::Chart chart = sheet.ChartObjects(kind + 1).Chart();
        ConfigureChartAxes(chart, sheet, static_cast<int16_t>(n), kind);
    }
    return session;
}

}  // namespace stimresp::bench
