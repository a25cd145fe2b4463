#pragma once
// In-memory workbook files for the host tests and benchmarks, and a layout workbook
// built in code: "Sheet1" with the time-domain and the frequency-domain chart (two
// series each), "Sheet2" with the gain and the phase chart (one series each).

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/host/WorkbookFiles.h"

namespace stimresp::spreadsheet::host::fixtures {

inline std::unique_ptr<engine::Workbook> MakeLayoutWorkbook() {
    auto workbook = std::make_unique<engine::Workbook>();
    engine::Sheet& analysis = workbook->AddSheet("Sheet1");
    engine::Sheet& response = workbook->AddSheet("Sheet2");
    auto chartWithSeries = [](int count) {
        engine::Chart chart;
        chart.kind = engine::ChartKind::Scatter;
        chart.series.resize(static_cast<size_t>(count));
        return chart;
    };
    analysis.Charts().push_back(chartWithSeries(2));
    analysis.Charts().push_back(chartWithSeries(2));
    response.Charts().push_back(chartWithSeries(1));
    response.Charts().push_back(chartWithSeries(1));
    return workbook;
}

// Files are recipes that build a fresh workbook on each Open; a save records the path and
// the cells' values as text ("Sheet1!A1" -> "1.5").
class MemoryWorkbookFiles : public WorkbookFiles {
public:
    std::map<std::string, std::function<std::unique_ptr<engine::Workbook>()>> files;
    struct SavedFile {
        std::string path;
        std::map<std::string, std::string> cells;
    };
    std::vector<SavedFile> saves;

    std::unique_ptr<engine::Workbook> Open(const std::string& path) override {
        const auto it = files.find(path);
        if (it == files.end()) {
            throw std::runtime_error("no such file");
        }
        return it->second();
    }

    void Save(engine::Workbook& workbook, const std::string& path) override {
        workbook.CalculateOutOfDate();
        SavedFile saved{path, {}};
        for (size_t i = 0; i < workbook.SheetCount(); ++i) {
            const engine::Sheet& sheet = workbook.SheetAt(i);
            sheet.ForEachCell([&](const engine::CellView& cell) {
                saved.cells[sheet.Name() + "!" + engine::FormatCellAddress(cell.Address())] =
                    engine::DescribeValue(cell.CachedValue());
            });
        }
        saves.push_back(std::move(saved));
    }
};

}  // namespace stimresp::spreadsheet::host::fixtures
