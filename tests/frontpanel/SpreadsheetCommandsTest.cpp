// "Update Excel" and "Save as Excel Data" without a window: the analysis of measurements on
// the simulated board in the layout workbook, the workbook window's link, the questions and
// messages, the update at the end of every run, and an update during a continuous run.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HeadlessFixture.h"
#include "SpreadsheetSupport.h"
#include "frontpanel/FrontPanel.h"
#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::frontpanel {
namespace {

using testing::HeadlessFixture;
using testing::LoggedFrequencies;
using testing::RawDataRows;
using testing::ReadFile;

// The status texts of one update, from the analysis.
const std::vector<std::string> kUpdateStatuses = {
    "Opening Excel. . .", "Updating Data. . .",   "Performing FFT. . .",
    "Recalculating. . .", "Updating window. . .", "Stopped.",
};

class SpreadsheetCommandsTest : public HeadlessFixture {
protected:
    void SetUp() override {
        HeadlessFixture::SetUp();
        layout = folder.Path() / "layout.xlsx";
        spreadsheet::xlsx::WriteLayoutWorkbook(layout);
    }

    // A one-shot run at 50 kHz and 1000 samples: 50 Hz a cycle in the wave.
    void Measure(const char* cycles) {
        Enter(Control::CyclesTextBox, cycles);
        core->Click(Control::cmdStart);
        RunToStopped();
    }
    void Update() { core->Click(Control::cmdUpdateExcelWindow); }
    std::vector<std::string> StatusesSince(size_t first) const {
        return {statuses.begin() + static_cast<ptrdiff_t>(first), statuses.end()};
    }

