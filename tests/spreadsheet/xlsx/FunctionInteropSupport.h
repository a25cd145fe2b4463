#pragma once
// Tables of formulas checked against LibreOffice: the formulas are put in a workbook over
// fixed inputs, computed by our engine, written by our writer (newer functions with their
// file prefix), recalculated by LibreOffice, and every value must equal LibreOffice's,
// or the case names the value ours gives instead (a difference where we follow Excel),
// and then LibreOffice must still differ and the case's formula must be in the table of
// differences in src/spreadsheet/engine/README.md.
//
// The inputs, on sheet "Calc" beside the formulas (column H, one row per case) and on
// "Other Sheet":
//   Calc  A1 = 2, A2 = -3, A3 = "abc", A4 = TRUE, A5 (empty), A6 = #DIV/0!, A7 = "5",
//         A8 = 0.5, B1:B4 = 1, 2, 3, "x", C1:C6 = 4, 8, 15, 16, 23, 42,
//         D1:D6 = 1.5, 2, 3.5, (empty), FALSE, 9, E1:E5 = -1000, 300, 400, 400, 300
//         (cash flows), F1:F5 = 40000, 40365, 40730, 41095, 41460 (their dates)
//   'Other Sheet'  A1:A4 = 10, 20, 30, 40, B1:B4 = 1, 3, 2, 5

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "InteropSupport.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::spreadsheet::xlsx::testing {

struct FunctionCase {
    const char* formula;  // as typed, "=..."
    // Set: ours follows Excel where LibreOffice differs, a row of the differences table.
    std::optional<engine::Value> excel = std::nullopt;
};

inline engine::Value N(double x) {
    return engine::Value::Number(x);
}
inline engine::Value E(engine::ErrorCode code) {
    return engine::Value::Error(code);
}
inline engine::Value T(const char* text) {
    return engine::Value::Text(text);
}
inline engine::Value B(bool flag) {
    return engine::Value::Boolean(flag);
}

inline void PutFunctionInputs(engine::Workbook& book) {
    using engine::Value;
    engine::Sheet& calc = *book.FindSheet("Calc");
    const Value column[] = {
        Value::Number(2),     Value::Number(-3), Value::Text("abc"),
        Value::Boolean(true), Value(),           Value::Error(engine::ErrorCode::Div0),
        Value::Text("5"),     Value::Number(0.5)};
    for (int32_t i = 0; i < 8; ++i) {
        calc.SetValue({i + 1, 1}, column[i]);
    }
    const Value second[] = {Value::Number(1), Value::Number(2), Value::Number(3), Value::Text("x")};
    for (int32_t i = 0; i < 4; ++i) {
        calc.SetValue({i + 1, 2}, second[i]);
    }
    const double third[] = {4, 8, 15, 16, 23, 42};
    for (int32_t i = 0; i < 6; ++i) {
        calc.SetValue({i + 1, 3}, Value::Number(third[i]));
    }
    const Value fourth[] = {Value::Number(1.5),    Value::Number(2), Value::Number(3.5), Value(),
                            Value::Boolean(false), Value::Number(9)};
    for (int32_t i = 0; i < 6; ++i) {
        calc.SetValue({i + 1, 4}, fourth[i]);
    }
    const double flows[] = {-1000, 300, 400, 400, 300};
    for (int32_t i = 0; i < 5; ++i) {
        calc.SetValue({i + 1, 5}, Value::Number(flows[i]));
        calc.SetValue({i + 1, 6}, Value::Number(40000 + 365 * i));
    }
    engine::Sheet& other = book.AddSheet("Other Sheet");
    const double a[] = {10, 20, 30, 40};
    const double b[] = {1, 3, 2, 5};
    for (int32_t i = 0; i < 4; ++i) {
        other.SetValue({i + 1, 1}, Value::Number(a[i]));
        other.SetValue({i + 1, 2}, Value::Number(b[i]));
    }
}

// Empty when the values agree: numbers within 1e-12 relative (LibreOffice writes 15
// digits), an empty text and an empty cell alike, everything else exactly.
inline std::string Disagreement(const engine::Value& ours, const engine::Value& theirs) {
    if (ours.IsNumber() && theirs.IsNumber()) {
        const double x = ours.AsNumber();
        const double y = theirs.AsNumber();
        return x == y || std::abs(x - y) <= 1e-12 * std::max(std::abs(x), std::abs(y))
                   ? ""
                   : "numbers differ";
    }
    const auto blank = [](const engine::Value& v) {
        return v.IsEmpty() || (v.IsText() && v.AsText().empty());
    };
    if (blank(ours) && blank(theirs)) {
        return "";
    }
    return ours == theirs ? "" : "values differ";
}

