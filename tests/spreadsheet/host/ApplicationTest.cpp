#include "spreadsheet/host/Application.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/host/TestWorkbooks.h"

namespace stimresp::spreadsheet::host {
namespace {

using engine::Value;

// Runs `call` and returns the HostError's message, failing the test when there is none.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const HostError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no HostError";
    return {};
}

class ApplicationTest : public testing::Test {
protected:
    ApplicationTest() : files(std::make_shared<fixtures::MemoryWorkbookFiles>()), app(files) {
        files->files["/data/layout.xlsx"] = fixtures::MakeLayoutWorkbook;
    }

    std::shared_ptr<fixtures::MemoryWorkbookFiles> files;
    Application app;
};

TEST_F(ApplicationTest, AddInsByTitleStartUninstalled) {
    for (const char* title :
         {"Analysis ToolPak", "Analysis ToolPak - VBA", "analysis toolpak - vba"}) {
        SCOPED_TRACE(title);
        AddIn addIn = app.AddIns(title);
        EXPECT_FALSE(addIn.Installed());
        addIn.SetInstalled(true);
        EXPECT_TRUE(app.AddIns(title).Installed());
        addIn.SetInstalled(false);
        EXPECT_FALSE(app.AddIns(title).Installed());
    }
    const std::string message = ErrorOf([&] { app.AddIns("Solver Add-in"); });
    EXPECT_NE(message.find("\"Solver Add-in\""), std::string::npos) << message;
}

TEST_F(ApplicationTest, RunNeedsBothAddInsAndNamesTheMacro) {
    Workbook workbook = app.Workbooks().Add();
    Worksheet sheet = workbook.Worksheets("Sheet1");
    sheet.Range("A1").SetValue(1.0);
    const Range input = sheet.Range("A1");
    const Range output = sheet.Range("B1");
    struct Case {
        bool toolPak;
        bool vba;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(std::to_string(c.toolPak) + std::to_string(c.vba));
        app.AddIns("Analysis ToolPak").SetInstalled(c.toolPak);
        app.AddIns("Analysis ToolPak - VBA").SetInstalled(c.vba);
        const std::string message =
            ErrorOf([&] { app.Run("ATPVBAEN.XLA!Fourier", input, output, false, false); });
        EXPECT_NE(message.find("\"ATPVBAEN.XLA!Fourier\""), std::string::npos) << message;
        EXPECT_TRUE(output.Value().IsEmpty());
    }
    app.AddIns("Analysis ToolPak").SetInstalled(true);
    app.AddIns("Analysis ToolPak - VBA").SetInstalled(true);
    const std::string unknown =
        ErrorOf([&] { app.Run("ATPVBAEN.XLA!Histogram", input, output, false, false); });
    EXPECT_NE(unknown.find("\"ATPVBAEN.XLA!Histogram\""), std::string::npos) << unknown;
    app.Run("atpvbaen.xla!fourier", input, output, false, false);
    EXPECT_EQ(output.Value(), Value::Text("1"));

    // Ranges of another instance are not this instance's to transform.
    Application other;
    Range foreign = other.Workbooks().Add().Worksheets("Sheet1").Range("A1");
    foreign.SetValue(1.0);
    ErrorOf([&] { app.Run("ATPVBAEN.XLA!Fourier", foreign, output, false, false); });
}

TEST_F(ApplicationTest, EveryObjectRefusesUseAfterQuit) {
    Workbook workbook = app.Workbooks().Open("/data/layout.xlsx");
    Worksheet sheet = workbook.Worksheets("Sheet1");
    Range range = sheet.Range("A1");
    Chart chart = sheet.ChartObjects(1).Chart();
    Series series = chart.SeriesCollection(1);
    Axis axis = chart.Axes(engine::kAxisCategory, 1);
    AddIn addIn = app.AddIns("Analysis ToolPak");
    WorkbookCollection workbooks = app.Workbooks();
    app.Quit();
    EXPECT_TRUE(app.HasQuit());

    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"Application.Workbooks", [&] { app.Workbooks(); }},
        {"Workbooks.Add", [&] { workbooks.Add(); }},
        {"Application.Calculate", [&] { app.Calculate(); }},
        {"Application.Calculation", [&] { app.SetCalculation(kCalculationManual); }},
        {"Application.Visible", [&] { app.SetVisible(true); }},
        {"Application.Selection", [&] { app.Selection(); }},
        {"Application.Run", [&] { app.Run("ATPVBAEN.XLA!Fourier", range, range, false, false); }},
        {"Application.Quit", [&] { app.Quit(); }},
        {"AddIn.Installed", [&] { (void)addIn.Installed(); }},
        {"Workbook.Worksheets", [&] { workbook.Worksheets("Sheet1"); }},
        {"Workbook.Save", [&] { workbook.Save(); }},
        {"Workbook.Close", [&] { workbook.Close(); }},
        {"Worksheet.Activate", [&] { sheet.Activate(); }},
        {"Worksheet.Cells", [&] { sheet.Cells(1, 1); }},
        {"Range.Value", [&] { range.SetValue(1.0); }},
        {"Range.Value", [&] { (void)range.Value(); }},
        {"Range.Clear", [&] { range.Clear(); }},
        {"Chart.SeriesCollection", [&] { chart.SeriesCollection(1); }},
        {"Series.Values", [&] { series.SetValues(range); }},
        {"Axis.MinimumScale", [&] { (void)axis.MinimumScale(); }},
        {"Axis.ScaleType", [&] { axis.SetScaleType(engine::kScaleLinear); }},
    };
    for (const auto& [member, call] : calls) {
        SCOPED_TRACE(member);
        const std::string message = ErrorOf(call);
        EXPECT_EQ(message.rfind(member, 0), 0u) << message;
        EXPECT_NE(message.find("has quit"), std::string::npos) << message;
    }
}

