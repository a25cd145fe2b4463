// The host's Workbooks.Add / SaveAs / Open / Save going through the .xlsx files.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace stimresp::spreadsheet::host
