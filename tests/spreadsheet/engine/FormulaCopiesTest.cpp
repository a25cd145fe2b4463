// Telling a formula copied one row down from its text: the cases a reader meets, and
// the promise behind them, checked against the parser: whenever two texts are taken for
// a copy, the parser reads them, each at its own row, as the same formula.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "spreadsheet/engine/FormulaCopies.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/engine/detail/WorkbookState.h"
#include "spreadsheet/engine/formula/FormulaParser.h"

namespace stimresp::spreadsheet::engine {
namespace {

bool SameTokens(const detail::FormulaTree& a, const detail::FormulaTree& b) {
    if (a.tokens.size() != b.tokens.size() || a.strings != b.strings ||
        a.namesOtherSheet != b.namesOtherSheet || a.hasReferences != b.hasReferences) {
        return false;
    }
    for (size_t i = 0; i < a.tokens.size(); ++i) {
        const detail::Token& x = a.tokens[i];
        const detail::Token& y = b.tokens[i];
        auto same = [](const RefCorner& p, const RefCorner& q) {
            return p.row == q.row && p.column == q.column && p.rowAbsolute == q.rowAbsolute &&
                   p.columnAbsolute == q.columnAbsolute;
        };
        if (x.op != y.op || x.form != y.form || x.argc != y.argc || x.function != y.function ||
            x.sheet != y.sheet || x.index != y.index || x.target != y.target ||
            x.target2 != y.target2 || x.number != y.number || !same(x.a, y.a) || !same(x.b, y.b)) {
            return false;
        }
    }
    return true;
}

class FormulaCopiesTest : public ::testing::Test {
protected:
    FormulaCopiesTest() {
        book.AddSheet("Sheet1");
        book.AddSheet("My data");
    }

    // Whether above parsed for (row, 3) and below parsed for (row + 1, 3) are one formula;
    // false when either does not parse.
    bool ParseTheSame(const std::string& above, const std::string& below, int32_t row = 7) {
        auto first = detail::ParseFormula(above, {row, 3}, book.State(), false);
        auto second = detail::ParseFormula(below, {row + 1, 3}, book.State(), false);
        if (first.index() != 0 || second.index() != 0) {
            return false;
        }
        return SameTokens(*std::get<0>(first), *std::get<0>(second));
    }

