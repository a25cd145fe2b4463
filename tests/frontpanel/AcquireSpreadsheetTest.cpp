// The spreadsheet commands in the window on the offscreen platform: "Update Excel" with the
// workbook view OLE1 and the visible spreadsheet's window, "Save as Excel Data", the update
// at the end of every run and during a continuous run, and pictures of the front panel
// after a sweep of five frequencies, saved in the build folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "SpreadsheetSupport.h"
#include "WindowFixture.h"
#include "frontpanel/view/SheetChartView.h"
#include "frontpanel/view/SheetModel.h"
#include "frontpanel/view/SheetPage.h"
#include "frontpanel/view/WorkbookView.h"
#include "frontpanel/window/QtDialogs.h"
#include "frontpanel/window/SpreadsheetWindow.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"

namespace stimresp::frontpanel {
namespace {

using testing::LoggedFrequencies;
using testing::ReadFile;
using testing::WindowFixture;

[[maybe_unused]] const auto* const kQt =
    ::testing::AddGlobalTestEnvironment(new testing::QtEnvironment);

class AcquireSpreadsheetTest : public WindowFixture {
protected:
    void SetUp() override {
        layout = folder.Path() / "layout.xlsx";
        spreadsheet::xlsx::WriteLayoutWorkbook(layout);
    }

    // A one-shot run at 50 kHz and 1000 samples: 50 Hz a cycle in the wave.
    void Measure(const std::string& cycles) {
        FrontPanelActive();
        EnterText(Control::CyclesTextBox, cycles);
        ClickOn(Control::cmdStart);
        RunToStopped();
    }
    // "Update Excel" as the user clicks it.
    void UpdateExcel() {
        ClickOn(Control::cmdUpdateExcelWindow);
        FrontPanelActive();
    }
    // The visible spreadsheet hands the activation back when it closes; the window system
    // tells so through the event loop.
    void FrontPanelActive() {
        QApplication::processEvents();
        ASSERT_TRUE(window->isActiveWindow()) << "the front panel is not the active window";
    }
    view::WorkbookView& Ole1() const { return window->Ole1(); }
    QWidget* Spreadsheet() const { return window->VisibleSpreadsheet().Window(); }
    void ShowSheet(view::WorkbookView& view, const char* sheet) {
        view.Tabs()->setCurrentWidget(view.PageOf(sheet));
        QApplication::processEvents();
    }
    std::string BuildFile(const std::string& name) const {
        return std::string(STIMRESP_BUILD_FOLDER) + "/" + name;
    }