TEST_F(ApplicationTest, ObjectsOfAClosedWorkbookRefuseUse) {
    Workbook first = app.Workbooks().Add();
    Workbook second = app.Workbooks().Add();
    Range range = first.Worksheets("Sheet1").Range("A1");
    first.Close();
    EXPECT_EQ(app.Workbooks().Count(), 1);
    const std::string message = ErrorOf([&] { range.SetValue(1.0); });
    EXPECT_NE(message.find("\"Book1\" has been closed"), std::string::npos) << message;
    second.Worksheets("Sheet1").Range("A1").SetValue(2.0);
    EXPECT_EQ(app.Selection().Address(), "$A$1");
}

TEST_F(ApplicationTest, UnknownSheetNameIsNamed) {
    Workbook workbook = app.Workbooks().Open("/data/layout.xlsx");
    EXPECT_EQ(workbook.Worksheets("sheet2").Name(), "Sheet2");
    const std::string message = ErrorOf([&] { workbook.Worksheets("Sheet3"); });
    EXPECT_NE(message.find("\"Sheet3\""), std::string::npos) << message;
    EXPECT_EQ(workbook.WorksheetCount(), 2);
    EXPECT_EQ(workbook.Worksheets(2).Name(), "Sheet2");
    ErrorOf([&] { workbook.Worksheets(3); });
    ErrorOf([&] { workbook.Worksheets(0); });
}

TEST_F(ApplicationTest, RangeAddresses) {
    Worksheet sheet = app.Workbooks().Add().Worksheets("Sheet1");
    struct Good {
        const char* address;
        engine::RangeAddress area;
    };
    const Good good[] = {
        {"A1", {{1, 1}, {1, 1}}},
        {"E2", {{2, 5}, {2, 5}}},
        {"e2", {{2, 5}, {2, 5}}},
        {"$A$2:$B$1025", {{2, 1}, {1025, 2}}},
        {"$A$1026:$T$37768", {{1026, 1}, {37768, 20}}},
        {"$F$16385", {{16385, 6}, {16385, 6}}},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.address);
        EXPECT_EQ(sheet.Range(g.address).Area(), g.area);
    }
    for (const char* bad : {"", "A", "1", "A0", "1A", "A1:", ":A1", "A1:B", "$$A1", "A$$1", "XFE1",
                            "A1048577", " A1", "A1 ", "Sheet1!A1", "A1,B2", "A-1"}) {
        SCOPED_TRACE(bad);
        const std::string message = ErrorOf([&] { sheet.Range(bad); });
        EXPECT_NE(message.find("\"" + std::string(bad) + "\""), std::string::npos) << message;
    }
    for (const engine::CellAddress cell :
         {engine::CellAddress{0, 1}, engine::CellAddress{1, 0}, engine::CellAddress{1048577, 1},
          engine::CellAddress{1, 16385}}) {
        const std::string message = ErrorOf([&] { sheet.Cells(cell.row, cell.column); });
        EXPECT_NE(message.find("is not a cell"), std::string::npos) << message;
    }
}

