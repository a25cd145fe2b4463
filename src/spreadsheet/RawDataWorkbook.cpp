// SaveRawDataWorkbook: the measurement as a new workbook of sample number, stimulus and
// response.
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/detail/Steps.h"

namespace stimresp::spreadsheet {

namespace {

constexpr int kColumnSample = 1;
constexpr int kColumnStimulus = 2;
constexpr int kColumnResponse = 3;

// A file (or anything else) at the path that saving would replace.
bool Exists(const std::string& fileName) {
    std::error_code error;
    return std::filesystem::symlink_status(fileName, error).type() !=
           std::filesystem::file_type::not_found;
}

}  // namespace

RawDataOutcome SaveRawDataWorkbook(std::span<const float> InputData,
                                   std::span<const float> OutputData, const std::string& fileName,
                                   int16_t N, const SpreadsheetHost& host) {
    if (N < 0 || InputData.size() < static_cast<size_t>(N) ||
        OutputData.size() < static_cast<size_t>(N)) {
        throw std::invalid_argument("SaveRawDataWorkbook: the arrays hold fewer than N samples");
    }
    // 1. Its own instance, never shown.
    host::Application app = host.StartApplication();
    detail::Steps steps(app, fileName);

    // 2, 3.
    host::Workbook workbook = steps.Run("adding a workbook", [&] { return app.Workbooks().Add(); });
    host::Worksheet sheet =
        steps.Run("finding the sheet", [&] { return workbook.Worksheets("Sheet1"); });

    // 4. Three cells a sample, in index order.
    steps.Run("writing the samples", [&] {
        for (int32_t i = 0; i < N; ++i) {
            const int32_t row = i + 2;
            sheet.Cells(row, kColumnSample).SetValue(i + 1);
            sheet.Cells(row, kColumnStimulus).SetValue(static_cast<double>(OutputData[i]));
            sheet.Cells(row, kColumnResponse).SetValue(static_cast<double>(InputData[i]));
        }
    });

    // 5. The file name exactly as given; a file there is replaced only when the user says
    // so, and then safely: a failed save leaves it as it was.
    bool replace = true;
    if (Exists(fileName)) {
        replace = host.Dialogs().Message(fileName + " already exists. Replace it?",
                                         common::DialogButtons::YesNo,
                                         common::kApplicationTitle) == common::DialogAnswer::Yes;
    }
    if (replace) {
        steps.Run("saving the raw-data workbook", [&] { sheet.SaveAs(fileName); });
    }

    // 6 to 8. Nothing is pending after the save; without one the new workbook's changes
    // are discarded, as the application is not visible.
    steps.Run("closing the workbook", [&] { workbook.Close(); });
    steps.Run("quitting the spreadsheet application", [&] { app.Quit(); });
    return replace ? RawDataOutcome::Saved : RawDataOutcome::NotReplaced;
}

}  // namespace stimresp::spreadsheet
