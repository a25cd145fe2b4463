// Defined names: constants, references and formulas, for the workbook and for one
// sheet, used bare or after a sheet name; what does not resolve keeps the formula's value.
//   Data: A1:A3 = 1, 2, 3; B1 = 100; B5 = 10; C6 = 42.
//   Workbook names: total = Data!$B$5, data = Data!$A$1:$A$3, rate = 0.5, twice = rate*2,
//   whole = Data!$A:$A, next = Data!A2 (relative: one row below the cell that uses it),
//   bad = "SUM(" (unreadable), loopA = loopB+1 and loopB = loopA (defined through each
//   other). Sheet1's names: local = Data!$B$1, rate = 2. Data's names: own = 7.
#include "EngineTestSupport.h"

namespace stimresp::spreadsheet::engine {
namespace {

class DefinedNamesTest : public SheetFixture {
protected:
    Sheet& data = book.AddSheet("Data");

    void SetUp() override {
        data.SetValue(At("A1"), Num(1));
        data.SetValue(At("A2"), Num(2));
        data.SetValue(At("A3"), Num(3));
        data.SetValue(At("B1"), Num(100));
        data.SetValue(At("B5"), Num(10));
        data.SetValue(At("C6"), Num(42));
        book.DefineName("total", "Data!$B$5");
        book.DefineName("data", "=Data!$A$1:$A$3");
        book.DefineName("rate", "0.5");
        book.DefineName("twice", "rate*2");
        book.DefineName("whole", "Data!$A:$A");
        book.DefineName("next", "Data!A2");
        book.DefineName("bad", "SUM(");
        book.DefineName("loopA", "loopB+1");
        book.DefineName("loopB", "loopA");
        book.DefineName("local", "Data!$B$1", &sheet);
        book.DefineName("rate", "2", &sheet);
        book.DefineName("own", "7", &data);
    }