TEST_F(ApplicationTest, RangeValues) {
    Worksheet sheet = app.Workbooks().Add().Worksheets("Sheet1");
    sheet.Cells(2, 1).SetValue(3);
    sheet.Cells(2, 2).SetValue(0.5);
    sheet.Cells(2, 3).SetValue("text");
    sheet.Cells(2, 4).SetValue(Value::Boolean(true));
    sheet.Cells(2, 5).SetValue("=$A2+$B2");
    sheet.Cells(2, 6).SetValue(Value::Text("=$A2*2"));
    EXPECT_EQ(sheet.Range("A2").Value(), Value::Number(3));
    EXPECT_EQ(sheet.Range("B2").Value(), Value::Number(0.5));
    EXPECT_EQ(sheet.Range("C2").Value(), Value::Text("text"));
    EXPECT_EQ(sheet.Range("D2").Value(), Value::Boolean(true));
    EXPECT_EQ(sheet.Range("E2").Value(), Value::Number(3.5));
    EXPECT_EQ(sheet.Range("F2").Value(), Value::Number(6));
    EXPECT_TRUE(sheet.Range("G2").Value().IsEmpty());
    sheet.Range("G2").SetValue("x");
    sheet.Range("G2").SetValue("");
    EXPECT_TRUE(sheet.Range("G2").Value().IsEmpty());

    // A formula set on a range is copied into each cell, relative references shifted.
    sheet.Range("A3").SetValue(10);
    sheet.Range("$H$2:$H$3").SetValue("=$A2*10");
    EXPECT_EQ(sheet.Range("H3").Value(), Value::Number(100));

    // A range set from a range takes its values, not its formulas.
    sheet.Range("$J$2:$K$2").SetValue(sheet.Range("$E$2:$F$2"));
    EXPECT_EQ(sheet.Range("$J$2:$K$2").Values(),
              (std::vector<Value>{Value::Number(3.5), Value::Number(6)}));
    sheet.Range("A2").SetValue(1);
    EXPECT_EQ(sheet.Range("J2").Value(), Value::Number(3.5));
    EXPECT_EQ(sheet.Range("E2").Value(), Value::Number(1.5));

    const std::string message = ErrorOf([&] { sheet.Range("L2").SetValue("=SUM(A1:"); });
    EXPECT_NE(message.find("\"=SUM(A1:\""), std::string::npos) << message;
    EXPECT_TRUE(sheet.Range("L2").Value().IsEmpty());

    sheet.Range("$A$2:$K$3").Clear();
    for (const Value& value : sheet.Range("$A$2:$K$3").Values()) {
        EXPECT_TRUE(value.IsEmpty());
    }

    // A block of constants, row by row; a text is a text whatever it begins with.
    sheet.Range("C3").SetValue(9);
    std::vector<Value> block = {Value::Number(1), Value::Text("=$A2*2"), Value(),
                                Value::Boolean(false)};
    sheet.Range("$B$2:$C$3").SetConstants(block);
    EXPECT_EQ(sheet.Range("$B$2:$C$3").Values(),
              (std::vector<Value>{Value::Number(1), Value::Text("=$A2*2"), Value(),
                                  Value::Boolean(false)}));
    EXPECT_FALSE(sheet.Engine().HasFormula({2, 3}));
    std::vector<Value> tooFew = {Value::Number(1)};
    const std::string count = ErrorOf([&] { sheet.Range("$B$2:$C$3").SetConstants(tooFew); });
    EXPECT_NE(count.find("Range.Value"), std::string::npos) << count;
    EXPECT_EQ(sheet.Range("B2").Value(), Value::Number(1));
}

TEST_F(ApplicationTest, CalculationModes) {
    Workbook book = app.Workbooks().Add();
    Worksheet sheet = book.Worksheets("Sheet1");
    EXPECT_EQ(app.Calculation(), kCalculationAutomatic);
    sheet.Range("A1").SetValue(2);
    sheet.Range("B1").SetValue("=$A1*3");
    EXPECT_EQ(sheet.Range("B1").Value(), Value::Number(6));

    app.SetCalculation(kCalculationManual);
    EXPECT_EQ(app.Calculation(), kCalculationManual);
    sheet.Range("A1").SetValue(5);
    EXPECT_EQ(sheet.Range("B1").Value(), Value::Number(6));
    // A workbook added now calculates manually too.
    Worksheet other = app.Workbooks().Add().Worksheets("Sheet1");
    other.Range("A1").SetValue(1);
    other.Range("B1").SetValue("=$A1+1");
    other.Range("A1").SetValue(7);
    app.Calculate();
    EXPECT_EQ(sheet.Range("B1").Value(), Value::Number(15));
    EXPECT_EQ(other.Range("B1").Value(), Value::Number(8));

    app.SetCalculation(kCalculationAutomatic);
    sheet.Range("A1").SetValue(1);
    EXPECT_EQ(sheet.Range("B1").Value(), Value::Number(3));
    ErrorOf([&] { app.SetCalculation(0); });
}