    std::filesystem::path layout;
};

TEST_F(SpreadsheetCommandsTest, AnUpdateAnalysesTheMeasurementAndLinksTheWindowAgain) {
    Load();
    EXPECT_EQ(panel.Text(Control::FileBoxExcelLink), layout.string());
    Measure("20");  // 1 kHz, the corner of device 0's low-pass
    panel.SetValue(Control::chkSaveAfterUpdate, 1);
    const size_t first = statuses.size();
    Update();
    EXPECT_EQ(StatusesSince(first), kUpdateStatuses);
    EXPECT_TRUE(panel.IsEnabled(Control::cmdUpdateExcelWindow));
    EXPECT_EQ(panel.LinkedWorkbook(), layout.string());
    EXPECT_EQ(panel.LinksOpened(), 1);
    EXPECT_EQ(panel.LinksOpenedFromTheSave(), 1) << "the saved workbook was read again";
    ASSERT_TRUE(core->LastUpdate().has_value());
    // 1 / sqrt(2); the crest texts' noise and the 16-bit steps stay within 0.01.
    EXPECT_NEAR(core->LastUpdate()->gain.AsNumber(), 0.7071, 0.01);
    EXPECT_EQ(LoggedFrequencies(layout), std::vector<double>{1000});
    EXPECT_TRUE(dialogs.Calls().empty());
}

// Nothing usable at the layout path: the message with its line break (and the reason, where
// there is one more than a missing file), the program goes on, the button is enabled again
// and the window stays empty; once the path names the workbook the update runs.
TEST_F(SpreadsheetCommandsTest, AMissingLayoutWorkbookIsReportedAndTheProgramGoesOn) {
    Load();
    panel.SetValue(Control::chkMakeExcelVisible, 0);  // no save question at the end
    Measure("2");
    Update();
    ASSERT_EQ(panel.LinkedWorkbook(), layout.string());
    std::filesystem::create_directory(folder.Path() / "folder.xlsx");
    ASSERT_EQ(mkfifo(folder.File("pipe.xlsx").c_str(), 0600), 0);
    // A hidden file counts as missing, however good the workbook it holds.
    std::filesystem::copy_file(layout, folder.Path() / ".layout.xlsx");
    const struct {
        const char* name;
        std::string path;
        std::string reason;
    } cases[] = {
        {"no file", folder.File("no-layout.xlsx"), ""},
        {"a path through a file", folder.File("layout.xlsx/inner.xlsx"), ""},
        {"an empty box", "", ""},
        {"a folder", folder.File("folder.xlsx"), "It is a folder."},
        {"a pipe", folder.File("pipe.xlsx"), "It is not an ordinary file."},
        {"a name too long", folder.File(std::string(300, 'x') + ".xlsx"),
         "It cannot be read: File name too long."},
        {"a hidden file", folder.File(".layout.xlsx"),
         "It is a hidden file (its name begins with \".\")."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = common::ScriptedDialogs();
        panel.SetText(Control::FileBoxExcelLink, c.path);
        const size_t first = statuses.size();
        Update();
        ASSERT_EQ(dialogs.Calls().size(), 1u);
        std::string expected =
            "Please ensure that " + c.path + "\ris present before attempting to update.";
        if (!c.reason.empty()) {
            expected += "\r" + c.reason;
        }
        EXPECT_EQ(dialogs.Calls()[0].text, expected);
        EXPECT_EQ(dialogs.Calls()[0].title, common::kApplicationTitle);
        EXPECT_EQ(dialogs.Calls()[0].buttons, common::DialogButtons::Ok);
        EXPECT_FALSE(panel.Ended());
        EXPECT_TRUE(panel.IsEnabled(Control::cmdUpdateExcelWindow));
        EXPECT_TRUE(panel.LinkedWorkbook().empty()) << "the window shows a workbook";
        EXPECT_EQ(statuses.size(), first) << "the update started";
    }
    panel.SetText(Control::FileBoxExcelLink, layout.string());
    Update();
    EXPECT_EQ(panel.Text(Control::StatusLabel), "Stopped.");
    EXPECT_EQ(panel.LinkedWorkbook(), layout.string());
    EXPECT_EQ(dialogs.Calls().size(), 1u);
}

TEST_F(SpreadsheetCommandsTest, ResetAndSaveTickedLeaveExactlyTheNewPointInTheLog) {
    Load();
    panel.SetValue(Control::chkSaveAfterUpdate, 1);
    for (const char* cycles : {"2", "20"}) {
        Measure(cycles);
        Update();
    }
    EXPECT_EQ(LoggedFrequencies(layout), (std::vector<double>{100, 1000}));
    panel.SetValue(Control::chkResetFreq, 1);
    ASSERT_EQ(panel.Value(Control::chkSaveFreq), 1);
    Measure("6");
    Update();
    EXPECT_EQ(LoggedFrequencies(layout), std::vector<double>{300});
    ASSERT_TRUE(core->LastUpdate().has_value());
    ASSERT_EQ(core->LastUpdate()->logRows.size(), 1u);
    EXPECT_EQ(core->LastUpdate()->logRows[0][0].AsNumber(), 300);
    EXPECT_TRUE(dialogs.Calls().empty());
}

// Without the autosave, what happens to the update's changes is the spreadsheet's Close: a
// visible one asks (Yes saves, No leaves the file byte for byte as it was) and shows every
// step to its observer; one that is not visible discards them without a word.
TEST_F(SpreadsheetCommandsTest, WithoutTheAutosaveAVisibleSpreadsheetAsksToSave) {
    testing::RecordingSpreadsheetObserver observer;
    spreadsheetObserver = &observer;
    Load();
    Measure("20");
    ASSERT_EQ(panel.Value(Control::chkSaveAfterUpdate), 0);
    const struct {
        const char* name;
        int visible;
        common::DialogAnswer answer;
        bool saved;
    } cases[] = {
        {"visible, No", 1, common::DialogAnswer::No, false},
        {"visible, Yes", 1, common::DialogAnswer::Yes, true},
        {"not visible", 0, common::DialogAnswer::Ok, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = common::ScriptedDialogs();
        if (c.answer == common::DialogAnswer::Yes) {
            dialogs.AnswerYes();
        } else if (c.answer == common::DialogAnswer::No) {
            dialogs.AnswerNo();
        }
        observer.notices.clear();
        panel.SetValue(Control::chkMakeExcelVisible, c.visible);
        const std::string before = ReadFile(layout);
        Update();
        EXPECT_EQ(panel.Text(Control::StatusLabel), "Stopped.");
        if (c.visible == 0) {
            EXPECT_TRUE(dialogs.Calls().empty());
            EXPECT_TRUE(observer.notices.empty());
        } else {
            ASSERT_EQ(dialogs.Calls().size(), 1u);
            EXPECT_EQ(dialogs.Calls()[0].text,
                      "Do you want to save the changes you made to layout.xlsx?");
            EXPECT_EQ(dialogs.Calls()[0].buttons, common::DialogButtons::YesNo);
            // Shown, one notice per step that changed the workbook, closed, gone.
            ASSERT_GE(observer.notices.size(), 8u);
            EXPECT_EQ(observer.notices.front(), "shown");
            EXPECT_EQ(observer.notices[observer.notices.size() - 2], "closed");
            EXPECT_EQ(observer.notices.back(), "hidden");
            EXPECT_TRUE(std::all_of(observer.notices.begin() + 1, observer.notices.end() - 2,
                                    [](const std::string& n) { return n == "changed"; }));
        }
        if (c.saved) {
            EXPECT_NE(ReadFile(layout), before);
            EXPECT_EQ(LoggedFrequencies(layout), std::vector<double>{1000});
        } else {
            EXPECT_EQ(ReadFile(layout), before);
        }
    }
}

TEST_F(SpreadsheetCommandsTest, SaveAsExcelDataShowsItsStatusAndAsksBeforeReplacing) {
    Load();
    const std::string file = folder.File("rawdata.xlsx");
    EXPECT_EQ(panel.Text(Control::FileBoxSaveAsExcel), file);
    bool enabledWhileSaving = true;
    onStatus = [&](std::string_view text) {
        if (text == kStatusSavingData) {
            enabledWhileSaving = panel.IsEnabled(Control::cmdSave);
        }
    };
    ASSERT_EQ(panel.Text(Control::StatusLabel), "Stopped.");
    size_t first = statuses.size();
    core->Click(Control::cmdSave);
    EXPECT_EQ(StatusesSince(first), (std::vector<std::string>{"Saving Data. . .", "Stopped."}));
    EXPECT_FALSE(enabledWhileSaving);
    EXPECT_TRUE(panel.IsEnabled(Control::cmdSave));
    EXPECT_EQ(RawDataRows(file), 1000);
    EXPECT_TRUE(dialogs.Calls().empty());

    // The file is there: No keeps it, Yes replaces it; the status comes back either way.
    Enter(Control::NumberOfSamplesTextBox, "10");
    const std::string before = ReadFile(file);
    dialogs.AnswerNo();
    dialogs.AnswerYes();
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "Yes" : "No");
        first = statuses.size();
        core->Click(Control::cmdSave);
        EXPECT_EQ(StatusesSince(first), (std::vector<std::string>{"Saving Data. . .", "Stopped."}));
        EXPECT_EQ(dialogs.Calls().back().text, file + " already exists. Replace it?");
        EXPECT_EQ(RawDataRows(file), replace ? 10 : 1000);
        if (!replace) {
            EXPECT_EQ(ReadFile(file), before);
        }
    }
    EXPECT_EQ(dialogs.Calls().size(), 2u);

    // A save that fails is reported; the status it found comes back.
    const std::string missing = folder.File("missing/rawdata.xlsx");
    panel.SetText(Control::FileBoxSaveAsExcel, missing);
    panel.SetText(Control::StatusLabel, "Qualvex returned  0.");
    core->Click(Control::cmdSave);
    ASSERT_EQ(dialogs.Calls().size(), 3u);
    EXPECT_EQ(dialogs.Calls()[2].title, "Error");
    EXPECT_TRUE(
        dialogs.Calls()[2].text.starts_with(missing + ": saving the raw-data workbook failed"))
        << dialogs.Calls()[2].text;
    EXPECT_EQ(panel.Text(Control::StatusLabel), "Qualvex returned  0.");
    EXPECT_TRUE(panel.IsEnabled(Control::cmdSave));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "missing"));
    EXPECT_FALSE(panel.Ended());
}

