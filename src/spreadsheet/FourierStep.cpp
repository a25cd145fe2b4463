// The Fourier step: the two analysis add-ins and the two transforms.
#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/detail/Addresses.h"
#include "spreadsheet/host/HostConstants.h"

namespace stimresp::spreadsheet {

namespace {

// Always in this order.
constexpr std::string_view kAddInTitles[] = {host::kAnalysisToolPak, host::kAnalysisToolPakVba};

}  // namespace

void LoadAnalysisAddIns(host::Application& app) {
    for (const std::string_view title : kAddInTitles) {
        host::AddIn addIn = app.AddIns(title);
        if (!addIn.Installed()) {
            addIn.SetInstalled(true);
        }
    }
}

void UnloadAnalysisAddIns(host::Application& app) {
    for (const std::string_view title : kAddInTitles) {
        host::AddIn addIn = app.AddIns(title);
        if (addIn.Installed()) {
            addIn.SetInstalled(false);
        }
    }
}

void RunFourierTransforms(host::Application& app, host::Worksheet& sheet, int16_t L, bool windowed,
                          const std::function<void()>& processPendingEvents) {
    // 1. Both add-ins installed; loading sees to both at once.
    for (const std::string_view title : kAddInTitles) {
        if (!app.AddIns(title).Installed()) {
            LoadAnalysisAddIns(app);
        }
    }
    const int32_t lastRow = L + 1;

    // 2, 3. Empty output columns, waited for.
    sheet.Range(detail::FromRow2("E", "F", lastRow)).Clear();
    const host::Range firstOutput = sheet.Range("$E$2");
    const host::Range lastOutput = sheet.Range("$F$" + std::to_string(lastRow));
    while (!firstOutput.Value().IsEmpty() || !lastOutput.Value().IsEmpty()) {
        if (processPendingEvents) {
            processPendingEvents();
        }
    }

    // 4. Stimulus into E, then response into F: no inverse, no label row.
    const host::Range stimulus =
        sheet.Range(detail::FromRow2(windowed ? "L" : "C", windowed ? "L" : "C", lastRow));
    const host::Range response =
        sheet.Range(detail::FromRow2(windowed ? "M" : "D", windowed ? "M" : "D", lastRow));
    app.Run(host::kFourierMacro, stimulus, sheet.Range(detail::FromRow2("E", "E", lastRow)), false,
            false);
    app.Run(host::kFourierMacro, response, sheet.Range(detail::FromRow2("F", "F", lastRow)), false,
            false);

    // 5.
    sheet.Range("$A$1").Select();
}

}  // namespace stimresp::spreadsheet
