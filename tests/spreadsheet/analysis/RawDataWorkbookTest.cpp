// SaveRawDataWorkbook: the rows it writes, the file name as given, the question before an
// existing file is replaced, and failures that leave no partial file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "AnalysisTestSupport.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::spreadsheet {
namespace {

using engine::Value;

struct Samples {
    std::vector<float> input;
    std::vector<float> output;
};

Samples MakeSamples(int n) {
    Samples s;
    for (int i = 0; i < n; ++i) {
        // Values that need all of single precision, and some zeros and negatives.
        s.output.push_back(static_cast<float>(std::sin(0.001 * i) * 9.87654321));
        s.input.push_back(i % 7 == 0 ? 0.0f : -1.0f / static_cast<float>(i + 1));
    }
    return s;
}

void ExpectRows(const std::filesystem::path& path, const Samples& s, int n) {
    auto workbook = xlsx::ReadWorkbook(path);
    ASSERT_EQ(workbook->SheetCount(), 1u);
    const engine::Sheet& sheet = workbook->SheetAt(0);
    EXPECT_EQ(sheet.Name(), "Sheet1");
    EXPECT_EQ(sheet.UsedRange(), (engine::RangeAddress{{2, 1}, {n + 1, 3}}));
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(sheet.CachedValue({i + 2, 1}), Value::Number(i + 1)) << "row " << i + 2;
        ASSERT_EQ(static_cast<float>(sheet.CachedValue({i + 2, 2}).AsNumber()), s.output[i]);
        ASSERT_EQ(sheet.CachedValue({i + 2, 2}), Value::Number(s.output[i])) << "row " << i + 2;
        ASSERT_EQ(sheet.CachedValue({i + 2, 3}), Value::Number(s.input[i])) << "row " << i + 2;
    }
}

TEST(RawDataWorkbook, WritesOneRowPerSample) {
    for (const int n : {1, 2, 1000}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        testing::TempFolder folder;
        const Samples s = MakeSamples(n);
        common::ScriptedDialogs dialogs;
        EXPECT_EQ(SaveRawDataWorkbook(s.input, s.output, (folder / "rawdata.xlsx").string(),
                                      static_cast<int16_t>(n), SpreadsheetHost(dialogs)),
                  RawDataOutcome::Saved);
        ExpectRows(folder / "rawdata.xlsx", s, n);
        EXPECT_TRUE(dialogs.Calls().empty());
    }
}

TEST(RawDataWorkbook, TheLargestMeasurementEndsInRow32767) {
    testing::TempFolder folder;
    const Samples s = MakeSamples(32766);
    common::ScriptedDialogs dialogs;
    SaveRawDataWorkbook(s.input, s.output, (folder / "rawdata.xlsx").string(), 32766,
                        SpreadsheetHost(dialogs));
    ExpectRows(folder / "rawdata.xlsx", s, 32766);
}

TEST(RawDataWorkbook, TheFileNameIsUsedAsGiven) {
    testing::TempFolder folder;
    const Samples s = MakeSamples(3);
    common::ScriptedDialogs dialogs;
    SaveRawDataWorkbook(s.input, s.output, (folder / "measurement 7").string(), 3,
                        SpreadsheetHost(dialogs));
    EXPECT_EQ(folder.FileNames(), std::vector<std::string>{"measurement 7"});
    ExpectRows(folder / "measurement 7", s, 3);
}

TEST(RawDataWorkbook, AnExistingFileIsReplacedOnlyAfterYes) {
    testing::TempFolder folder;
    const std::string path = (folder / "rawdata.xlsx").string();
    const Samples first = MakeSamples(10);
    const Samples second = MakeSamples(20);
    common::ScriptedDialogs quiet;
    SaveRawDataWorkbook(first.input, first.output, path, 10, SpreadsheetHost(quiet));
    ::chmod(path.c_str(), 0640);
    const std::vector<uint8_t> before = testing::ReadBytes(path);

    common::ScriptedDialogs no;
    no.AnswerNo();
    EXPECT_EQ(SaveRawDataWorkbook(second.input, second.output, path, 20, SpreadsheetHost(no)),
              RawDataOutcome::NotReplaced);
    ASSERT_EQ(no.Calls().size(), 1u);
    EXPECT_EQ(no.Calls()[0].text, path + " already exists. Replace it?");
    EXPECT_EQ(no.Calls()[0].buttons, common::DialogButtons::YesNo);
    EXPECT_EQ(no.Calls()[0].title, common::kApplicationTitle);
    EXPECT_EQ(testing::ReadBytes(path), before);

    common::ScriptedDialogs yes;
    yes.AnswerYes();
    EXPECT_EQ(SaveRawDataWorkbook(second.input, second.output, path, 20, SpreadsheetHost(yes)),
              RawDataOutcome::Saved);
    ExpectRows(path, second, 20);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
    EXPECT_EQ(folder.FileNames(), std::vector<std::string>{"rawdata.xlsx"});
}

TEST(RawDataWorkbook, AFailedSaveLeavesNoPartialFileAndTheOldOneAsItWas) {
    testing::TempFolder folder;
    const Samples s = MakeSamples(5);
    // A file that is not a workbook is not ours to replace, even after Yes.
    const std::filesystem::path notOurs = folder / "notes.xlsx";
    xlsx::testing::WriteBytes(notOurs, std::vector<uint8_t>{'k', 'e', 'e', 'p'});
    // A folder that is not there.
    const std::filesystem::path nowhere = folder / "missing" / "rawdata.xlsx";
    for (const std::filesystem::path& target : {notOurs, nowhere}) {
        SCOPED_TRACE(target.string());
        common::ScriptedDialogs dialogs;
        dialogs.fallbackYesNo = common::DialogAnswer::Yes;
        try {
            SaveRawDataWorkbook(s.input, s.output, target.string(), 5, SpreadsheetHost(dialogs));
            ADD_FAILURE() << "no error";
        } catch (const AnalysisError& e) {
            EXPECT_EQ(e.Step(), "saving the raw-data workbook");
            EXPECT_EQ(e.File(), target.string());
            EXPECT_FALSE(e.Reason().empty());
        }
    }
    EXPECT_EQ(testing::ReadBytes(notOurs), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(folder.FileNames(), std::vector<std::string>{"notes.xlsx"});
}

}  // namespace
}  // namespace stimresp::spreadsheet