TEST_F(SpreadsheetCommandsTest, EveryTaskDoneRunsAFullUpdateAfterTheGridUpdate) {
    Load();
    panel.SetValue(Control::chkUpdateExcelOnEnd, 1);
    panel.SetValue(Control::chkSaveAfterUpdate, 1);
    std::vector<std::string> expected = {"Running. . .", "Reading buffer 0",     "Reading buffer 1",
                                         "Stopped.",     "Updating Window. . .", "Stopped."};
    expected.insert(expected.end(), kUpdateStatuses.begin(), kUpdateStatuses.end());
    for (const char* cycles : {"2", "20"}) {
        SCOPED_TRACE(cycles);
        Enter(Control::CyclesTextBox, cycles);
        const size_t first = statuses.size();
        const int gridChanges = panel.GridChanges();
        core->Click(Control::cmdStart);
        RunToStopped();
        EXPECT_EQ(StatusesSince(first), expected);
        EXPECT_EQ(panel.GridChanges(), gridChanges + 1);
        EXPECT_EQ(panel.LinkedWorkbook(), layout.string());
    }
    EXPECT_EQ(LoggedFrequencies(layout), (std::vector<double>{100, 1000}));
    EXPECT_TRUE(dialogs.Calls().empty());
}

// The user clicks "Update Excel" while a continuous run goes on: the update runs between two
// buffers (it says "Stopped." at its end although the run goes on), and the run carries on
// until Stop.
TEST_F(SpreadsheetCommandsTest, AnUpdateStartedByHandDuringAContinuousRun) {
    Load();
    Tick(Control::chkContinuous, 1);
    panel.SetValue(Control::chkSaveAfterUpdate, 1);
    int buffers = 0;
    int buffersAfterUpdate = 0;
    onStatus = [&](std::string_view text) {
        if (!text.starts_with("Reading buffer")) {
            return;
        }
        if (++buffers == 2) {
            panel.Post([this] { Update(); });
        }
        if (core->LastUpdate() && ++buffersAfterUpdate == 2) {
            panel.Post([this] { core->Click(Control::cmdStop); });
        }
    };
    core->Click(Control::cmdStart);
    ASSERT_TRUE(RunUntil([this] {
        return panel.IsEnabled(Control::cmdStart) && !panel.IsEnabled(Control::cmdStop);
    }));
    EXPECT_EQ(panel.Text(Control::StatusLabel), "Qualvex returned  0.");
    const auto opening = std::find(statuses.begin(), statuses.end(), kUpdateStatuses.front());
    ASSERT_NE(opening, statuses.end());
    EXPECT_EQ(std::vector<std::string>(opening, opening + 6), kUpdateStatuses);
    EXPECT_GE(buffersAfterUpdate, 2);
    EXPECT_EQ(LoggedFrequencies(layout), std::vector<double>{50});
    EXPECT_TRUE(dialogs.Calls().empty()) << dialogs.Calls().front().text;
}

