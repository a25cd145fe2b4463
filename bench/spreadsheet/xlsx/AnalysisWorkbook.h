#pragma once
// The analysis sheet as the update leaves it, for the file benchmarks: the analysis
// itself writes n samples in A, C, D, the row-2 formulas filled down to L+1, the window
// columns and the N cells, calculates, runs the Fourier step into E and F (complex-number
// texts), calculates again and points the Sheet1 charts at the n rows; calculation is
// automatic afterwards. The session returned holds the workbook.

#include <cmath>
#include <complex>
#include <memory>

#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/engine/ComplexText.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/host/HostConstants.h"
#include "support/AnalysisSheetCells.h"

namespace stimresp::bench {

// What goes into E and F: the Fourier step's transforms, or made-up smooth spectra
// (magnitudes of about 1000 falling off, no rounding noise) for pictures whose scales
// should not depend on the transform's last bits.
enum class TransformTexts { FourierStep, SmoothSpectra };

// The above on the analysis sheet of a workbook that app holds open (its charts 1 and 2
// the time-domain and the frequency-domain chart).
inline void AnalyseSheet(spreadsheet::host::Application& app, spreadsheet::host::Worksheet& sheet,
                         int n, TransformTexts texts = TransformTexts::FourierStep) {
    using namespace spreadsheet;
    int length = 1;
    while (length < n) {
        length *= 2;
    }
    sheet.Activate();
    WriteBenchAnalysisSheet(app, sheet, n, length);
    app.Calculate();
    if (texts == TransformTexts::FourierStep) {
        LoadAnalysisAddIns(app);
        RunFourierTransforms(app, sheet, static_cast<int16_t>(length), true);
    } else {
        engine::Sheet& cells = sheet.Engine();
        for (int k = 0; k < length; ++k) {
            const std::complex<double> z(std::cos(0.1 * k) * 1234.5678901234,
                                         -std::sin(0.1 * k) * 987.654321);
            cells.SetValue({k + 2, 5}, engine::Value::Text(engine::FormatComplex(z)));
            cells.SetValue({k + 2, 6}, engine::Value::Text(engine::FormatComplex(z * 0.5)));
        }
    }
    app.Calculate();
    app.SetCalculation(host::kCalculationAutomatic);
    for (const int16_t kind : {kTimeDomainChart, kFrequencyDomainChart}) {
        host::Chart chart = sheet.ChartObjects(kind + 1).Chart();
        ConfigureChartAxes(chart, sheet, static_cast<int16_t>(n), kind);
    }
}

inline std::unique_ptr<AnalysisSheetSession> AnalysedWorkbook(
    std::unique_ptr<spreadsheet::engine::Workbook> workbook, int n) {
    auto session = std::make_unique<AnalysisSheetSession>(std::move(workbook));
    AnalyseSheet(session->App(), session->HostSheet(), n);
    return session;
}

}  // namespace stimresp::bench
