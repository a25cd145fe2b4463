// stimresp sweep when things go wrong: bad input refused before anything is measured, and
// failures in the middle of a sweep (the board's critical error injected through the
// program's environment, a CSV save and the workbook's save on a full file system): the
// sweep stops, the CSV keeps the points before the failure, the workbook is left as it
// was, and the one line on stderr names the point and the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VerbTestSupport.h"
#include "app/Verbs.h"
#include "app/measure/BoardClock.h"
#include "app/measure/SweepPlan.h"
#include "common/SaveTargetSupport.h"

namespace stimresp::app::measure {
namespace {

using testing::ReadCsv;
using testing::ReadFile;
using testing::RunProgram;
using testing::RunVerb;
using testing::TestFolder;
using testing::VerbRun;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::VirtualBoardEnvironment);

TEST(SweepFault, BadInputIsRefusedBeforeAnythingIsMeasured) {
    TestFolder folder;
    const std::string csv = folder / "bode.csv";
    const std::string text = folder / "notes.txt";
    stimresp::testing::WriteText(text, "not a workbook\n");
    const std::string plotFolder = folder / "plot.png";
    std::filesystem::create_directory(plotFolder);
    const std::vector<std::string> base = {"--device", "0", "--csv", csv};
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"from above to",
         {"--from", "100", "--to", "10", "--points", "5"},
         "stimresp sweep: --from (100 Hz) must be below --to (10 Hz). (see stimresp sweep "
         "--help)\n"},
        {"from equal to",
         {"--from", "100", "--to", "100", "--points", "5"},
         "stimresp sweep: --from (100 Hz) must be below --to (100 Hz). (see stimresp sweep "
         "--help)\n"},
        {"above the board's reach",
         {"--from", "10", "--to", "170000", "--points", "5"},
         "stimresp sweep: The board cannot play 170000 Hz: it must lie below half the board's "
         "highest rate of 333333.3 samples per second. (see stimresp sweep --help)\n"},
        {"below the board's reach",
         {"--from", "0.0001", "--to", "100", "--points", "3"},
         "stimresp sweep: The board cannot play 0.0001 Hz with whole cycles within the panel's "
         "limits (at most 16384 samples, rates from 1 to 333333 Hz). (see stimresp sweep "
         "--help)\n"},
        {"one point",
         {"--from", "10", "--to", "100", "--points", "1"},
         "stimresp sweep: --points must be at least 2, not 1. (see stimresp sweep --help)\n"},
        {"no point count",
         {"--from", "10", "--to", "100"},
         "stimresp sweep: --points K or --per-decade K is required (see stimresp sweep --help)\n"},
        {"a fractional count",
         {"--from", "10", "--to", "100", "--per-decade", "2.5"},
         "stimresp sweep: --per-decade must be a whole number, not \"2.5\" (see stimresp sweep "
         "--help)\n"},
        {"a negative settling part",
         {"--from", "10", "--to", "100", "--points", "3", "--settle", "-1"},
         "stimresp sweep: --settle must be 0 or more cycles. (see stimresp sweep --help)\n"},
        {"an amplitude out of range",
         {"--from", "10", "--to", "100", "--points", "3", "--amplitude", "1e39"},
         "stimresp sweep: --amplitude 1e39 is out of range: beyond single precision\n"},
        {"a PNG that cannot be written",
         {"--from", "10", "--to", "100", "--points", "3", "--png", plotFolder},
         "stimresp sweep: " + plotFolder + ": cannot save: it is a folder\n"},
        {"a plot in a format not drawn",
         {"--from", "10", "--to", "100", "--points", "3", "--png", folder / "bode.jpg"},
         "stimresp sweep: --png " + (folder / "bode.jpg") +
             ": the Bode plot is written as PNG, SVG or PDF, chosen by the extension (.png, "
             ".svg, .pdf), and \".jpg\" is none of them\n"},
        {"one file for the CSV and the workbook",
         {"--from", "10", "--to", "100", "--points", "3", "--layout", csv},
         "stimresp sweep: " + csv +
             ": cannot save: --layout names the same file as --csv; give each output a file of "
             "its own\n"},
        {"points closer than the plan measures",
         {"--from", "1000", "--to", "10000", "--points", "100000"},
         "stimresp sweep: --points 100000 puts 100000 points 0.002302635 % apart over 1 decade; "
         "at most 1000 a decade (0.23 % apart) are measured. (see stimresp sweep --help)\n"},
        {"a layout that is not a workbook",
         {"--from", "10", "--to", "100", "--points", "3", "--layout", text},
         "stimresp sweep: " + text +
             ": cannot save: the file exists and is not an OOXML workbook (not a zip archive); it "
             "is left as it is\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = base;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const VerbRun r = RunVerb(RunSweepVerb, args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(csv));
    }
    const VerbRun missing = RunVerb(RunSweepVerb, {"--device", "9", "--from", "10", "--to", "100",
                                                   "--points", "3", "--csv", csv});
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(missing.err,
              "stimresp sweep: Error initializing qualvex-sim (device 9); the simulated board's "
              "devices are 0 (RC low-pass, corner 1 kHz), 1 (wire), 2 (resonant low-pass, 2 kHz, "
              "Q = 5), 3 (high-pass, corner 100 Hz) and 4 (soft clip, then the RC low-pass)\n");
    const VerbRun unwritable =
        RunVerb(RunSweepVerb, {"--device", "0", "--from", "10", "--to", "100", "--points", "3",
                               "--csv", folder / "no-folder/bode.csv"});
    EXPECT_EQ(unwritable.code, 2);
    EXPECT_EQ(unwritable.err, "stimresp sweep: " + (folder / "no-folder/bode.csv") +
                                  ": cannot save: the folder " + (folder / "no-folder") +
                                  ": No such file or directory\n");
}

