// The workbook an update saved, handed to the workbook window instead of reading the file
// back: when it is kept and handed over, and that what is handed over is the file's
// content, cell for cell and chart for chart, as a read of the file gives it.

#include "frontpanel/KeptWorkbookFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BoardForTests.h"
#include "common/Dialogs.h"
#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/SpreadsheetHost.h"
#include "spreadsheet/analysis/AnalysisTestSupport.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"
#include "spreadsheet/xlsx/WorkbookFile.h"
#include "spreadsheet/xlsx/WorkbookPresentation.h"

namespace stimresp::frontpanel {
namespace {

namespace engine = spreadsheet::engine;
namespace host = spreadsheet::host;
using testing::ReadFile;
using testing::TemporaryFolder;

class KeptWorkbookFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        layout = folder.Path() / "layout.xlsx";
        spreadsheet::xlsx::WriteLayoutWorkbook(layout);
    }

    std::shared_ptr<KeptWorkbookFiles> files = std::make_shared<KeptWorkbookFiles>();
    common::ScriptedDialogs dialogs;
    TemporaryFolder folder;
    std::filesystem::path layout;
};

TEST_F(KeptWorkbookFilesTest, OnlyTheUnchangedSaveOfAnUnchangedFileIsHandedOver) {
    struct Case {
        const char* name;
        bool keep = true;  // KeepNextSaved before the workbook is opened
        bool save = true;
        // After the save, before Close: through the host, or past it on the engine.
        std::function<void(host::Workbook&)> afterSave;
        // After Close, before TakeSaved; returns the path to ask for (layout unless set).
        std::function<std::filesystem::path(const std::filesystem::path& layout)> afterClose;
        bool handedOver = false;
    };
    const Case cases[] = {
        {"saved and closed", true, true, {}, {}, true},
        {"not asked to keep", false, true, {}, {}, false},
        {"closed without a save", true, false, {}, {}, false},
        {"changed through the host after the save",
         true,
         true,
         [](host::Workbook& workbook) { workbook.Worksheets("Sheet1").Range("A3").SetValue(7.0); },
         {},
         false},
        {"a cell written on the engine after the save",
         true,
         true,
         [](host::Workbook& workbook) {
             workbook.Engine().FindSheet("Sheet2")->SetValue({9, 9}, engine::Value::Number(1));
         },
         {},
         false},
        {"the file written again by another program",
         true,
         true,
         {},
         [](const std::filesystem::path& path) {
             const std::string bytes = ReadFile(path);
             std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
             return path;
         },
         false},
        {"the file replaced by a copy",
         true,
         true,
         {},
         [](const std::filesystem::path& path) {
             const std::filesystem::path copy = path.string() + ".copy";
             std::filesystem::copy_file(path, copy);
             std::filesystem::rename(copy, path);
             return path;
         },
         false},
        {"another file asked for",
         true,
         true,
         {},
         [](const std::filesystem::path& path) {
             const std::filesystem::path other = path.parent_path() / "other.xlsx";
             std::filesystem::copy_file(path, other);
             return other;
         },
         false},
        {"the file removed",
         true,
         true,
         {},
         [](const std::filesystem::path& path) {
             std::filesystem::remove(path);
             return path;
         },
         false},
        {"asked for through a symbolic link to the file",
         true,
         true,
         {},
         [](const std::filesystem::path& path) {
             const std::filesystem::path link = path.parent_path() / "link.xlsx";
             std::filesystem::create_symlink(path, link);
             return link;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder own;
        const std::filesystem::path path = own.Path() / "layout.xlsx";
        std::filesystem::copy_file(layout, path);
        if (c.keep) {
            files->KeepNextSaved();
        }
        const spreadsheet::SpreadsheetHost host(dialogs, files);
        host::Application app = host.StartApplication();
        host::Workbook workbook = app.Workbooks().Open(path.string());
        workbook.Worksheets("Sheet1").Range("A2").SetValue(5.0);
        if (c.save) {
            workbook.Save();
        }
        if (c.afterSave) {
            c.afterSave(workbook);
        }
        workbook.Close();
        // A kept workbook no longer holds the file: other programs may change it.
        EXPECT_FALSE(std::filesystem::exists(own.Path() / ".~lock.layout.xlsx#"));
        app.Quit();
        const std::filesystem::path asked = c.afterClose ? c.afterClose(path) : path;
        std::unique_ptr<engine::Workbook> kept = files->TakeSaved(asked);
        ASSERT_EQ(kept != nullptr, c.handedOver);
        if (kept) {
            EXPECT_EQ(kept->FindSheet("Sheet1")->CachedValue({2, 1}), engine::Value::Number(5));
        }
        EXPECT_EQ(files->TakeSaved(asked), nullptr) << "handed over twice";
    }
}

void ExpectSameAxis(const spreadsheet::xlsx::AxisPresentation& a,
                    const spreadsheet::xlsx::AxisPresentation& b) {
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.numberFormat, b.numberFormat);
    EXPECT_EQ(a.majorGridlines, b.majorGridlines);
    EXPECT_EQ(a.deleted, b.deleted);
}

// Cell by cell and chart by chart, what the window would have read, and how it would
// have drawn it.
void ExpectSameContent(const engine::Workbook& shown, const engine::Workbook& read) {
    const auto shownLook = spreadsheet::xlsx::WorkbookPresentation::Read(shown);
    const auto readLook = spreadsheet::xlsx::WorkbookPresentation::Read(read);
    ASSERT_EQ(shown.SheetCount(), read.SheetCount());
    EXPECT_EQ(shown.ActiveSheetIndex(), read.ActiveSheetIndex());
    for (size_t i = 0; i < read.SheetCount(); ++i) {
        const engine::Sheet& a = shown.SheetAt(i);
        const engine::Sheet& b = read.SheetAt(i);
        SCOPED_TRACE(b.Name());
        EXPECT_EQ(a.Name(), b.Name());
        EXPECT_EQ(a.Visible(), b.Visible());
        EXPECT_EQ(a.UsedRange(), b.UsedRange());
        size_t cells = 0;
        for (engine::CellRows rows(b); rows.Next();) {
            for (const engine::CellView& cell : rows.Cells()) {
                const engine::CellAddress at = cell.Address();
                ASSERT_EQ(a.CachedValue(at), cell.CachedValue())
                    << engine::FormatCellAddress(at, false);
                ASSERT_EQ(a.FormulaText(at), cell.FormulaText());
                ASSERT_EQ(a.Style(at), cell.Style());
                ASSERT_EQ(a.KeptReason(at), cell.KeptReason());
                const auto& style = shownLook.Style(a.Style(at));
                const auto& readStyle = readLook.Style(cell.Style());
                ASSERT_EQ(style.numberFormat, readStyle.numberFormat);
                ASSERT_EQ(style.bold, readStyle.bold);
                ASSERT_EQ(style.alignment, readStyle.alignment);
                ++cells;
            }
        }
        size_t shownCells = 0;
        a.ForEachCell([&](const engine::CellView&) { ++shownCells; });
        EXPECT_EQ(shownCells, cells);
        ASSERT_EQ(a.Charts().size(), b.Charts().size());
        for (size_t k = 0; k < b.Charts().size(); ++k) {
            const engine::Chart& x = a.Charts()[k];
            const engine::Chart& y = b.Charts()[k];
            EXPECT_EQ(x.title, y.title);
            ASSERT_EQ(x.series.size(), y.series.size());
            for (size_t s = 0; s < y.series.size(); ++s) {
                EXPECT_EQ(x.series[s].name, y.series[s].name);
                EXPECT_EQ(x.series[s].xValues, y.series[s].xValues);
                EXPECT_EQ(x.series[s].values, y.series[s].values);
            }
            const auto* look = shownLook.Chart(i, k);
            const auto* readChartLook = readLook.Chart(i, k);
            ASSERT_EQ(look != nullptr, readChartLook != nullptr);
            if (look) {
                ExpectSameAxis(look->categoryAxis, readChartLook->categoryAxis);
                ExpectSameAxis(look->valueAxis, readChartLook->valueAxis);
                EXPECT_EQ(look->legend, readChartLook->legend);
                ASSERT_EQ(look->series.size(), readChartLook->series.size());
                for (size_t s = 0; s < look->series.size(); ++s) {
                    EXPECT_EQ(look->series[s].lineColour, readChartLook->series[s].lineColour);
                    EXPECT_EQ(look->series[s].lineWidthPoints,
                              readChartLook->series[s].lineWidthPoints);
                    EXPECT_EQ(look->series[s].markers, readChartLook->series[s].markers);
                }
            }
            for (const int type : {engine::kAxisCategory, engine::kAxisValue}) {
                const engine::Axis& p = *x.AxisOfType(type);
                const engine::Axis& q = *y.AxisOfType(type);
                EXPECT_EQ(p.ScaleType(), q.ScaleType());
                EXPECT_EQ(p.MinimumScaleIsAuto(), q.MinimumScaleIsAuto());
                EXPECT_EQ(p.MaximumScaleIsAuto(), q.MaximumScaleIsAuto());
                EXPECT_EQ(p.FixedMinimumScale(), q.FixedMinimumScale());
                EXPECT_EQ(p.FixedMaximumScale(), q.FixedMaximumScale());
                EXPECT_EQ(p.Crosses(), q.Crosses());
                EXPECT_EQ(p.CrossesAt(), q.CrossesAt());
            }
        }
    }
}

TEST_F(KeptWorkbookFilesTest, TheHandedOverUpdateIsWhatTheFileHolds) {
    constexpr int16_t n = 1024;
    const spreadsheet::testing::Measurement m = spreadsheet::testing::MakeMeasurement(n, 8);
    spreadsheet::testing::ScriptedPanel panel;
    panel.excelLink = layout.string();
    const spreadsheet::SpreadsheetHost host(dialogs, files);
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "the first update" : "the second");
        files->KeepNextSaved();
        ASSERT_TRUE(spreadsheet::UpdateAnalysisWorkbook(m.response, m.stimulus, m.parameters, panel,
                                                        n, m.samplingFrequency, reset, true, host));
        const std::unique_ptr<engine::Workbook> kept = files->TakeSaved(layout);
        ASSERT_NE(kept, nullptr);
        ExpectSameContent(*kept, *spreadsheet::xlsx::ReadWorkbook(layout));
    }
}

}  // namespace
}  // namespace stimresp::frontpanel
