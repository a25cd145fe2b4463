// The layout workbook after sweeps, opened by LibreOffice (a private profile that
// recalculates every formula on load): its frequency-response log holds every point of
// both sweeps sorted by frequency, with the gains in dB of its own calculation, and both
// charts of the log cover exactly those rows on logarithmic frequency axes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "VerbTestSupport.h"
#include "app/Verbs.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/xlsx/InteropSupport.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::app::measure {
namespace {

namespace outside = spreadsheet::xlsx::testing;
using spreadsheet::engine::SheetArea;
using testing::RunVerb;
using testing::TestFolder;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::VirtualBoardEnvironment);

TEST(SweepInterop, LibreOfficeReadsTheSortedLogAndItsCharts) {
    TestFolder folder;
    outside::LibreOffice office(folder.Path() / "profile");
    ASSERT_TRUE(office.Found()) << "LibreOffice (soffice) is not installed; run tools/install-deps";
    const std::string layout = folder / "layout.xlsx";
    // Three points between those of the second sweep, logged first.
    for (const auto& args :
         {std::vector<std::string>{"--from", "150", "--to", "15000", "--points", "3"},
          std::vector<std::string>{"--from", "10", "--to", "20000", "--points", "31"}}) {
        std::vector<std::string> all = {"--device", "0", "--layout", layout};
        all.insert(all.end(), args.begin(), args.end());
        const testing::VerbRun r = RunVerb(RunSweepVerb, all);
        ASSERT_EQ(r.code, 0) << r.err;
    }
    const auto ours = spreadsheet::xlsx::ReadWorkbook(layout);
    const std::filesystem::path converted = folder.Path() / "converted";
    std::filesystem::create_directories(converted);
    const outside::CommandResult result = office.Convert({layout}, "xlsx", converted);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto theirs = spreadsheet::xlsx::ReadWorkbook(converted / "layout.xlsx");

    const spreadsheet::engine::Sheet& log = theirs->SheetAt(1);
    const spreadsheet::engine::Sheet& ourLog = ours->SheetAt(1);
    // The 3 and 31 points of the two sweeps and the refined ones around the corner.
    int kRows = 0;
    while (!ourLog.CachedValue({2 + kRows, 1}).IsEmpty()) {
        ++kRows;
    }
    EXPECT_GT(kRows, 34);
    double previous = 0.0;
    for (int row = 2; row < 2 + kRows; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        ASSERT_TRUE(log.CachedValue({row, 1}).IsNumber());
        const double frequency = log.CachedValue({row, 1}).AsNumber();
        EXPECT_GT(frequency, previous);
        previous = frequency;
        EXPECT_NEAR(frequency, ourLog.CachedValue({row, 1}).AsNumber(), 1e-12 * frequency);
        // LibreOffice's own 20 log10 of the logged gain.
        ASSERT_TRUE(log.CachedValue({row, 4}).IsNumber());
        const double gain = log.CachedValue({row, 3}).AsNumber();
        EXPECT_NEAR(log.CachedValue({row, 4}).AsNumber(), 20.0 * std::log10(gain), 1e-12);
        EXPECT_NEAR(log.CachedValue({row, 5}).AsNumber(), ourLog.CachedValue({row, 5}).AsNumber(),
                    1e-12);
    }
    EXPECT_TRUE(log.CachedValue({2 + kRows, 1}).IsEmpty());
    ASSERT_EQ(log.Charts().size(), 2U);
    for (size_t chart = 0; chart < 2; ++chart) {
        SCOPED_TRACE("chart " + std::to_string(chart + 1));
        const auto& series = log.Charts()[chart].series.at(0);
        EXPECT_EQ(series.xValues, (SheetArea{"Sheet2", 2, 1, 1 + kRows, 1}));
        const int column = chart == 0 ? 4 : 5;
        EXPECT_EQ(series.values, (SheetArea{"Sheet2", 2, column, 1 + kRows, column}));
        EXPECT_TRUE(log.Charts()[chart].categoryAxis.IsLogarithmic());
    }
    // The analysis sheet holds the last point measured (refined, by the corner at 1 kHz), as
    // LibreOffice recalculates it.
    EXPECT_NEAR(theirs->SheetAt(0).CachedValue({14, 14}).AsNumber(),
                ours->SheetAt(0).CachedValue({14, 14}).AsNumber(), 1e-9);
    EXPECT_NEAR(theirs->SheetAt(0).CachedValue({14, 14}).AsNumber(), 1000.0, 10.0);
    EXPECT_NEAR(theirs->SheetAt(0).CachedValue({10, 14}).AsNumber(),
                ours->SheetAt(0).CachedValue({10, 14}).AsNumber(), 1e-9);
}

}  // namespace
}  // namespace stimresp::app::measure
