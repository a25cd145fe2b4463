// A self-checking workbook: the analysis sheet's formulas over a small synthesised
// measurement, beside cells that compare each result with a value derived by hand, all
// summarised in one cell.
//
// n = 3 samples, transform length L = 4, sampling frequency 1000 Hz, windowed.
//   stimulus C2:C5 = 1, 2, 3, 0 (the last row is padding); response D2:D5 = 2, 0, -2, 0.
// Column E holds the forward DFT of C, X[k] = sum x[m] e^(-2 pi i k m / 4):
//   X0 = 1+2+3 = 6;  X1 = 1 - 2i - 3 = -2-2i;  X2 = 1 - 2 + 3 = 2;  X3 = 1 + 2i - 3 = -2+2i.
// Column F that of D: Y0 = 2 - 2 = 0; Y1 = 2 + 2 = 4; Y2 = 2 - 2 = 0; Y3 = 4.
// So: G = 20 log10 |X| = 20 log10 6 = 15.5630250076729, 20 log10 2.828427 = 9.03089986991944
// (= 30 log10 2), 20 log10 2 = 6.02059991327962; H = -100 for the zero bins and
// 20 log10 4 = 12.0411998265592; I = 0, atan2(-2,-2) = -135, 0, 135 degrees; J = #DIV/0!
// for the zero bins (ATAN2(0,0)) and 0 otherwise.
// Hanning K = 0.5 - 0.5 cos(2 pi A / 4) for A = 1..4: 0.5, 1, 0.5, 0; L = C*K: 0.5, 2, 1.5, 0;
// M = D*K: 1, 0, -1, 0. B = A * 1000 / 3.
// N2 = (3 - 1)/2 = 1; N4 = (2 - -2)/2 = 2; N6 = 2; N8 = 20 log10 2; the phase formula
// "=360*((-1)/($N$20/$N$17))" with N20 = 3 and N17 = 1 is -120; N12 = 1/250 = 0.004.
#include <string>
#include <vector>

#include "EngineTestSupport.h"

namespace stimresp::spreadsheet::engine {
namespace {

struct Check {
    const char* cell;
    const char* condition;  // a formula text without "=", TRUE when the result is right
};

const Check kChecks[] = {
    {"B2", "ABS(B2-333.333333333333)<1E-9"},
    {"B5", "ABS(B5-1333.33333333333)<1E-9"},
    {"G2", "ABS(G2-15.5630250076729)<1E-9"},
    {"G3", "ABS(G3-9.03089986991944)<1E-9"},
    {"G4", "ABS(G4-6.02059991327962)<1E-9"},
    {"G5", "ABS(G5-9.03089986991944)<1E-9"},
    {"H2", "H2=-100"},
    {"H3", "ABS(H3-12.0411998265592)<1E-9"},
    {"H4", "H4=-100"},
    {"H5", "ABS(H5-12.0411998265592)<1E-9"},
    {"I2", "ABS(I2)<1E-9"},
    {"I3", "ABS(I3+135)<1E-9"},
    {"I4", "ABS(I4)<1E-9"},
    {"I5", "ABS(I5-135)<1E-9"},
    {"J2", "ISERROR(J2)"},
    {"J3", "ABS(J3)<1E-9"},
    {"J4", "ISERROR(J4)"},
    {"J5", "ABS(J5)<1E-9"},
    {"K2", "ABS(K2-0.5)<1E-12"},
    {"K3", "ABS(K3-1)<1E-12"},
    {"K4", "ABS(K4-0.5)<1E-12"},
    {"K5", "ABS(K5)<1E-12"},
    {"L3", "ABS(L3-2)<1E-12"},
    {"L4", "ABS(L4-1.5)<1E-12"},
    {"M2", "ABS(M2-1)<1E-12"},
    {"M4", "ABS(M4+1)<1E-12"},
    {"M5", "ABS(M5)<1E-12"},
    {"N2", "N2=1"},
    {"N4", "N4=2"},
    {"N6", "N6=2"},
    {"N8", "ABS(N8-6.02059991327962)<1E-9"},
    {"N10", "ABS(N10+120)<1E-9"},
    {"N12", "ABS(N12-0.004)<1E-15"},
    {"N18", "N18=4"},
    {"N20", "N20=3"},
    {"E3", "ABS(IMABS(E3)-SQRT(8))<1E-12"},
    {"V5", "AND(ISNUMBER(V5),V5=0,W5=0)"},
    {"A6", "AND(ISBLANK(A6),ISBLANK(B10),ISBLANK(T37768))"},
};

class SelfCheckingWorkbookTest : public ::testing::Test {
protected:
    Workbook book;
    Sheet& sheet = book.AddSheet("Sheet1");

    void Set(const char* cell, const std::string& formula) {
        const auto error = sheet.SetFormula(At(cell), formula);
        ASSERT_FALSE(error.has_value()) << cell << " " << formula << ": " << error->message;
    }