// The point of the plan whose run takes at least two buffers more than any run before it
// (0 when none does).
size_t FirstLongerRun(const std::vector<PlannedPoint>& plan) {
    int32_t most = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
        if (i > 0 && plan[i].buffers >= most + 2) {
            return i;
        }
        most = std::max(most, plan[i].buffers);
    }
    return 0;
}

// The board's critical error after the k-th buffer of a run, with k more buffers than any
// run before point j takes (and one to spare: a continuous run may fill one buffer past
// the last it reads) and no more than point j's run takes: points 1 to j are measured,
// point j + 1 fails. Through the program, whose board reads the fault from its environment.
// The sweep is one whose first points take short runs (a lowest frequency that the plan
// plays with many cycles a buffer), found among 3-point sweeps up to 20 kHz.
TEST(SweepFault, ACriticalErrorOfTheBoardStopsTheSweepAndKeepsThePointsBeforeIt) {
    TestFolder folder;
    GridRequest request{0.0, 20000.0, GridSpacing::Points, 3};
    std::vector<PlannedPoint> plan;
    size_t failing = 0;
    for (double from = 5000.0; from < 16000.0 && failing == 0; from += 50.0) {
        request.fromHz = from;
        plan = PlanSweep(request, OnSimulatedBoard());
        failing = FirstLongerRun(plan);
    }
    ASSERT_GT(failing, 0U) << "no sweep found whose runs grow by two buffers";
    const std::string from = std::to_string(request.fromHz);
    const std::string csv = folder / "bode.csv";
    const std::string layout = folder / "layout.xlsx";
    ASSERT_EQ(RunVerb(RunMakeLayoutVerb, {layout}).code, 0);
    const std::string before = ReadFile(layout);
    const std::string settings =
        "clock=virtual, critical-after=" + std::to_string(plan[failing].buffers);
    const VerbRun r = RunProgram({"sweep", "--device", "0", "--from", from, "--to", "20000",
                                  "--points", "3", "--csv", csv, "--layout", layout},
                                 {{"STIMRESP_SIM_SETTINGS", settings}}, folder.Path());
    EXPECT_EQ(r.code, 2);
    const std::string point = "point " + std::to_string(failing + 1) + " of 3 (";
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_TRUE(last.starts_with("stimresp sweep: " + point)) << r.err;
    EXPECT_NE(last.find(" Hz) failed: the run failed: Critical Error!; the sweep stopped; " +
                        std::to_string(failing) + " points before it are in " + csv + "; " +
                        layout + " was left as it was\n"),
              std::string::npos)
        << last;
    EXPECT_EQ(ReadCsv(csv).rows.size(), failing);
    EXPECT_EQ(ReadFile(layout), before);
}

