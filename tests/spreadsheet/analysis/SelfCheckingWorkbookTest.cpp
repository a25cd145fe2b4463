// A self-checking workbook: the analysis sheet that WriteAnalysisSheet and the Fourier
// step leave for a small synthesised measurement, beside cells that compare each result
// with a value derived by hand, all summarised in one cell.
//
// n = 3 samples, transform length L = 4, sampling frequency 1000 Hz, 1 cycle, windowed.
//   stimulus C2:C5 = 0, 3, 0, 0 (the last row is padding); response D2:D5 = -1, 1, -1, 0.
// Hanning K = 0.5 - 0.5 cos(2 pi A / 4) for A = 1..4: 0.5, 1, 0.5, 0; L = C*K: 0, 3, 0, 0;
// M = D*K: -0.5, 1, -0.5, 0. B = (A - 1) * 1000 / 4, bin k at k fs / L: 0, 250, 500, 750.
// Column E holds the forward DFT of L, X[k] = sum x[m] e^(-2 pi i k m / 4), w = -i:
//   X[k] = 3 w^k: X0 = 3, X1 = -3i, X2 = -3, X3 = 3i.
// Column F that of M: Y[k] = -0.5 + w^k - 0.5 w^2k: Y0 = 0, Y1 = -i, Y2 = -2, Y3 = i.
// (A transform of length 4 needs no irrational twiddle factor, so X is exact; Y is not
// quite, because cos(pi/2) in the weights of rows 2 and 4 is 6E-17, not 0.)
// So: G = 20 log10 3 = 9.54242509439325 in every row; H = -100 for the zero bin,
// 20 log10 1 = 0, 20 log10 2 = 6.02059991327962, 0; I = 0, -90, 180, 90 degrees (ATAN2 of
// real and imaginary part); J = #DIV/0! for the zero bin (ATAN2(0,0)), then -90, 180, 90.
// N2 = (3 - 0)/2 = 1.5; N4 = (1 - -1)/2 = 1; N6 = 2/3; N8 = 20 log10 (2/3); both signals
// have one crest, at sample 2, so the phase formula is "=360*((-1)/($N$20/$N$17))", -120
// with N20 = 3 and N17 = 1; N12 = 1/250 = 0.004.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnalysisTestSupport.h"
#include "spreadsheet/engine/Sheet.h"

