// stimresp recalc: the summary of what it recalculated and what kept its saved value, and
// why, grouped; the exit code is 0 either way. Any save of a workbook with kept values
// asks the spreadsheet programs to recalculate it on opening: recalc's, and the analysis
// update's of a layout workbook that holds a formula of the user's own.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/Verbs.h"
#include "common/SaveTargetSupport.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"
#include "spreadsheet/xlsx/Package.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::app {
namespace {

using spreadsheet::engine::Value;

// A workbook whose formulas (text, saved value) are in column B of one sheet, A1 = 2.
std::string WriteWorkbook(const testing::ScratchFolder& folder,
                          const std::vector<std::pair<const char*, Value>>& formulas) {
    auto workbook = spreadsheet::xlsx::NewWorkbook();
    workbook->SetCalculation(spreadsheet::engine::CalculationMode::Manual);
    spreadsheet::engine::Sheet& sheet = workbook->SheetAt(0);
    sheet.SetValue({1, 1}, Value::Number(2));
    int32_t row = 1;
    for (const auto& [formula, saved] : formulas) {
        sheet.SetFormulaWithCachedValue({row++, 2}, formula, saved);
    }
    workbook->AcceptCachedValues();
    const std::string path = (folder / "in.xlsx").string();
    spreadsheet::xlsx::WriteWorkbook(*workbook, path);
    return path;
}

TEST(RecalcVerb, SaysWhatItRecalculatedAndWhatKeptItsSavedValue) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Value>> formulas;
        std::string kept;  // the second line, empty when nothing was kept
        size_t recalculated;
    };
    const Case cases[] = {
        {"nothing kept", {{"A1+1", Value::Number(0)}, {"B1*2", Value::Number(0)}}, "", 2},
        {"one kept",
         {{"WEBSERVICE(A1)", Value::Number(5)}, {"A1*3", Value::Number(0)}},
         "1 formula kept its saved value: WEBSERVICE (1)",
         1},
        {"grouped, most first",
         {{"WEBSERVICE(A1)", Value::Number(5)},
          {"B1*2", Value::Number(10)},
          {"total*2", Value::Number(4)},
          {"A1+1", Value::Number(0)},
          {"B5+1", Value::Number(7)},
          // A name from the file with a control character (U+0085) is shown escaped.
          {"A\xC2\x85(1)", Value::Number(8)}},
         "5 formulas kept their saved values: WEBSERVICE (2), A\\xc2\\x85 (1), circular reference "
         "(1), unknown name total (1)",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchFolder folder;
        const std::string input = WriteWorkbook(folder, c.formulas);
        const std::string output = (folder / "out.xlsx").string();
        std::ostringstream out;
        std::ostringstream err;
        const std::vector<std::string> args = {input, output};
        EXPECT_EQ(RunRecalcVerb(args, out, err), 0);
        EXPECT_EQ(err.str(), "");
        std::string expected = "recalculated " + std::to_string(c.recalculated) +
                               (c.recalculated == 1 ? " formula" : " formulas") +
                               " on 1 sheet of " + input + ", saved to " + output + "\n";
        if (!c.kept.empty()) {
            expected += c.kept + "\n";
        }
        EXPECT_EQ(out.str(), expected);
        // A kept value is in the output as it was saved.
        if (std::string_view(c.formulas[0].first).starts_with("WEBSERVICE")) {
            auto result = spreadsheet::xlsx::ReadWorkbook(output);
            EXPECT_EQ(result->SheetAt(0).CachedValue({1, 2}), Value::Number(5));
        }
    }
}

TEST(RecalcVerb, AnUpdatedLayoutWithAKeptValueAsksForRecalculationToo) {
    for (const bool userFormula : {false, true}) {
        SCOPED_TRACE(userFormula ? "with a formula of the user's" : "as made");
        testing::ScratchFolder folder;
        const std::string layout = (folder / "layout.xlsx").string();
        spreadsheet::xlsx::WriteLayoutWorkbook(layout);
        if (userFormula) {
            auto workbook = spreadsheet::xlsx::ReadWorkbook(layout);
            workbook->SetCalculation(spreadsheet::engine::CalculationMode::Manual);
            workbook->SheetAt(0).SetFormulaWithCachedValue({5, 26}, "WEBSERVICE(N6)",
                                                           Value::Number(7));
            workbook->AcceptCachedValues();
            spreadsheet::xlsx::WriteWorkbook(*workbook, layout);
        }
        // Two periods of 8 samples, the response at half the stimulus.
        std::string stimulus;
        std::string response;
        for (int i = 0; i < 2; ++i) {
            stimulus += "0\r\n1\r\n0\r\n-1\r\n";
            response += "0\r\n0.5\r\n0\r\n-0.5\r\n";
        }
        testing::WriteText(folder / "ao.txt", stimulus);
        testing::WriteText(folder / "ai.txt", response);
        std::ostringstream out;
        std::ostringstream err;
        const std::vector<std::string> args = {"--layout", layout,
                                               "--ai",     (folder / "ai.txt").string(),
                                               "--ao",     (folder / "ao.txt").string(),
                                               "--cycles", "2"};
        ASSERT_EQ(RunUpdateVerb(args, out, err), 0) << err.str();
        const std::string workbookXml =
            spreadsheet::xlsx::Package::Open(layout).ReadPart("xl/workbook.xml");
        EXPECT_EQ(workbookXml.find("fullCalcOnLoad=\"1\"") != std::string::npos, userFormula)
            << workbookXml;
        if (userFormula) {
            auto updated = spreadsheet::xlsx::ReadWorkbook(layout);
            EXPECT_EQ(updated->SheetAt(0).CachedValue({5, 26}), Value::Number(7));
        }
    }
}

}  // namespace
}  // namespace stimresp::app