// A CSV on a file system of two pages: each save writes the new file beside the old one,
// so the saves fail once the CSV needs a second page. The points before stay in the CSV.
TEST(SweepFault, ACsvThatCannotBeSavedStopsTheSweep) {
    stimresp::testing::ScratchFolder scratch;
    const std::filesystem::path small = scratch.MountSmallFileSystem("small", 8192);
    const std::string csv = (small / "bode.csv").string();
    const VerbRun r = RunVerb(RunSweepVerb, {"--device", "0", "--from", "10", "--to", "20000",
                                             "--points", "31", "--csv", csv});
    EXPECT_EQ(r.code, 2);
    const size_t kept = ReadCsv(csv).rows.size();
    EXPECT_GT(kept, 1U);
    EXPECT_LT(kept, 31U);
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_TRUE(last.starts_with("stimresp sweep: point " + std::to_string(kept + 1) + " of 31 ("))
        << r.err;
    EXPECT_NE(last.find("No space left on device; the sweep stopped; " + std::to_string(kept) +
                        " points before it are in " + csv + "\n"),
              std::string::npos)
        << last;
}

// A sweep of more than 10 minutes on the board's real clock says how long it takes and runs
// only with --yes; on the virtual clock it is not asked.
TEST(SweepFault, ALongSweepOnTheRealClockNeedsYes) {
    TestFolder folder;
    const std::string csv = folder / "bode.csv";
    // 1 Hz to 10 Hz: 80 cycles a point take 80 s at 1 Hz, 11 min 10 s for the 21 points.
    const std::vector<std::string> args = {"sweep", "--device", "0",  "--from", "1", "--to",
                                           "10",    "--points", "21", "--csv",  csv};
    const VerbRun r = RunProgram(args, {{"STIMRESP_SIM_SETTINGS", ""}}, folder.Path());
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.starts_with("stimresp sweep: this sweep takes about ")) << r.err;
    EXPECT_NE(r.err.find(" on the board's clock (its 21 points' runs alone); pass --yes to run "
                         "it\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(csv));
    // The virtual clock runs the same sweep in a moment.
    const VerbRun virtualClock =
        RunProgram(args, {{"STIMRESP_SIM_SETTINGS", "clock=virtual"}}, folder.Path());
    EXPECT_EQ(virtualClock.code, 0) << virtualClock.err;
    EXPECT_GE(ReadCsv(csv).rows.size(), 21U);
}

// The workbook's one save after the last point (and the refined ones) fails on a full file
// system: every point is in the CSV, the layout is as it was.
TEST(SweepFault, AWorkbookThatCannotBeSavedIsLeftAsItWas) {
    stimresp::testing::ScratchFolder scratch;
    const std::filesystem::path small = scratch.MountSmallFileSystem("small", 64 * 1024);
    const std::string layout = (small / "layout.xlsx").string();
    ASSERT_EQ(RunVerb(RunMakeLayoutVerb, {layout}).code, 0);
    const std::string before = ReadFile(layout);
    const std::string csv = scratch / "bode.csv";
    const VerbRun r = RunVerb(RunSweepVerb, {"--device", "0", "--from", "10", "--to", "20000",
                                             "--points", "31", "--csv", csv, "--layout", layout});
    EXPECT_EQ(r.code, 2);
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_TRUE(last.starts_with("stimresp sweep: after the last point: " + layout +
                                 ": saving the workbook failed: "))
        << r.err;
    EXPECT_NE(last.find("No space left on device"), std::string::npos) << last;
    // The 31 points of the grid and the refined ones around the corner.
    const testing::CsvTable table = ReadCsv(csv);
    size_t grid = 0;
    for (const auto& row : table.rows) {
        grid += row.at("flags") == "refined" ? 0 : 1;
    }
    EXPECT_EQ(grid, 31U);
    EXPECT_NE(last.find("; all " + std::to_string(table.rows.size()) + " points are in " + csv +
                        "; " + layout + " was left as it was\n"),
              std::string::npos)
        << last;
    EXPECT_EQ(ReadFile(layout), before);
    // Nothing else was left on the file system.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(small),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace stimresp::app::measure