// The update fails part-way: the message names the file, the step and the reason, the file is
// as it was, the button is enabled again and the window linked to the file once more.
TEST_F(SpreadsheetCommandsTest, AFailingUpdateIsReportedAndLeavesTheWorkbookAsItWas) {
    Load();
    Measure("20");
    {
        auto oneSheet = spreadsheet::xlsx::NewWorkbook();
        spreadsheet::xlsx::WriteWorkbook(*oneSheet, folder.File("one-sheet.xlsx"));
    }
    std::ofstream(folder.File("notes.xlsx")) << "these are notes, not a workbook\n";
    const struct {
        const char* file;
        const char* step;
    } cases[] = {
        {"notes.xlsx", "opening the workbook"},
        {"one-sheet.xlsx", "finding the sheets and charts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        dialogs = common::ScriptedDialogs();
        const std::string path = folder.File(c.file);
        panel.SetText(Control::FileBoxExcelLink, path);
        const std::string before = ReadFile(path);
        Update();
        ASSERT_EQ(dialogs.Calls().size(), 1u);
        EXPECT_EQ(dialogs.Calls()[0].title, "Error");
        EXPECT_TRUE(dialogs.Calls()[0].text.starts_with(path + ": " + c.step + " failed: "))
            << dialogs.Calls()[0].text;
        EXPECT_EQ(ReadFile(path), before);
        EXPECT_TRUE(panel.IsEnabled(Control::cmdUpdateExcelWindow));
        EXPECT_EQ(panel.LinkedWorkbook(), path);
        EXPECT_EQ(panel.Text(Control::StatusLabel), "Opening Excel. . .");
        EXPECT_FALSE(panel.Ended());
    }
}

TEST_F(SpreadsheetCommandsTest, AMeasurementTooLongForTheTransformIsRefusedUntouched) {
    Load();
    Enter(Control::NumberOfSamplesTextBox, "16385");
    const std::string before = ReadFile(layout);
    const size_t first = statuses.size();
    Update();
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].text, spreadsheet::TooManySamplesMessage(16385));
    EXPECT_EQ(statuses.size(), first);
    EXPECT_EQ(ReadFile(layout), before);
    EXPECT_TRUE(panel.IsEnabled(Control::cmdUpdateExcelWindow));
    EXPECT_EQ(panel.LinkedWorkbook(), layout.string());
    EXPECT_FALSE(core->LastUpdate().has_value());
}

}  // namespace
}  // namespace stimresp::frontpanel
