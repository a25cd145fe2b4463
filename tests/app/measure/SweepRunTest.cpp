// The sweep's run on the simulated board's virtual clock, without the verb: the refinement
// adds its points among the grid's (measured, in the CSV, logged in the workbook, marked
// refined), and an interrupt keeps everything measured before it.
#include "app/measure/BoardClock.h"
#include "app/measure/SweepRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "VerbTestSupport.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::app::measure {
namespace {

using testing::ReadCsv;
using testing::TestFolder;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::VirtualBoardEnvironment);

SweepSetup SetupOf(int16_t device, const GridRequest& grid, const TestFolder& folder) {
    SweepSetup setup;
    setup.plan = PlanSweep(grid, OnSimulatedBoard());
    setup.planOptions = OnSimulatedBoard();
    setup.layout = folder / "layout.xlsx";
    setup.csv = common::ResolveOutput(folder / "sweep.csv");
    setup.session.device = device;
    return setup;
}

// The rows of the log on Sheet2, from row 2 to the first empty one.
size_t LoggedRows(const std::filesystem::path& layout) {
    const auto book = spreadsheet::xlsx::ReadWorkbook(layout);
    size_t rows = 0;
    while (!book->SheetAt(1).CachedValue({static_cast<int>(rows) + 2, 1}).IsEmpty()) {
        ++rows;
    }
    return rows;
}

TEST(SweepRun, RefinedPointsAreMeasuredLoggedAndMarked) {
    TestFolder folder;
    // The pass band at 12 Hz is 0.0006 dB below the RC's 0 dB, so its corner is 1 kHz; no
    // grid point lies on it.
    SweepSetup setup = SetupOf(0, {12, 10000, GridSpacing::PerDecade, 5}, folder);
    setup.refine = true;
    size_t refinedSeen = 0;
    SweepObserver observer;
    observer.refined = [&](size_t number, const SweepRow& row) {
        EXPECT_EQ(number, ++refinedSeen);
        EXPECT_TRUE(row.refined);
    };
    SweepRun sweep(std::move(setup), std::move(observer));
    sweep.Prepare();
    const SweepOutcome outcome = sweep.Run();
    ASSERT_FALSE(outcome.failure) << outcome.failure->reason;
    EXPECT_FALSE(outcome.interrupted);
    EXPECT_EQ(outcome.gridPointsMeasured, 16U);
    ASSERT_GT(refinedSeen, 0U);
    ASSERT_EQ(outcome.rows.size(), 16U + refinedSeen);
    for (size_t i = 1; i < outcome.rows.size(); ++i) {
        EXPECT_LT(outcome.rows[i - 1].frequencyHz, outcome.rows[i].frequencyHz);
    }
    // The CSV holds them all, in the same order, the refined ones marked; so does the log.
    const testing::CsvTable csv = ReadCsv(folder / "sweep.csv");
    ASSERT_EQ(csv.rows.size(), outcome.rows.size());
    size_t marked = 0;
    for (size_t i = 0; i < csv.rows.size(); ++i) {
        EXPECT_EQ(static_cast<float>(csv.Number(i, "frequency_hz")), outcome.rows[i].frequencyHz);
        marked += csv.rows[i].at("flags") == "refined" ? 1 : 0;
    }
    EXPECT_EQ(marked, refinedSeen);
    EXPECT_TRUE(outcome.workbookSaved);
    EXPECT_EQ(LoggedRows(folder / "layout.xlsx"), outcome.rows.size());
    const SweepSummary summary = Summarise(outcome.rows);
    ASSERT_EQ(summary.corners.size(), 1U);
    EXPECT_NEAR(summary.corners[0].frequencyHz, 1000.0, 3.0);
}

TEST(SweepRun, AnInterruptKeepsThePointsBeforeIt) {
    struct Case {
        const char* name;
        size_t after;  // the poll answers true from the point after this many
        bool refine;
    };
    // Before the first point, in the grid, and in the refinement (the 7-point grid is done
    // after 7 polls; the refinement polls before each of its points).
    const Case cases[] = {
        {"before_any_point", 0, false}, {"in_the_grid", 3, false}, {"in_the_refinement", 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        SweepSetup setup = SetupOf(0, {100, 10000, GridSpacing::Points, 7}, folder);
        setup.refine = c.refine;
        size_t polls = 0;
        setup.interrupted = [&] { return polls++ >= c.after; };
        SweepRun sweep(std::move(setup), {});
        sweep.Prepare();
        const SweepOutcome outcome = sweep.Run();
        ASSERT_FALSE(outcome.failure) << outcome.failure->reason;
        EXPECT_TRUE(outcome.interrupted);
        EXPECT_EQ(outcome.rows.size(), c.after);
        EXPECT_EQ(outcome.gridPointsMeasured, std::min<size_t>(c.after, 7));
        EXPECT_EQ(outcome.csvWritten, c.after > 0);
        if (c.after > 0) {
            EXPECT_EQ(ReadCsv(folder / "sweep.csv").rows.size(), c.after);
        }
        // The workbook keeps them too; before any point it is not written.
        EXPECT_EQ(outcome.workbookSaved, c.after > 0);
        if (c.after > 0) {
            EXPECT_EQ(LoggedRows(folder / "layout.xlsx"), c.after);
        } else {
            EXPECT_FALSE(std::filesystem::exists(folder / "layout.xlsx"));
        }
    }
}

}  // namespace
}  // namespace stimresp::app::measure