namespace stimresp::spreadsheet {
namespace {

using engine::Value;

struct Check {
    const char* cell;
    const char* condition;  // a formula text without "=", TRUE when the result is right
};

const Check kChecks[] = {
    {"B2", "B2=0"},
    {"B3", "B3=250"},
    {"B5", "B5=750"},
    {"E2", "E2=\"3\""},
    {"E3", "E3=\"-3i\""},
    {"E4", "E4=\"-3\""},
    {"E5", "E5=\"3i\""},
    {"F2", "F2=\"0\""},
    {"F3", "AND(ABS(IMREAL(F3))<1E-12,IMAGINARY(F3)=-1)"},
    {"G2", "ABS(G2-9.54242509439325)<1E-9"},
    {"G3", "ABS(G3-9.54242509439325)<1E-9"},
    {"G5", "ABS(G5-9.54242509439325)<1E-9"},
    {"H2", "H2=-100"},
    {"H3", "ABS(H3)<1E-12"},
    {"H4", "ABS(H4-6.02059991327962)<1E-9"},
    {"H5", "ABS(H5)<1E-12"},
    {"I2", "ABS(I2)<1E-9"},
    {"I3", "ABS(I3+90)<1E-9"},
    {"I4", "ABS(I4-180)<1E-9"},
    {"I5", "ABS(I5-90)<1E-9"},
    {"J2", "ISERROR(J2)"},
    {"J3", "ABS(J3+90)<1E-9"},
    {"J4", "ABS(J4-180)<1E-9"},
    {"J5", "ABS(J5-90)<1E-9"},
    {"K2", "ABS(K2-0.5)<1E-12"},
    {"K3", "ABS(K3-1)<1E-12"},
    {"K4", "ABS(K4-0.5)<1E-12"},
    {"K5", "ABS(K5)<1E-12"},
    {"L3", "ABS(L3-3)<1E-12"},
    {"L4", "ABS(L4)<1E-12"},
    {"M2", "ABS(M2+0.5)<1E-12"},
    {"M3", "ABS(M3-1)<1E-12"},
    {"M5", "ABS(M5)<1E-12"},
    {"N2", "N2=1.5"},
    {"N4", "N4=1"},
    {"N6", "ABS(N6-2/3)<1E-15"},
    {"N8", "ABS(N8+3.52182518111363)<1E-9"},
    {"N10", "ABS(N10+120)<1E-9"},
    {"N12", "ABS(N12-0.004)<1E-15"},
    {"N18", "N18=4"},
    {"N20", "N20=3"},
    {"V5", "AND(ISNUMBER(V5),V5=0,W5=0)"},
    {"A6", "AND(ISBLANK(A6),ISBLANK(B10),ISBLANK(T37768))"},
};

TEST(SelfCheckingWorkbook, AnalysisSheetMatchesHandDerivedValues) {
    host::Application app(std::make_shared<testing::LayoutFiles>());
    host::Workbook workbook = app.Workbooks().Open("layout.xlsx");
    host::Worksheet sheet = workbook.Worksheets("Sheet1");
    engine::Sheet& cells = sheet.Engine();
    sheet.Activate();
    // Left over from an earlier layout, for the clear below the transform rows.
    cells.SetValue({10, 2}, Value::Text("left over from an earlier layout"));
    cells.SetValue({37768, 20}, Value::Number(1));

    // Column Y holds one check per row from Y2, Y1 their summary.
    int row = 2;
    for (const Check& check : kChecks) {
        sheet.Cells(row, 25).SetValue(std::string("=") + check.condition);
        sheet.Cells(row, 26).SetValue(check.cell);
        ++row;
    }
    sheet.Range("Y1").SetValue("=AND(Y2:Y" + std::to_string(row - 1) + ")");

    const std::vector<float> stimulus = {0, 3, 0};
    const std::vector<float> response = {-1, 1, -1};
    wave::StimulusParameters parameters;
    parameters.Cycles = 1;
    parameters.ActualFrequency = 250;
    app.SetCalculation(host::kCalculationManual);
    WriteAnalysisSheet(sheet, response, stimulus, parameters, 4, 3, 1000.0, true);
    EXPECT_EQ(cells.FormulaText({10, 14}), "=360*((-1)/($N$20/$N$17))");
    app.Calculate();
    LoadAnalysisAddIns(app);
    RunFourierTransforms(app, sheet, 4, true);
    app.Calculate();

    std::string failing;
    for (int r = 2; r < 2 + static_cast<int>(std::size(kChecks)); ++r) {
        if (cells.CachedValue({r, 25}) != Value::Boolean(true)) {
            failing += std::string(cells.CachedValue({r, 26}).AsText()) + " ";
        }
    }
    std::string transforms;
    for (int r = 2; r <= 5; ++r) {
        transforms += engine::DescribeValue(cells.CachedValue({r, 5})) + " " +
                      engine::DescribeValue(cells.CachedValue({r, 6})) + "; ";
    }
    ASSERT_EQ(cells.CachedValue({1, 25}), Value::Boolean(true))
        << "failing checks: " << failing << "\ntransforms E, F: " << transforms;

    // The summary really depends on the results: a wrong stimulus sample makes it FALSE.
    app.SetCalculation(host::kCalculationAutomatic);
    sheet.Range("C3").SetValue(2.5);
    EXPECT_EQ(sheet.Range("Y1").Value(), Value::Boolean(false));
}

}  // namespace
}  // namespace stimresp::spreadsheet