    std::filesystem::path layout;
};

TEST_F(AcquireSpreadsheetTest, AMissingLayoutWorkbookLeavesTheProgramRunningAndTheViewEmpty) {
    Open();
    const std::string missing = folder.File("no-layout.xlsx");
    Box(Control::FileBoxExcelLink)->setText(QString::fromStdString(missing));
    ClickOn(Control::cmdUpdateExcelWindow);
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    const std::string& text = dialogs.Calls()[0].text;
    EXPECT_EQ(text, "Please ensure that " + missing + "\ris present before attempting to update.");
    // The carriage return is a line break in the box.
    EXPECT_EQ(DialogText(text),
              QString::fromStdString("Please ensure that " + missing +
                                     "\nis present before attempting to update."));
    EXPECT_EQ(dialogs.Calls()[0].title, common::kApplicationTitle);
    EXPECT_TRUE(endCodes.empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(Button(Control::cmdUpdateExcelWindow)->isEnabled());
    EXPECT_FALSE(Ole1().HasWorkbook());
    EXPECT_FALSE(Spreadsheet()->isVisible());
    // Still running: a measurement goes on as before.
    Measure("20");
    EXPECT_EQ(Status(), "Stopped.");
}

// Both flags ticked by the user: the log is cleared and holds the new point alone, and OLE1
// shows the workbook as it was saved.
TEST_F(AcquireSpreadsheetTest, ResetAndSaveTickedLeaveExactlyTheNewPoint) {
    Open();
    ClickOn(Control::chkSaveAfterUpdate);
    ClickOn(Control::chkMakeExcelVisible);
    ASSERT_EQ(window->Value(Control::chkMakeExcelVisible), 0);
    for (const char* cycles : {"2", "20"}) {
        Measure(cycles);
        UpdateExcel();
    }
    ClickOn(Control::chkResetFreq);
    ASSERT_EQ(window->Value(Control::chkResetFreq), 1);
    ASSERT_EQ(window->Value(Control::chkSaveFreq), 1);
    Measure("6");
    UpdateExcel();
    EXPECT_EQ(LoggedFrequencies(layout), std::vector<double>{300});
    ASSERT_TRUE(Ole1().HasWorkbook());
    EXPECT_EQ(Ole1().LinkedFile(), layout);
    EXPECT_EQ(Ole1().Tabs()->tabText(Ole1().Tabs()->currentIndex()), "Sheet1");
    view::SheetModel* log = Ole1().PageOf("Sheet2")->Model();
    EXPECT_EQ(log->TextAt(2, 1), "300");
    EXPECT_EQ(log->TextAt(3, 1), "");
    EXPECT_TRUE(dialogs.Calls().empty());
    EXPECT_FALSE(Spreadsheet()->isVisible());
}

// "Make Excel visible" without the autosave: the live workbook is in a window of its own
// from the update's start, follows its steps, and is there when Close asks whether to
// save; Quit closes it. Yes writes the file, No leaves it as it was. Not ticked, nothing is
// shown and nothing asked.
TEST_F(AcquireSpreadsheetTest, TheVisibleSpreadsheetFollowsTheUpdateAndAsksToSave) {
    Open();
    Measure("20");
    ASSERT_EQ(window->Value(Control::chkSaveAfterUpdate), 0);
    view::WorkbookView& live = window->VisibleSpreadsheet().View();
    const struct {
        const char* name;
        bool visible;
        bool yes;
    } cases[] = {
        {"visible, No", true, false}, {"visible, Yes", true, true}, {"not visible", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = common::ScriptedDialogs();
        if (c.yes) {
            dialogs.AnswerYes();
        } else {
            dialogs.AnswerNo();
        }
        window->SetValue(Control::chkMakeExcelVisible, c.visible ? 1 : 0);
        // What the visible spreadsheet shows as each step's status appears: the rows that
        // are there, and the first transform cell.
        std::vector<std::string> seen;
        onStatus = [&](const std::string& text) {
            if (!Spreadsheet()->isVisible()) {
                seen.push_back(text + ": hidden");
                return;
            }
            view::SheetPage* page = live.PageOf("Sheet1");
            seen.push_back(text + ": " + std::to_string(page->Model()->rowCount()) + " rows, E2 " +
                           (page->Model()->TextAt(2, 5).isEmpty() ? "empty" : "set"));
        };
        bool shownAtQuestion = false;
        int loggedAtQuestion = 0;
        watchedDialogs.onMessage = [&](std::string_view) {
            // The live workbook, which has no file of its own yet.
            shownAtQuestion =
                Spreadsheet()->isVisible() && live.HasWorkbook() && live.LinkedFile().empty();
            view::SheetModel* log = live.PageOf("Sheet2")->Model();
            loggedAtQuestion = log->TextAt(2, 1) == "1000" ? 1 : 0;
            const QString picture =
                QString::fromStdString(BuildFile("frontpanel-visible-spreadsheet-question.png"));
            EXPECT_TRUE(Spreadsheet()->grab().save(picture));
        };
        const std::string before = ReadFile(layout);
        UpdateExcel();
        onStatus = nullptr;
        watchedDialogs.onMessage = nullptr;
        EXPECT_EQ(Status(), "Stopped.");
        EXPECT_FALSE(Spreadsheet()->isVisible()) << "Quit leaves the window open";
        EXPECT_FALSE(live.HasWorkbook());
        if (c.visible) {
            const std::vector<std::string> expected = {
                "Opening Excel. . .: hidden",
                "Updating Data. . .: 40 rows, E2 empty",     // the layout as opened (40 at least)
                "Performing FFT. . .: 1025 rows, E2 empty",  // the data written, L = 1024
                "Recalculating. . .: 1025 rows, E2 set",     // the transforms in
                "Updating window. . .: hidden",
                "Stopped.: hidden",
            };
            EXPECT_EQ(seen, expected);
            ASSERT_EQ(dialogs.Calls().size(), 1u);
            EXPECT_EQ(dialogs.Calls()[0].text,
                      "Do you want to save the changes you made to layout.xlsx?");
            EXPECT_TRUE(shownAtQuestion);
            EXPECT_EQ(loggedAtQuestion, 1) << "the question came before the log was shown";
        } else {
            EXPECT_TRUE(std::all_of(seen.begin(), seen.end(),
                                    [](const std::string& s) { return s.ends_with(": hidden"); }));
            EXPECT_TRUE(dialogs.Calls().empty());
        }
        if (c.yes) {
            EXPECT_NE(ReadFile(layout), before);
            EXPECT_EQ(LoggedFrequencies(layout), std::vector<double>{1000});
        } else {
            EXPECT_EQ(ReadFile(layout), before) << "the file changed without a save";
        }
        // OLE1 shows the file as it is now.
        ASSERT_TRUE(Ole1().HasWorkbook());
        EXPECT_EQ(Ole1().PageOf("Sheet2")->Model()->TextAt(2, 1),
                  c.yes || !c.visible ? "1000" : "");
    }
}

TEST_F(AcquireSpreadsheetTest, SaveAsExcelDataShowsItsStatusWhileItSaves) {
    Open();
    ASSERT_EQ(Status(), "Stopped.");
    bool disabledWhileSaving = false;
    onStatus = [&](const std::string& text) {
        if (text == "Saving Data. . .") {
            disabledWhileSaving = !Button(Control::cmdSave)->isEnabled();
        }
    };
    statuses.clear();
    ClickOn(Control::cmdSave);
    EXPECT_EQ(statuses, (std::vector<std::string>{"Saving Data. . .", "Stopped."}));
    EXPECT_TRUE(disabledWhileSaving);
    EXPECT_TRUE(Button(Control::cmdSave)->isEnabled());
    EXPECT_EQ(testing::RawDataRows(folder.Path() / "rawdata.xlsx"), 1000);
    EXPECT_TRUE(dialogs.Calls().empty());
}

TEST_F(AcquireSpreadsheetTest, EveryTaskDoneRunsAFullUpdateAfterTheGridUpdate) {
    Open();
    ClickOn(Control::chkUpdateExcelOnEnd);
    ClickOn(Control::chkSaveAfterUpdate);
    const std::vector<std::string> expected = {
        "Running. . .",         "Reading buffer 0",   "Reading buffer 1",     "Stopped.",
        "Updating Window. . .", "Stopped.",           "Opening Excel. . .",   "Updating Data. . .",
        "Performing FFT. . .",  "Recalculating. . .", "Updating window. . .", "Stopped.",
    };
    for (const char* cycles : {"2", "20"}) {
        SCOPED_TRACE(cycles);
        FrontPanelActive();
        EnterText(Control::CyclesTextBox, cycles);
        statuses.clear();
        ClickOn(Control::cmdStart);
        RunToStopped();
        ASSERT_TRUE(RunUntil([this] { return statuses.size() >= 12; }));
        EXPECT_EQ(statuses, expected);
        EXPECT_EQ(Ole1().LinkedFile(), layout);
    }
    EXPECT_EQ(LoggedFrequencies(layout), (std::vector<double>{100, 1000}));
    EXPECT_EQ(Ole1().PageOf("Sheet2")->Model()->TextAt(3, 1), "1000");
    EXPECT_TRUE(dialogs.Calls().empty());
}

TEST_F(AcquireSpreadsheetTest, AnUpdateStartedByHandDuringAContinuousRun) {
    Open();
    ClickOn(Control::chkContinuous);
    ClickOn(Control::chkSaveAfterUpdate);
    size_t buffers = 0;
    size_t buffersAfterUpdate = 0;
    bool updated = false;
    onStatus = [&](const std::string& text) {
        if (text == "Updating window. . .") {
            updated = true;
        }
        if (!text.starts_with("Reading buffer")) {
            return;
        }
        if (++buffers == 2) {
            ClickLater(Control::cmdUpdateExcelWindow);
        }
        if (updated && ++buffersAfterUpdate == 2) {
            ClickLater(Control::cmdStop);
        }
    };
    ClickOn(Control::cmdStart);
    ASSERT_TRUE(RunUntil([this] {
        return window->IsEnabled(Control::cmdStart) && !window->IsEnabled(Control::cmdStop);
    }));
    EXPECT_TRUE(updated);
    EXPECT_GE(buffersAfterUpdate, 2u);
    EXPECT_EQ(Status(), "Qualvex returned  0.");
    EXPECT_EQ(LoggedFrequencies(layout), std::vector<double>{50});
    EXPECT_EQ(Ole1().LinkedFile(), layout);
    EXPECT_TRUE(dialogs.Calls().empty());
}

// Five one-shot runs on device 0 at 100 Hz to 10 kHz (2 to 200 cycles in 1000 samples at
// 50 kHz), each followed by "Update Excel": the front panel with the frequency-response
// sheet in OLE1 (the gain and phase charts over a logarithmic frequency axis, five points)
// and with the analysis sheet, and both sheets at the visible spreadsheet's size, in the
// build folder for a look.
TEST_F(AcquireSpreadsheetTest, AScreenshotAfterFiveUpdatesFromOneHundredHertzToTenKilohertz) {
    Open();
    ClickOn(Control::chkSaveAfterUpdate);
    const std::vector<std::string> cycles = {"2", "6", "20", "60", "200"};
    for (const std::string& c : cycles) {
        SCOPED_TRACE(c);
        Measure(c);
        UpdateExcel();
        ASSERT_EQ(Status(), "Stopped.");
    }
    EXPECT_EQ(LoggedFrequencies(layout), (std::vector<double>{100, 300, 1000, 3000, 10000}));
    EXPECT_TRUE(dialogs.Calls().empty());

    ShowSheet(Ole1(), "Sheet2");
    const std::vector<view::SheetChartView*>& charts = Ole1().PageOf("Sheet2")->Charts();
    ASSERT_EQ(charts.size(), 2u);
    for (const view::SheetChartView* chart : charts) {
        EXPECT_EQ(chart->LastDrawn().seriesPoints, std::vector<int>{5});
        EXPECT_TRUE(chart->LastDrawn().categoryLogarithmic);
        EXPECT_LE(chart->LastDrawn().categoryScale.minimum, 100);
        EXPECT_GE(chart->LastDrawn().categoryScale.maximum, 10000);
    }
    ASSERT_TRUE(window->grab().save(
        QString::fromStdString(BuildFile("frontpanel-five-updates-Sheet2.png"))));
    ShowSheet(Ole1(), "Sheet1");
    // The frequency chart's 0 Hz bin is not drawn on its logarithmic axis.
    const std::vector<view::SheetChartView*>& sheet1Charts = Ole1().PageOf("Sheet1")->Charts();
    ASSERT_EQ(sheet1Charts.size(), 2u);
    EXPECT_EQ(sheet1Charts[0]->LastDrawn().seriesPoints, (std::vector<int>{1000, 1000}));
    EXPECT_EQ(sheet1Charts[1]->LastDrawn().seriesPoints, (std::vector<int>{999, 999}));
    ASSERT_TRUE(window->grab().save(
        QString::fromStdString(BuildFile("frontpanel-five-updates-Sheet1.png"))));

    view::WorkbookView large;
    large.resize(1000, 700);
    ASSERT_TRUE(large.OpenLink(layout));
    large.show();
    for (const char* sheet : {"Sheet1", "Sheet2"}) {
        ShowSheet(large, sheet);
        ASSERT_TRUE(large.grab().save(QString::fromStdString(
            BuildFile("frontpanel-five-updates-layout-" + std::string(sheet) + ".png"))));
    }
}

}  // namespace
}  // namespace stimresp::frontpanel