inline std::string EngineReadme() {
    std::ifstream in(SourceFolder() / "src" / "spreadsheet" / "engine" / "README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The formulas, one a row in column H of "Calc" over the inputs, computed by our engine
// and by LibreOffice (after our writer wrote them): their values in order, and for each
// what went wrong before any value could be compared (empty when nothing did).
struct BothValues {
    std::vector<engine::Value> ours;
    std::vector<engine::Value> theirs;
    std::vector<std::string> problems;
};

inline BothValues ComputeBoth(const std::string& name, const std::vector<std::string>& formulas) {
    BothValues both;
    TempFolder folder;
    LibreOffice office(folder / "profile");
    EXPECT_TRUE(office.Found()) << "LibreOffice (soffice) is not installed; run tools/install-deps";
    if (!office.Found()) {
        return both;
    }
    auto book = std::make_unique<engine::Workbook>();
    book->AddSheet("Calc");
    PutFunctionInputs(*book);
    engine::Sheet& calc = *book->FindSheet("Calc");
    both.problems.resize(formulas.size());
    for (size_t i = 0; i < formulas.size(); ++i) {
        if (const auto error = calc.SetFormula({static_cast<int32_t>(i) + 1, 8}, formulas[i])) {
            both.problems[i] = "unreadable: " + error->message;
        }
    }
    book->Calculate();
    const std::filesystem::path made = folder / "made" / (name + ".xlsx");
    std::filesystem::create_directories(made.parent_path());
    WriteWorkbook(*book, made);
    const std::filesystem::path saved = folder / "saved";
    std::filesystem::create_directories(saved);
    const CommandResult converted = office.Convert({made}, "xlsx", saved);
    EXPECT_EQ(converted.exitCode, 0) << converted.output;
    if (converted.exitCode != 0 || !std::filesystem::exists(saved / made.filename())) {
        return both;
    }
    const auto theirs = ReadWorkbook(saved / made.filename());
    const engine::Sheet& theirCalc = *theirs->FindSheet("Calc");
    for (size_t i = 0; i < formulas.size(); ++i) {
        const engine::CellAddress cell{static_cast<int32_t>(i) + 1, 8};
        both.ours.push_back(calc.GetValue(cell));
        both.theirs.push_back(theirCalc.CachedValue(cell));
        if (both.problems[i].empty() && !calc.KeptReason(cell).empty()) {
            both.problems[i] = "kept: " + std::string(calc.KeptReason(cell));
        }
    }
    return both;
}

// What is wrong with one case's values; empty when nothing is.
inline std::string CaseFault(const FunctionCase& c, const engine::Value& ours,
                             const engine::Value& libreOffice, const std::string& readme) {
    const std::string values = "ours " + engine::DescribeValue(ours) + ", LibreOffice " +
                               engine::DescribeValue(libreOffice);
    if (!c.excel) {
        return Disagreement(ours, libreOffice).empty() ? "" : values;
    }
    if (!Disagreement(ours, *c.excel).empty()) {
        return values + ", Excel's " + engine::DescribeValue(*c.excel);
    }
    if (Disagreement(ours, libreOffice).empty()) {
        return values + ": they agree now, the difference can go";
    }
    if (readme.find(std::string("`") + c.formula + "`") == std::string::npos) {
        return values + ": not in the differences table of src/spreadsheet/engine/README.md";
    }
    return "";
}

// Runs one table of cases (see the top of this file). Every case that fails is a line of
// one message, so that a table shows all of them at once.
inline void CheckAgainstLibreOffice(const std::string& family,
                                    std::span<const FunctionCase> cases) {
    std::vector<std::string> formulas;
    for (const FunctionCase& c : cases) {
        formulas.emplace_back(c.formula);
    }
    const BothValues both = ComputeBoth(family, formulas);
    ASSERT_EQ(both.ours.size(), cases.size());
    const std::string readme = EngineReadme();
    std::string faults;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string fault = !both.problems[i].empty()
                                      ? both.problems[i]
                                      : CaseFault(cases[i], both.ours[i], both.theirs[i], readme);
        if (!fault.empty()) {
            faults += std::string(cases[i].formula) + "  " + fault + "\n";
        }
    }
    EXPECT_EQ(faults, "");
}

}  // namespace stimresp::spreadsheet::xlsx::testing
