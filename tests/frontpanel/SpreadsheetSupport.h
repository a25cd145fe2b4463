#pragma once
// The layout workbook and what the spreadsheet commands leave in files, for the tests of
// "Update Excel" and "Save as Excel Data" with and without the window; and an observer that
// records what a visible spreadsheet application shows.

#include <filesystem>
#include <string>
#include <vector>

#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/host/ApplicationObserver.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::frontpanel::testing {

// The frequencies (column A) of the log on Sheet2 of the workbook file, row 2 on.
inline std::vector<double> LoggedFrequencies(const std::filesystem::path& layout) {
    auto workbook = spreadsheet::xlsx::ReadWorkbook(layout);
    spreadsheet::engine::Sheet& log = *workbook->FindSheet("Sheet2");
    std::vector<double> frequencies;
    for (int32_t row = 2;; ++row) {
        const spreadsheet::engine::Value value = log.GetValue({row, 1});
        if (!value.IsNumber()) {
            return frequencies;
        }
        frequencies.push_back(value.AsNumber());
    }
}

// The rows of the raw-data workbook's Sheet1 that hold a sample number (column A).
inline int32_t RawDataRows(const std::filesystem::path& file) {
    auto workbook = spreadsheet::xlsx::ReadWorkbook(file);
    spreadsheet::engine::Sheet& sheet = *workbook->FindSheet("Sheet1");
    int32_t rows = 0;
    while (sheet.GetValue({rows + 2, 1}).IsNumber()) {
        ++rows;
    }
    return rows;
}

// "shown", "changed", "closed", "hidden", in the order they came.
class RecordingSpreadsheetObserver final : public spreadsheet::host::ApplicationObserver {
public:
    void VisibleChanged(bool visible, spreadsheet::engine::Workbook*) override {
        notices.emplace_back(visible ? "shown" : "hidden");
    }
    void WorkbookChanged(spreadsheet::engine::Workbook&) override {
        notices.emplace_back("changed");
    }
    void WorkbookClosed(spreadsheet::engine::Workbook&) override { notices.emplace_back("closed"); }
    std::vector<std::string> notices;
};

}  // namespace stimresp::frontpanel::testing