    // The analysis sheet as the update writes it, in its order, in manual calculation.
    void WriteAnalysisSheet() {
        const double stimulus[] = {1, 2, 3};
        const double response[] = {2, 0, -2};
        const int n = 3;
        const int length = 4;
        sheet.SetValue(At("B10"), Txt("left over from an earlier layout"));
        sheet.SetValue(At("T37768"), Num(1));
        book.SetCalculation(CalculationMode::Manual);
        for (int j = 0; j < n; ++j) {
            sheet.SetValue({j + 2, 1}, Num(j + 1));
            sheet.SetValue({j + 2, 3}, Num(stimulus[j]));
            sheet.SetValue({j + 2, 4}, Num(response[j]));
        }
        Set("B2", "=($A2*$N$19)/$N$20");
        Set("G2", "=IF(IMABS($E2)=0,-100,20*LOG10(IMABS($E2)))");
        Set("H2", "=IF(IMABS($F2)=0,-100,20*LOG10(IMABS($F2)))");
        Set("I2", "=DEGREES(ATAN2(IMREAL($E2),IMAGINARY($E2)))");
        Set("J2", "=DEGREES(ATAN2(IMREAL($F2),IMAGINARY($F2)))");
        sheet.Clear(Area("$A$6:$T$37768"));
        sheet.FillDown(Area("$B$2:$B$5"));
        sheet.FillDown(Area("$G$2:$J$5"));
        Set("N2", "=(MAX($C$2:$C$4)-MIN($C$2:$C$4))/2");
        Set("N4", "=(MAX($D$2:$D$4)-MIN($D$2:$D$4))/2");
        Set("N6", "=$N$4/$N$2");
        Set("N8", "=20*LOG10($N$6)");
        Set("N10", "=360*((-1)/($N$20/$N$17))");
        Set("N12", "=(1/$N$14)");
        sheet.SetValue(At("N14"), Num(250.0f));
        sheet.SetValue(At("N17"), Num(1.0f));
        sheet.SetValue(At("N18"), Num(length));
        sheet.SetValue(At("N19"), Num(1000.0));
        sheet.SetValue(At("N20"), Num(n));
        for (int j = n; j < length; ++j) {
            sheet.SetValue({j + 2, 1}, Num(j + 1));
            sheet.SetValue({j + 2, 3}, Num(0));
            sheet.SetValue({j + 2, 4}, Num(0));
        }
        Set("K2", "=(0.5-0.5*COS(2*PI()*$A2/$N$18))");
        sheet.FillDown(Area("$K$2:$K$5"));
        Set("L2", "=$C2*$K2");
        Set("M2", "=$D2*$K2");
        sheet.FillDown(Area("$L$2:$L$5"));
        sheet.FillDown(Area("$M$2:$M$5"));
        for (int j = n; j < length; ++j) {
            sheet.SetValue({j + 2, 22}, Num(0));
            sheet.SetValue({j + 2, 23}, Num(0));
        }
    }

    // What the Fourier step leaves in E and F: the hand-computed transforms as texts.
    void WriteTransforms() {
        const char* stimulus[] = {"6", "-2-2i", "2", "-2+2i"};
        const char* response[] = {"0", "4", "0", "4"};
        sheet.Clear(Area("$E$2:$F$5"));
        for (int k = 0; k < 4; ++k) {
            sheet.SetValue({k + 2, 5}, Txt(stimulus[k]));
            sheet.SetValue({k + 2, 6}, Txt(response[k]));
        }
    }

    // Column Y holds one check per row from Y2, Y1 their summary.
    void WriteChecks() {
        int row = 2;
        for (const Check& check : kChecks) {
            Set(FormatCellAddress({row, 25}).c_str(), std::string("=") + check.condition);
            sheet.SetValue({row, 26}, Txt(check.cell));
            ++row;
        }
        Set("Y1", "=AND(Y2:Y" + std::to_string(row - 1) + ")");
    }
};

TEST_F(SelfCheckingWorkbookTest, AnalysisFormulasMatchHandDerivedValues) {
    WriteAnalysisSheet();
    WriteChecks();
    book.Calculate();
    WriteTransforms();
    book.Calculate();
    const Value summary = sheet.GetValue(At("Y1"));
    std::string failing;
    for (int row = 2; row < 2 + static_cast<int>(std::size(kChecks)); ++row) {
        if (sheet.GetValue({row, 25}) != Bool(true)) {
            failing += sheet.GetValue({row, 26}).AsText() + " ";
        }
    }
    ASSERT_EQ(summary, Bool(true)) << "failing checks: " << failing;

    // The summary really depends on the results: a wrong stimulus sample makes it FALSE.
    book.SetCalculation(CalculationMode::Automatic);
    sheet.SetValue(At("C3"), Num(2.5));
    EXPECT_EQ(sheet.GetValue(At("Y1")), Bool(false));
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