    // The value and the kept reason of a formula in a cell of a sheet.
    std::pair<Value, std::string> On(Sheet& target, const char* cell, const char* formula) {
        const auto error = target.SetFormula(At(cell), formula);
        EXPECT_FALSE(error.has_value()) << formula << ": " << (error ? error->message : "");
        Value value = target.GetValue(At(cell));
        return {value, std::string(target.KeptReason(At(cell)))};
    }
};

TEST_F(DefinedNamesTest, ResolveInTheirScope) {
    struct Case {
        const char* name;
        bool onData;  // the formula is on Data, else on Sheet1
        const char* formula;
        Value value;
        const char* reason;
    };
    const Case cases[] = {
        {"constant", false, "=total*2", Num(20), ""},
        {"any case", false, "=TOTAL*2+Total", Num(30), ""},
        {"range aggregated", false, "=SUM(data)", Num(6), ""},
        {"range in its row", false, "=data", Err(ErrorCode::Value), ""},
        {"whole column", false, "=SUM(whole)+COUNT(whole)", Num(9), ""},
        {"name through a name", false, "=twice", Num(4), ""},  // Sheet1's rate is 2
        {"sheet scope first", false, "=rate", Num(2), ""},
        {"workbook scope elsewhere", true, "=rate", Num(0.5), ""},
        {"name through a name elsewhere", true, "=twice", Num(1), ""},
        {"sheet scope of the sheet", false, "=local+1", Num(101), ""},
        {"other sheet's scope unseen", true, "=local", Value(), "unknown name local"},
        {"named sheet's scope", false, "=Data!own*2", Num(14), ""},
        {"named sheet's scope in its own sheet", true, "=own", Num(7), ""},
        {"named sheet has no such name", false, "=Data!total", Value(), "unknown name total"},
        {"relative to the using cell", false, "=next", Num(42), ""},  // in C5: Data!C6
        {"not defined", false, "=nosuch*2", Value(), "unknown name nosuch"},
        {"unreadable definition", false, "=bad+1", Value(), "defined name bad"},
        {"defined through itself", false, "=loopA", Value(), "defined name loopA"},
        {"unused branch", false, "=IF(total>1,1,nosuch)", Num(1), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [value, reason] = On(c.onData ? data : sheet, "C5", c.formula);
        EXPECT_TRUE(SameValue(c.value, value)) << c.formula;
        EXPECT_EQ(reason, c.reason) << c.formula;
    }
}

TEST_F(DefinedNamesTest, FormulasFollowTheCellsAndDefinitionsOfTheirNames) {
    ASSERT_FALSE(sheet.SetFormula(At("A1"), "=total*2").has_value());
    ASSERT_FALSE(sheet.SetFormula(At("A2"), "=SUM(data)").has_value());
    ASSERT_FALSE(sheet.SetFormula(At("A3"), "=later+1").has_value());
    ASSERT_FALSE(sheet.SetFormula(At("A4"), "=Data!own").has_value());
    EXPECT_EQ(sheet.GetValue(At("A1")), Num(20));
    EXPECT_EQ(sheet.GetValue(At("A2")), Num(6));
    EXPECT_TRUE(sheet.GetValue(At("A3")).IsEmpty());
    data.SetValue(At("B5"), Num(11));
    data.SetValue(At("A2"), Num(20));
    EXPECT_EQ(sheet.GetValue(At("A1")), Num(22));
    EXPECT_EQ(sheet.GetValue(At("A2")), Num(24));
    book.DefineName("later", "total");
    EXPECT_EQ(sheet.GetValue(At("A3")), Num(12));
    EXPECT_EQ(sheet.KeptReason(At("A3")), "");
    book.DefineName("total", "Data!$B$1");
    EXPECT_EQ(sheet.GetValue(At("A1")), Num(200));
    EXPECT_EQ(sheet.GetValue(At("A3")), Num(101));
    data.SetValue(At("B1"), Num(1));
    EXPECT_EQ(sheet.GetValue(At("A3")), Num(2)) << "through two names";

    // A renamed sheet: the names' references and the formulas' texts follow it.
    book.RenameSheet(data, "Input");
    data.SetValue(At("B1"), Num(4));
    EXPECT_EQ(sheet.GetValue(At("A1")), Num(8));
    EXPECT_EQ(sheet.FormulaText(At("A4")), "=Input!own");
    EXPECT_EQ(sheet.GetValue(At("A4")), Num(7));
    EXPECT_EQ(sheet.FormulaText(At("A1")), "=total*2");
}

// A name's tree is evaluated on the formula's operand stack, on top of the arguments
// gathered so far; a long definition makes the stack grow beneath them. The numbers and
// the texts before it come out as they went in: 1+2+...+100 and 200 ones are 5250; 100
// "b" and the name's 200 "a" are 300 characters.
TEST_F(DefinedNamesTest, ALongDefinitionInTheMiddleOfManyArgumentsKeepsThem) {
    std::string ones = "SUM(1";
    std::string letters = "CONCATENATE(\"a\"";
    for (int i = 1; i < 200; ++i) {
        ones += ",1";
        letters += ",\"a\"";
    }
    book.DefineName("ones", ones + ")");
    book.DefineName("letters", letters + ")");
    std::string sum = "=SUM(1";
    std::string text = "=CONCATENATE(\"b\"";
    for (int i = 2; i <= 100; ++i) {
        sum += "," + std::to_string(i);
        text += ",\"b\"";
    }
    EXPECT_EQ(Eval(sum + ",ones,-ones,ones)"), Num(5250));
    EXPECT_EQ(Eval(text + ",letters)"), Txt(std::string(100, 'b') + std::string(200, 'a')));
}

TEST_F(DefinedNamesTest, ManualModeWaitsForCalculate) {
    ASSERT_FALSE(sheet.SetFormula(At("A1"), "=SUM(data)*rate").has_value());
    EXPECT_EQ(sheet.GetValue(At("A1")), Num(12));
    book.SetCalculation(CalculationMode::Manual);
    book.DefineName("rate", "3", &sheet);
    EXPECT_EQ(sheet.GetValue(At("A1")), Num(12));
    book.Calculate();
    EXPECT_EQ(sheet.GetValue(At("A1")), Num(18));
    EXPECT_THROW(book.DefineName("", "1"), EngineError);
    Workbook elsewhere;
    Sheet& foreign = elsewhere.AddSheet("Sheet1");
    EXPECT_THROW(book.DefineName("x", "1", &foreign), EngineError);
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