    Workbook book;
};

TEST_F(FormulaCopiesTest, CopiesAndNonCopies) {
    struct Case {
        const char* name;
        const char* above;
        const char* below;
        bool copied;
    };
    const Case cases[] = {
        {"relative rows one down", "$C7*$K7", "$C8*$K8", true},
        {"the row grows a digit", "($A9*$N$19)/$N$20", "($A10*$N$19)/$N$20", true},
        {"functions named like cells", "IF(IMABS($E7)=0,-100,20*LOG10(IMABS($E7)))",
         "IF(IMABS($E8)=0,-100,20*LOG10(IMABS($E8)))", true},
        {"absolute rows stay", "SUM($A$2:$A$9)+B7", "SUM($A$2:$A$9)+B8", true},
        {"no references", "1+2", "1+2", true},
        {"whole columns", "SUM(A:A)", "SUM(A:A)", true},
        {"areas move whole", "SUM(A2:B7)", "SUM(A3:B8)", true},
        {"other sheets", "Sheet1!A7+'My data'!B7", "Sheet1!A8+'My data'!B8", true},
        {"texts stand as written", "\"A7\"&A7", "\"A7\"&A8", true},
        {"a leading =", "=A7", "=A8", true},
        {"relative row that stays", "A7", "A7", false},
        {"one area corner that stays", "SUM(A2:B7)", "SUM(A2:B8)", false},
        {"two rows down", "A7", "A9", false},
        {"one row up", "A7", "A6", false},
        {"another column", "A7", "B8", false},
        {"absolute row that moves", "A$7", "A$8", false},
        {"absolute column marker added", "A7", "$A8", false},
        {"column written in another case", "a7", "A8", false},
        {"a text that changes", "\"A7\"&A7", "\"A8\"&A8", false},
        {"a number that changes", "A7*2", "A8*3", false},
        {"a function name that changes", "LOG10(A7)", "LOG11(A8)", false},
        {"a sheet name that changes", "Sheet1!A7", "Sheet2!A8", false},
        {"whole rows", "SUM(7:7)", "SUM(7:7)", false},
        {"whole rows that move", "SUM(7:7)", "SUM(8:8)", false},
        {"absolute whole rows", "SUM($7:$7)", "SUM($7:$7)", true},
        {"past the last row", "A1048576", "A1048577", false},
        {"a leading zero", "A07", "A08", false},
        {"blanks differ", "A7 +1", "A8+1", false},
        {"longer below", "A7", "A8+1", false},
        {"an open text", "\"A7", "\"A7", false},
        {"different functions", "SUM(A7)", "MAX(A8)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsFormulaCopiedOneRowDown(c.above, c.below), c.copied);
        if (c.copied) {
            EXPECT_TRUE(ParseTheSame(c.above, c.below));
        }
    }
}

// Random texts made of the pieces formulas are made of, and the same texts with one
// piece changed: every pair taken for a copy parses to one formula.
TEST_F(FormulaCopiesTest, EveryCopyParsesToTheSameFormula) {
    const std::vector<std::string> pieces = {
        "A7",      "A8",       "$A7", "$A8",  "A$7",  "$A$7", "B6",     "B7",         "XFD7",
        "XFE8",    "A1048576", "7",   "8",    "$7",   ":",    "0.5",    "2",          "1E5",
        "LOG10",   "A7(",      "(",   ")",    ",",    "+",    "-",      "*",          "/",
        "^",       "&",        "=",   "<",    "%",    " ",    "\"A7\"", "\"x\"\"y\"", "'My data'!",
        "Sheet1!", "SUM(",     "IF(", "PI()", "TRUE", "#N/A", "#REF!",  "name",       "_x",
        "a.b",     "{",        "}",   ";",    "!"};
    std::mt19937 random(20261224);
    size_t accepted = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        std::string above;
        std::string below;
        const int count = 1 + static_cast<int>(random() % 7);
        for (int k = 0; k < count; ++k) {
            const std::string& piece = pieces[random() % pieces.size()];
            above += piece;
            // Mostly the piece one row down where it has a row, sometimes another piece.
            std::string moved = piece;
            if (random() % 8 == 0) {
                moved = pieces[random() % pieces.size()];
            } else if (piece == "A7" || piece == "$A7") {
                moved = piece.substr(0, piece.size() - 1) + "8";
            } else if (piece == "B6") {
                moved = "B7";
            } else if (piece == "XFD7") {
                moved = "XFD8";
            }
            below += moved;
        }
        if (IsFormulaCopiedOneRowDown(above, below)) {
            ++accepted;
            auto parsedAbove = detail::ParseFormula(above, {7, 3}, book.State(), false);
            if (parsedAbove.index() == 0) {
                EXPECT_TRUE(ParseTheSame(above, below)) << above << " / " << below;
            }
        }
    }
    EXPECT_GT(accepted, 1000u);  // the pairs do reach the interesting side
}

// A column read row after row: the checker that remembers the last copy answers as the
// plain test does, across rows that grow a digit and rows that break the run.
TEST_F(FormulaCopiesTest, TheColumnCheckerAnswersAsThePlainTest) {
    auto formula = [](int row, int variant) {
        const std::string r = std::to_string(row);
        switch (variant) {
            case 0:
                return "IF(IMABS($E" + r + ")=0,-100,20*LOG10(IMABS($E" + r + ")))";
            case 1:
                return "SUM($A$1:A" + r + ")+'My data'!B" + r + "&\"B" + r + "\"";
            case 2:
                return std::string("A7");  // does not move
            default:
                return "$C" + r + "*$K" + std::to_string(row + 1);
        }
    };
    std::mt19937 random(7);
    for (int variant = 0; variant < 4; ++variant) {
        SCOPED_TRACE(variant);
        FormulaCopyChecker checker;
        std::string above = formula(1, variant);
        for (int row = 2; row <= 1200; ++row) {
            // Now and then a row holds another formula, or skips a row.
            const int kind = static_cast<int>(random() % 40);
            const std::string below = kind == 0   ? formula(row, (variant + 1) % 4)
                                      : kind == 1 ? formula(row + 1, variant)
                                                  : formula(row, variant);
            SCOPED_TRACE(above + " / " + below);
            ASSERT_EQ(checker.IsCopiedOneRowDown(above, below),
                      IsFormulaCopiedOneRowDown(above, below));
            above = below;
        }
    }
    FormulaCopyChecker checker;
    EXPECT_TRUE(checker.IsCopiedOneRowDown("A9+B$1", "A10+B$1"));
    EXPECT_TRUE(checker.IsCopiedOneRowDown("A10+B$1", "A11+B$1"));
    EXPECT_FALSE(checker.IsCopiedOneRowDown("A11+B$1", "A12+B$2"));
    EXPECT_FALSE(checker.IsCopiedOneRowDown("A11+B$1", "A12+B$1x"));
    EXPECT_FALSE(checker.IsCopiedOneRowDown("A11+B$1", "A121+B$1"));
    EXPECT_TRUE(checker.IsCopiedOneRowDown("A1048575", "A1048576"));
    EXPECT_FALSE(checker.IsCopiedOneRowDown("A1048576", "A1048577"));
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