TEST_F(ApplicationTest, ActivationSelectionAndVisibility) {
    EXPECT_FALSE(app.Visible());
    app.SetVisible(true);
    EXPECT_TRUE(app.Visible());
    ErrorOf([&] { app.Selection(); });

    Workbook workbook = app.Workbooks().Open("/data/layout.xlsx");
    Worksheet analysis = workbook.Worksheets("Sheet1");
    Worksheet response = workbook.Worksheets("Sheet2");
    EXPECT_TRUE(analysis.IsActive());
    EXPECT_EQ(app.Selection().Address(), "$A$1");

    // Only a range of the active sheet can be selected.
    const std::string message = ErrorOf([&] { response.Range("$A$2:$E$4").Select(); });
    EXPECT_NE(message.find("\"Sheet2\""), std::string::npos) << message;
    response.Activate();
    response.Range("$A$2:$E$4").Select();
    EXPECT_EQ(app.Selection().Address(), "$A$2:$E$4");
    EXPECT_EQ(app.Selection().Parent().Name(), "Sheet2");
    analysis.Activate();
    EXPECT_EQ(app.Selection().Address(), "$A$1");

    EXPECT_EQ(analysis.Visible(), kSheetVisible);
    analysis.SetVisible(kSheetHidden);
    EXPECT_EQ(analysis.Visible(), kSheetHidden);
    EXPECT_TRUE(response.IsActive());
    ErrorOf([&] { analysis.Activate(); });
    ErrorOf([&] { response.SetVisible(kSheetVeryHidden); });
    ErrorOf([&] { analysis.SetVisible(5); });
    analysis.SetVisible(kSheetVisible);
    analysis.Activate();
    EXPECT_TRUE(analysis.IsActive());
}

TEST_F(ApplicationTest, OpenSaveAndClose) {
    const std::string missing = ErrorOf([&] { app.Workbooks().Open("/data/missing.xlsx"); });
    EXPECT_NE(missing.find("\"/data/missing.xlsx\""), std::string::npos) << missing;

    Workbook layout = app.Workbooks().Open("/data/layout.xlsx");
    EXPECT_EQ(layout.Name(), "layout.xlsx");
    layout.Worksheets("Sheet1").Range("N20").SetValue(1000);
    layout.Save();
    ASSERT_EQ(files->saves.size(), 1u);
    EXPECT_EQ(files->saves[0].path, "/data/layout.xlsx");
    EXPECT_EQ(files->saves[0].cells["Sheet1!N20"], "1000");
    layout.Close();

    Workbook raw = app.Workbooks().Add();
    ErrorOf([&] { raw.Save(); });
    raw.Worksheets("Sheet1").Cells(2, 1).SetValue(1);
    raw.Worksheets("Sheet1").SaveAs("/data/rawdata.xls");
    ASSERT_EQ(files->saves.size(), 2u);
    EXPECT_EQ(files->saves[1].path, "/data/rawdata.xls");
    EXPECT_EQ(files->saves[1].cells["Sheet1!A2"], "1");
    EXPECT_EQ(raw.Path(), "/data/rawdata.xls");

    Application noFiles;
    ErrorOf([&] { noFiles.Workbooks().Open("/data/layout.xlsx"); });
}

// The frequency-response table sorted as the log does it: select, then sort the selection.
TEST_F(ApplicationTest, SortTheSelection) {
    Workbook workbook = app.Workbooks().Open("/data/layout.xlsx");
    Worksheet response = workbook.Worksheets("Sheet2");
    response.Activate();
    const double frequencies[] = {100, 50, 1000};
    for (int i = 0; i < 3; ++i) {
        response.Cells(2 + i, 1).SetValue(frequencies[i]);
        response.Cells(2 + i, 3).SetValue(i + 1);
        response.Cells(2 + i, 4).SetValue("=20*log10($C" + std::to_string(2 + i) + ")");
    }
    response.Range("$A$2:$E$5").Select();
    app.Selection().Sort(response.Range("$A$2:$A$5"), kSortAscending, kSortHeaderNo,
                         kSortOrderNormal, false, kSortTopToBottom);
    EXPECT_EQ(
        response.Range("$A$2:$A$5").Values(),
        (std::vector<Value>{Value::Number(50), Value::Number(100), Value::Number(1000), Value()}));
    EXPECT_EQ(response.Range("C2").Value(), Value::Number(2));
    // The formula moved with its row and still reads its own row's gain.
    EXPECT_NEAR(response.Range("D2").Value().AsNumber(), 20 * std::log10(2.0), 1e-12);

    Range selection = app.Selection();
    const Range key = response.Range("$A$2:$A$5");
    ErrorOf([&] { selection.Sort(key, 3, kSortHeaderNo, 1, false, 1); });
    ErrorOf([&] { selection.Sort(key, 1, 3, 1, false, 1); });
    ErrorOf([&] { selection.Sort(key, 1, kSortHeaderNo, 2, false, 1); });
    ErrorOf([&] { selection.Sort(key, 1, kSortHeaderNo, 1, false, kSortLeftToRight); });
    ErrorOf([&] { selection.Sort(response.Range("$G$2:$G$5"), 1, kSortHeaderNo, 1, false, 1); });
}

}  // namespace
}  // namespace stimresp::spreadsheet::host
