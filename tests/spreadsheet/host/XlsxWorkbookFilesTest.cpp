// The host's Workbooks.Add / SaveAs / Open / Save going through the .xlsx files.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "spreadsheet/host/Application.h"
#include "spreadsheet/host/XlsxWorkbookFiles.h"
#include "spreadsheet/xlsx/XlsxTestSupport.h"

namespace stimresp::spreadsheet::host {
namespace {

TEST(XlsxHostFiles, AddSaveAsOpenChangeSave) {
    xlsx::testing::TempFolder folder;
    const std::string path = (folder / "rawdata.xlsx").string();
    Application application(std::make_shared<XlsxWorkbookFiles>());
    {
        Workbook workbook = application.Workbooks().Add();
        Worksheet sheet = workbook.Worksheets("Sheet1");
        sheet.Cells(2, 1).SetValue(1);
        sheet.Cells(2, 2).SetValue(0.25);
        sheet.SaveAs(path);
        workbook.Close();
    }
    Workbook reopened = application.Workbooks().Open(path);
    Worksheet sheet = reopened.Worksheets("Sheet1");
    EXPECT_EQ(sheet.Cells(2, 2).Value(), engine::Value::Number(0.25));
    sheet.Range("C2").SetValue("=A2+B2");
    reopened.Save();
    reopened.Close();

    Workbook again = application.Workbooks().Open(path);
    EXPECT_EQ(again.Worksheets("Sheet1").Cells(2, 3).Value(), engine::Value::Number(1.25));
}

TEST(XlsxHostFiles, OpeningAnExcel97FileNamesTheFile) {
    xlsx::testing::TempFolder folder;
    const std::filesystem::path path = folder / "layout.xls";
    xlsx::testing::WriteBytes(path, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0});
    Application application(std::make_shared<XlsxWorkbookFiles>());
    try {
        application.Workbooks().Open(path.string());
        ADD_FAILURE() << "the file was opened";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("OLE compound file"), std::string::npos)
            << error.what();
    }
}

// The workbook is held from Open to Close: LibreOffice sees our lock file meanwhile, and
// it goes with the Close, with Application.Quit, or with the workbook when an update
// failed half-way; a workbook that LibreOffice has open is not opened.
TEST(XlsxHostFiles, AWorkbookIsLockedFromItsOpenToItsCloseOrItsEnd) {
    xlsx::testing::TempFolder folder;
    const std::string path = (folder / "layout.xlsx").string();
    const std::filesystem::path office = folder / ".~lock.layout.xlsx#";
    auto files = std::make_shared<XlsxWorkbookFiles>();
    {
        Application application(files);
        Workbook workbook = application.Workbooks().Add();
        workbook.Worksheets("Sheet1").Cells(1, 1).SetValue(1);
        workbook.SaveAs(path);
        workbook.Close();
    }
    EXPECT_FALSE(std::filesystem::exists(office));
    const struct {
        const char* name;
        std::function<void(Application&, Workbook&)> end;
    } ends[] = {
        {"Close", [](Application&, Workbook& w) { w.Close(); }},
        {"Quit", [](Application& a, Workbook&) { a.Quit(); }},
        {"an update that failed half-way", [](Application&, Workbook&) {}},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        {
            Application application(files);
            Workbook workbook = application.Workbooks().Open(path);
            workbook.Worksheets("Sheet1").Cells(1, 1).SetValue(2);
            workbook.Save();
            EXPECT_TRUE(std::filesystem::exists(office));
            end.end(application, workbook);
        }
        EXPECT_FALSE(std::filesystem::exists(office));
    }

    xlsx::testing::WriteBytes(office, {'J', 'a', 'n', 'e', ',', 'j', ',', 'l', 'a', 'b',
                                       ',', 'd', 'a', 't', 'e', ',', 'u', 'r', 'l', ';'});
    Application application(files);
    try {
        application.Workbooks().Open(path);
        ADD_FAILURE() << "the file was opened";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what())
                      .find("it is open in LibreOffice (locked by Jane on "
                            "lab since date)"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet::host
