// What a visible application tells its observer: its window opening and closing, the
// workbook it shows catching up at UpdateScreen and before Close asks, the workbook
// closed before it is freed; and that an application never made visible tells nothing.

#include "spreadsheet/host/ApplicationObserver.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Dialogs.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/host/Application.h"
#include "spreadsheet/host/TestWorkbooks.h"

namespace stimresp::spreadsheet::host {
namespace {

// Every notice as a line: "shown Sheet1=7", "changed Sheet1=7", "closed", "hidden"; the
// number is cell A1 of the workbook's first sheet as the notice found it, and "asked" marks
// a notice that came after the save question.
class RecordingObserver final : public ApplicationObserver {
public:
    explicit RecordingObserver(const common::ScriptedDialogs& dialogs) : m_dialogs(dialogs) {}

    void VisibleChanged(bool visible, engine::Workbook* active) override {
        Record(visible ? "shown" : "hidden", active);
    }
    void WorkbookChanged(engine::Workbook& workbook) override { Record("changed", &workbook); }
    void WorkbookClosed(engine::Workbook& workbook) override { Record("closed", &workbook); }

    std::vector<std::string> notices;

private:
    void Record(const std::string& what, engine::Workbook* workbook) {
        std::string line = what;
        if (workbook != nullptr) {
            const engine::Value a1 = workbook->SheetAt(0).GetValue({1, 1});
            line += " " + workbook->SheetAt(0).Name() + "=" +
                    (a1.IsNumber() ? std::to_string(static_cast<int>(a1.AsNumber())) : "");
        }
        if (!m_dialogs.Calls().empty()) {
            line += " asked";
        }
        notices.push_back(line);
    }
    const common::ScriptedDialogs& m_dialogs;
};

class ApplicationObserverTest : public testing::Test {
protected:
    ApplicationObserverTest() : files(std::make_shared<fixtures::MemoryWorkbookFiles>()) {
        files->files["/data/layout.xlsx"] = fixtures::MakeLayoutWorkbook;
    }
    std::shared_ptr<fixtures::MemoryWorkbookFiles> files;
    common::ScriptedDialogs dialogs;
    RecordingObserver observer{dialogs};
};

TEST_F(ApplicationObserverTest, AnApplicationNeverShownTellsNothing) {
    Application app(files, &dialogs, &observer);
    Workbook book = app.Workbooks().Open("/data/layout.xlsx");
    book.Worksheets("Sheet1").Range("A1").SetValue(1);
    app.Calculate();
    app.UpdateScreen();
    book.Close();
    app.Quit();
    EXPECT_TRUE(observer.notices.empty());
    EXPECT_TRUE(dialogs.Calls().empty()) << "an invisible application asked to save";
}

// The sequence of an update: open, show, change in steps, close with the question, quit.
TEST_F(ApplicationObserverTest, AVisibleApplicationShowsEachStepAndTheStateItAsksAbout) {
    dialogs.AnswerNo();
    Application app(files, &dialogs, &observer);
    Workbook book = app.Workbooks().Open("/data/layout.xlsx");
    Worksheet sheet = book.Worksheets("Sheet1");
    sheet.Range("A1").SetValue(1);
    app.SetVisible(true);
    app.UpdateScreen();  // shown as it was when the window opened: nothing new
    sheet.Range("A1").SetValue(2);
    sheet.Range("A1").SetValue(3);
    app.UpdateScreen();  // one notice for the two writes
    app.UpdateScreen();
    sheet.Range("B1").SetValue("=A1*2");
    app.Calculate();
    app.UpdateScreen();
    sheet.Range("A1").SetValue(4);
    book.Close();  // catches up, asks (No), then closes
    app.Quit();
    const std::vector<std::string> expected = {
        "shown Sheet1=1",   "changed Sheet1=3",      "changed Sheet1=3",
        "changed Sheet1=4", "closed Sheet1=4 asked", "hidden asked",
    };
    EXPECT_EQ(observer.notices, expected);
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].text, "Do you want to save the changes you made to layout.xlsx?");
    EXPECT_TRUE(files->saves.empty());
}

TEST_F(ApplicationObserverTest, WorkbooksOpenedWhileVisibleAreShownAndHidingTellsOnce) {
    Application app(files, &dialogs, &observer);
    app.SetVisible(true);
    app.SetVisible(true);
    Workbook book = app.Workbooks().Open("/data/layout.xlsx");
    book.Worksheets("Sheet2").Activate();  // another sheet shown is a change
    app.UpdateScreen();
    book.SetSaved(true);
    book.Close();  // nothing to ask about
    app.SetVisible(false);
    app.SetVisible(false);
    Workbook added = app.Workbooks().Add();  // hidden again: not told
    added.Close();
    app.Quit();
    const std::vector<std::string> expected = {
        "shown", "changed Sheet1=", "changed Sheet1=", "closed Sheet1=", "hidden"};
    EXPECT_EQ(observer.notices, expected);
    EXPECT_TRUE(dialogs.Calls().empty());
}

// Yes to the question with no file to save to: the save fails, the workbook stays open and
// shown, and no closed notice comes.
TEST_F(ApplicationObserverTest, ASaveThatFailsOnCloseKeepsTheWorkbookShown) {
    dialogs.AnswerYes();
    Application app(nullptr, &dialogs, &observer);
    app.SetVisible(true);
    Workbook book = app.Workbooks().Add();
    book.Worksheets("Sheet1").Range("A1").SetValue(5);
    EXPECT_THROW(book.Close(), HostError);  // a new workbook has no file to save to
    EXPECT_EQ(book.Worksheets("Sheet1").Range("A1").Value().AsNumber(), 5);
    EXPECT_EQ(observer.notices,
              (std::vector<std::string>{"shown", "changed Sheet1=", "changed Sheet1=5"}));
}

TEST_F(ApplicationObserverTest, AnInstanceLetGoWithoutQuitClosesItsWindow) {
    {
        Application app(files, &dialogs, &observer);
        app.Workbooks().Open("/data/layout.xlsx");
        app.SetVisible(true);
    }
    EXPECT_EQ(observer.notices, (std::vector<std::string>{"shown Sheet1=", "hidden"}));
}

}  // namespace
}  // namespace stimresp::spreadsheet::host
