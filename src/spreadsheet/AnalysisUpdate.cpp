// UpdateAnalysisWorkbook: the whole analysis of one measurement in the layout workbook.
#include <stdexcept>

#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/detail/Steps.h"
#include "spreadsheet/host/HostConstants.h"

namespace stimresp::spreadsheet {

namespace {

bool IsSet(CheckBoxValue value) {
    return value != 0;
}

// A through E of every logged row, read as the table scan reads it.
std::vector<std::vector<engine::Value>> LogRows(host::Worksheet& responseSheet) {
    std::vector<std::vector<engine::Value>> rows;
    for (int32_t r = 2;; ++r) {
        engine::Value frequency = responseSheet.Cells(r, 1).Value();
        if (frequency.IsEmpty() || (frequency.IsText() && frequency.AsText().empty())) {
            return rows;
        }
        std::vector<engine::Value>& row = rows.emplace_back();
        row.push_back(std::move(frequency));
        for (int column = 2; column <= 5; ++column) {
            row.push_back(responseSheet.Cells(r, column).Value());
        }
    }
}

}  // namespace

std::optional<UpdateResults> UpdateAnalysisWorkbook(
    std::span<const float> InputData, std::span<const float> OutputData,
    const wave::StimulusParameters& StimulusParameters, AnalysisPanel& panel, int16_t n,
    double samplingFrequency, bool reset, bool save, const SpreadsheetHost& host) {
    // 1. The transform length first; a measurement too long for it changes nothing.
    if (n > kMaxAnalysisSamples) {
        host.Dialogs().Message(TooManySamplesMessage(n), common::DialogButtons::Ok,
                               common::kApplicationTitle);
        return std::nullopt;
    }
    if (n < 1 || InputData.size() < static_cast<size_t>(n) ||
        OutputData.size() < static_cast<size_t>(n)) {
        throw std::invalid_argument(
            "UpdateAnalysisWorkbook: needs at least one sample and n samples in each array");
    }
    const auto L = static_cast<int16_t>(TransformLength(n));

    // 2 to 5.
    panel.SetStatusCaption(kStatusOpeningExcel);
    host::Application app = host.StartApplication();
    const std::string path = panel.ExcelLinkText();
    detail::Steps steps(app, path);
    host::Workbook workbook =
        steps.Run("opening the workbook", [&] { return app.Workbooks().Open(path); });
    struct Objects {
        host::Worksheet analysis;
        host::Worksheet response;
        host::Chart timeChart;
        host::Chart frequencyChart;
    };
    Objects objects = steps.Run("finding the sheets and charts", [&] {
        host::Worksheet analysis = workbook.Worksheets("Sheet1");
        host::Worksheet response = workbook.Worksheets("Sheet2");
        host::Chart timeChart = analysis.ChartObjects(1).Chart();
        host::Chart frequencyChart = analysis.ChartObjects(2).Chart();
        return Objects{analysis, response, timeChart, frequencyChart};
    });
    host::Worksheet& analysis = objects.analysis;
    host::Worksheet& response = objects.response;

    // 6, 7.
    steps.Run("showing the analysis sheet", [&] {
        if (IsSet(panel.MakeExcelVisibleValue())) {
            app.SetVisible(true);
            analysis.SetVisible(host::kSheetVisible);
        }
        analysis.Activate();
    });

    // 8 to 11.
    panel.SetStatusCaption(kStatusUpdatingData);
    steps.Run("loading the analysis add-ins", [&] { LoadAnalysisAddIns(app); });
    steps.Run("switching to manual calculation",
              [&] { app.SetCalculation(host::kCalculationManual); });
    steps.Run("writing the analysis sheet", [&] {
        const bool windowed = IsSet(panel.HanningValue());
        WriteAnalysisSheet(analysis, InputData, OutputData, StimulusParameters, L, n,
                           samplingFrequency, windowed);
    });

    // 12 to 14.
    panel.SetStatusCaption(kStatusPerformingFft);
    steps.Run("calculating", [&] { app.Calculate(); });
    steps.Run("running the Fourier transforms", [&] {
        const bool windowed = IsSet(panel.HanningValue());
        RunFourierTransforms(app, analysis, L, windowed, [&] { panel.ProcessPendingEvents(); });
    });

    // 15 to 19.
    panel.SetStatusCaption(kStatusRecalculating);
    steps.Run("recalculating", [&] { app.Calculate(); });
    steps.Run("switching to automatic calculation",
              [&] { app.SetCalculation(host::kCalculationAutomatic); });
    steps.Run("setting the chart axes", [&] {
        ConfigureChartAxes(objects.timeChart, analysis, n, kTimeDomainChart);
        ConfigureChartAxes(objects.frequencyChart, analysis, n, kFrequencyDomainChart);
    });
    steps.Run("unloading the analysis add-ins", [&] { UnloadAnalysisAddIns(app); });

    // 20, 21. Both set: the log holds only this point afterwards.
    if (reset) {
        steps.Run("clearing the frequency-response log",
                  [&] { ClearFrequencyResponseLog(response); });
    }
    if (save) {
        steps.Run("logging the frequency response", [&] {
            LogFrequencyResponse(app, workbook, analysis, response, StimulusParameters);
        });
    }

    // 22, and what the caller reports of the results.
    UpdateResults results = steps.Run("reading the results", [&] {
        analysis.Activate();
        analysis.Range("A1").Select();
        return UpdateResults{analysis.Range("N6").Value(), analysis.Range("N8").Value(),
                             analysis.Range("N10").Value(), analysis.Range("N14").Value(),
                             LogRows(response)};
    });

    // 23 to 25. Close asks about unsaved changes only in a visible application.
    if (IsSet(panel.SaveAfterUpdateValue())) {
        steps.Run("saving the workbook", [&] { workbook.Save(); });
    }
    steps.Run("closing the workbook", [&] { workbook.Close(); });
    steps.Run("quitting the spreadsheet application", [&] { app.Quit(); });

    // 26 to 28.
    panel.SetStatusCaption(kStatusUpdatingWindow);
    panel.SetStatusCaption(kStatusStopped);
    return results;
}

}  // namespace stimresp::spreadsheet
