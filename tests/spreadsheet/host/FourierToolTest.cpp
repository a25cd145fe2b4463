#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "spreadsheet/engine/ComplexText.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/host/Application.h"

namespace stimresp::spreadsheet::host {
namespace {

using engine::Value;

// A test signal: offset, a tone off the bin grid and a small deterministic noise, so that
// every bin is non-zero and leakage is exercised.
std::vector<double> Signal(size_t length) {
    std::vector<double> x(length);
    uint32_t state = 12345;
    for (size_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(state >> 8) / (1 << 24) - 0.5) * 0.01;
        x[i] = 0.25 + 1.5 * std::sin(2 * std::numbers::pi * 3.3 * i / length) + noise;
    }
    return x;
}

// The reference: X[k] = sum x[n] e^(-2 pi i k n / N), summed in long double with a
// twiddle table (index k*n mod N), independent of FFTW.
std::vector<std::complex<long double>> NaiveDft(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<std::complex<long double>> twiddle(n);
    for (size_t j = 0; j < n; ++j) {
        const long double angle = -2.0L * std::numbers::pi_v<long double> * j / n;
        twiddle[j] = {std::cos(angle), std::sin(angle)};
    }
    std::vector<std::complex<long double>> result(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<long double> sum = 0;
        size_t index = 0;
        for (size_t j = 0; j < n; ++j) {
            sum += static_cast<long double>(x[j]) * twiddle[index];
            index += k;
            if (index >= n) {
                index -= n;
            }
        }
        result[k] = sum;
    }
    return result;
}

class FourierToolTest : public testing::Test {
protected:
    FourierToolTest() {
        workbook = app.Workbooks().Add();
        sheet = workbook->Worksheets("Sheet1");
        app.AddIns("Analysis ToolPak").SetInstalled(true);
        app.AddIns("Analysis ToolPak - VBA").SetInstalled(true);
    }

    void WriteColumn(int column, const std::vector<double>& values, int firstRow = 2) {
        for (size_t i = 0; i < values.size(); ++i) {
            sheet->Cells(firstRow + static_cast<int>(i), column).SetValue(values[i]);
        }
    }

    std::string Column(const char* letter, size_t length, int firstRow = 2) {
        return std::string("$") + letter + "$" + std::to_string(firstRow) + ":$" + letter + "$" +
               std::to_string(firstRow + static_cast<int>(length) - 1);
    }

    std::complex<double> ReadComplex(int row, int column) {
        const Value value = sheet->Cells(row, column).Value();
        EXPECT_TRUE(value.IsText()) << engine::DescribeValue(value);
        const auto number = engine::ParseComplex(value.IsText() ? value.AsText() : "");
        EXPECT_TRUE(number.has_value()) << engine::DescribeValue(value);
        return number.value_or(std::complex<double>(NAN, NAN));
    }

    Application app;
    std::optional<Workbook> workbook;
    std::optional<Worksheet> sheet;
};

// Error of every bin relative to the largest bin magnitude of the reference (a relative
// error per bin would be meaningless for bins that are nearly zero).
TEST_F(FourierToolTest, MatchesAnIndependentDftForEveryLength) {
    for (const size_t length : {1u, 2u, 8u, 1024u, 16384u}) {
        SCOPED_TRACE("length " + std::to_string(length));
        const std::vector<double> x = Signal(length);
        WriteColumn(3, x);
        app.Run("ATPVBAEN.XLA!Fourier", sheet->Range(Column("C", length)),
                sheet->Range(Column("E", length)), false, false);
        const auto reference = NaiveDft(x);
        long double largest = 0;
        for (const auto& bin : reference) {
            largest = std::max(largest, std::abs(bin));
        }
        for (size_t k = 0; k < length; ++k) {
            const std::complex<double> got = ReadComplex(2 + static_cast<int>(k), 5);
            const std::complex<long double> want = reference[k];
            const long double error =
                std::abs(std::complex<long double>(got.real(), got.imag()) - want) / largest;
            ASSERT_LT(error, 1e-9L)
                << "bin " << k << ": " << got << " against " << static_cast<double>(want.real())
                << "," << static_cast<double>(want.imag());
        }
    }
}

// The texts are the ones IMABS, IMREAL and IMAGINARY read: formulas beside the output
// give the same numbers as reading the text directly.
TEST_F(FourierToolTest, OutputTextsReadBackThroughTheComplexFunctions) {
    const size_t length = 1024;
    const std::vector<double> x = Signal(length);
    WriteColumn(3, x);
    app.Run("ATPVBAEN.XLA!Fourier", sheet->Range(Column("C", length)),
            sheet->Range(Column("E", length)), false, false);
    sheet->Range("G2").SetValue("=IMABS($E2)");
    sheet->Range("H2").SetValue("=IMREAL($E2)");
    sheet->Range("I2").SetValue("=IMAGINARY($E2)");
    sheet->Range("$G$2:$I$" + std::to_string(length + 1)).FillDown();
    const auto reference = NaiveDft(x);
    for (size_t k = 0; k < length; ++k) {
        const int row = 2 + static_cast<int>(k);
        const std::complex<double> bin = ReadComplex(row, 5);
        const Value magnitude = sheet->Cells(row, 7).Value();
        const Value real = sheet->Cells(row, 8).Value();
        const Value imaginary = sheet->Cells(row, 9).Value();
        ASSERT_TRUE(magnitude.IsNumber() && real.IsNumber() && imaginary.IsNumber())
            << "row " << row;
        EXPECT_EQ(real.AsNumber(), bin.real()) << "row " << row;
        EXPECT_EQ(imaginary.AsNumber(), bin.imag()) << "row " << row;
        EXPECT_NEAR(magnitude.AsNumber(), std::abs(bin), 1e-12 * std::abs(bin) + 1e-300);
        EXPECT_NEAR(magnitude.AsNumber(), static_cast<double>(std::abs(reference[k])),
                    1e-9 * static_cast<double>(std::abs(reference[0])));
    }
}

TEST_F(FourierToolTest, InverseOfTheOutputGivesTheInputBack) {
    const size_t length = 256;
    const std::vector<double> x = Signal(length);
    WriteColumn(3, x);
    app.Run("ATPVBAEN.XLA!Fourier", sheet->Range(Column("C", length)),
            sheet->Range(Column("E", length)), false, false);
    app.Run("ATPVBAEN.XLA!Fourier", sheet->Range(Column("E", length)),
            sheet->Range(Column("F", length)), true, false);
    for (size_t i = 0; i < length; ++i) {
        const std::complex<double> back = ReadComplex(2 + static_cast<int>(i), 6);
        ASSERT_NEAR(back.real(), x[i], 1e-12) << "row " << i + 2;
        ASSERT_NEAR(back.imag(), 0.0, 1e-12) << "row " << i + 2;
    }
}

TEST_F(FourierToolTest, LabelRowIsSkipped) {
    sheet->Range("C1").SetValue("Stimulus");
    WriteColumn(3, {1, 2, 3, 4});
    app.Run("ATPVBAEN.XLA!Fourier", sheet->Range("$C$1:$C$5"), sheet->Range("$E$2:$E$5"), false,
            true);
    // Bin k of 1, 2, 3, 4 is the sum of x[n] (-i)^(kn): 10, 1 - 2i - 3 + 4i, 1 - 2 + 3 - 4,
    // 1 + 2i - 3 - 4i.
    EXPECT_EQ(sheet->Range("E2").Value(), Value::Text("10"));
    EXPECT_EQ(sheet->Range("E3").Value(), Value::Text("-2+2i"));
    EXPECT_EQ(sheet->Range("E4").Value(), Value::Text("-2"));
    EXPECT_EQ(sheet->Range("E5").Value(), Value::Text("-2-2i"));
}

TEST_F(FourierToolTest, WorksInManualCalculationOnFormulaInputs) {
    app.SetCalculation(kCalculationManual);
    WriteColumn(1, {1, 2});
    sheet->Range("C2").SetValue("=$A2*2");
    sheet->Range("$C$2:$C$3").FillDown();
    app.Calculate();
    app.Run("ATPVBAEN.XLA!Fourier", sheet->Range("$C$2:$C$3"), sheet->Range("$E$2:$E$3"), false,
            false);
    EXPECT_EQ(sheet->Range("E2").Value(), Value::Text("6"));
    EXPECT_EQ(sheet->Range("E3").Value(), Value::Text("-2"));
}

// As the update runs it: manual calculation, Calculate, the transform, Calculate again;
// the magnitude and phase formulas follow the output only after the second Calculate.
TEST_F(FourierToolTest, MagnitudeFormulasFollowTheOutputAtCalculate) {
    app.SetCalculation(kCalculationManual);
    const size_t length = 16;
    const std::vector<double> x = Signal(length);
    WriteColumn(3, x);
    sheet->Range("G2").SetValue("=IF(IMABS($E2)=0,-100,20*LOG10(IMABS($E2)))");
    sheet->Range("I2").SetValue("=DEGREES(ATAN2(IMREAL($E2),IMAGINARY($E2)))");
    sheet->Range("$G$2:$G$17").FillDown();
    sheet->Range("$I$2:$I$17").FillDown();
    app.Calculate();
    EXPECT_EQ(sheet->Range("G2").Value(), Value::Number(-100));
    app.Run("ATPVBAEN.XLA!Fourier", sheet->Range("$C$2:$C$17"), sheet->Range("$E$2:$E$17"), false,
            false);
    EXPECT_EQ(sheet->Range("G2").Value(), Value::Number(-100));
    app.Calculate();
    const auto reference = NaiveDft(x);
    for (size_t k = 0; k < length; ++k) {
        const int row = 2 + static_cast<int>(k);
        const std::complex<double> want(static_cast<double>(reference[k].real()),
                                        static_cast<double>(reference[k].imag()));
        EXPECT_NEAR(sheet->Cells(row, 7).Value().AsNumber(), 20 * std::log10(std::abs(want)), 1e-9)
            << "row " << row;
        // Angles compared modulo a full turn: a real negative bin may read 180 or -180.
        const double degrees = sheet->Cells(row, 9).Value().AsNumber();
        const double turn =
            std::remainder(degrees - std::arg(want) * 180 / std::numbers::pi, 360.0);
        EXPECT_NEAR(turn, 0.0, 1e-7) << "row " << row;
    }
}

// Input and output as columns or rows, with a label, on another sheet, over the input
// itself, over a styled cell and a formula: each writes the texts the plain column run
// writes, in order, and leaves the styles.
TEST_F(FourierToolTest, EveryPlacementWritesTheSameTexts) {
    const std::vector<double> x = {0.5, -1.25, 3, 2.75, -0.125, 4, 1e-7, -3.5};
    WriteColumn(3, x);
    app.Run("ATPVBAEN.XLA!Fourier", sheet->Range("$C$2:$C$9"), sheet->Range("$E$2:$E$9"), false,
            false);
    std::vector<Value> expected;
    for (int row = 2; row <= 9; ++row) {
        expected.push_back(sheet->Cells(row, 5).Value());
        ASSERT_TRUE(expected.back().IsText());
    }
    workbook->Engine().AddSheet("Sheet2");
    Worksheet other = workbook->Worksheets("Sheet2");
    struct Case {
        const char* name;
        const char* input;   // on Sheet1, C2:C9 or row 20 from B20 (label) or C20
        Worksheet* target;   // where the output goes
        const char* output;  // eight cells
        bool labels;
    };
    const Case cases[] = {
        {"RowToRow", "$C$20:$J$20", &*sheet, "$C$22:$J$22", false},
        {"RowWithLabelToColumn", "$B$20:$J$20", &*sheet, "$G$2:$G$9", true},
        {"ColumnToRowOnAnotherSheet", "$C$2:$C$9", &other, "$B$5:$I$5", false},
        {"OverTheInput", "$C$20:$J$20", &*sheet, "$C$20:$J$20", false},
        {"OverAFormulaAndAStyle", "$C$2:$C$9", &*sheet, "$K$2:$K$9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sheet->Range("B20").SetValue("label");
        for (size_t i = 0; i < x.size(); ++i) {
            sheet->Cells(20, 3 + static_cast<int>(i)).SetValue(x[i]);
        }
        sheet->Range("K4").SetValue("=C2*2");
        workbook->Engine().SheetAt(0).SetStyle({5, 11}, 6);
        app.Run("ATPVBAEN.XLA!Fourier", sheet->Range(c.input), c.target->Range(c.output), false,
                c.labels);
        const Range out = c.target->Range(c.output);
        EXPECT_EQ(out.Values(), expected);
        if (std::string(c.name) == "OverAFormulaAndAStyle") {
            EXPECT_FALSE(workbook->Engine().SheetAt(0).HasFormula({4, 11}));
            EXPECT_EQ(workbook->Engine().SheetAt(0).Style({5, 11}), 6u);
        }
    }
}

// In automatic calculation the tool reads the inputs as they are now: formulas whose
// inputs just changed are computed before they are transformed.
TEST_F(FourierToolTest, ReadsCurrentValuesInAutomaticCalculation) {
    WriteColumn(1, {1, 2, 3, 4});
    sheet->Range("C2").SetValue("=$A2*2");
    sheet->Range("$C$2:$C$5").FillDown();
    EXPECT_EQ(sheet->Range("C5").Value(), Value::Number(8));
    WriteColumn(1, {1, 1, 1, 1});
    app.Run("ATPVBAEN.XLA!Fourier", sheet->Range("$C$2:$C$5"), sheet->Range("$E$2:$E$5"), false,
            false);
    // 2, 2, 2, 2: all in bin 0.
    EXPECT_EQ(sheet->Range("$E$2:$E$5").Values(),
              (std::vector<Value>{Value::Text("8"), Value::Text("0"), Value::Text("0"),
                                  Value::Text("0")}));
}

TEST_F(FourierToolTest, RefusalsWriteNothing) {
    struct Case {
        const char* name;
        std::function<void(Worksheet&)> prepare;
        const char* input;
        const char* output;
        bool labels;
        const char* mentions;
    };
    const auto numbers = [](int count) {
        return [count](Worksheet& s) {
            for (int i = 0; i < count; ++i) {
                s.Cells(2 + i, 3).SetValue(i + 1);
            }
        };
    };
    const Case cases[] = {
        {"LengthNotAPowerOfTwo", numbers(3), "$C$2:$C$4", "$E$2:$E$4", false, "power of 2"},
        {"LengthWithLabelNotAPowerOfTwo", numbers(4), "$C$2:$C$5", "$E$2:$E$5", true, "power of 2"},
        {"OnlyALabel", numbers(1), "$C$2", "$E$2", true, "power of 2"},
        {"OutputShorter", numbers(4), "$C$2:$C$5", "$E$2:$E$4", false, "output range"},
        {"OutputLonger", numbers(4), "$C$2:$C$5", "$E$2:$E$6", false, "output range"},
        {"InputTwoColumns", numbers(4), "$C$2:$D$3", "$E$2:$E$5", false, "single column"},
        {"OutputTwoColumns", numbers(4), "$C$2:$C$5", "$E$2:$F$3", false, "single column"},
        {"TextInput",
         [&](Worksheet& s) {
             numbers(4)(s);
             s.Range("C4").SetValue("abc");
         },
         "$C$2:$C$5", "$E$2:$E$5", false, "$C$4"},
        {"EmptyInputCell",
         [&](Worksheet& s) {
             numbers(4)(s);
             s.Range("C3").SetValue(Value());
         },
         "$C$2:$C$5", "$E$2:$E$5", false, "non-numeric"},
        {"BooleanInput",
         [&](Worksheet& s) {
             numbers(2)(s);
             s.Range("C2").SetValue(Value::Boolean(true));
         },
         "$C$2:$C$3", "$E$2:$E$3", false, "non-numeric"},
        {"ErrorInput",
         [&](Worksheet& s) {
             numbers(2)(s);
             s.Range("C3").SetValue("=1/0");
         },
         "$C$2:$C$3", "$E$2:$E$3", false, "non-numeric"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sheet->Range("$A$1:$Z$20").Clear();
        c.prepare(*sheet);
        try {
            app.Run("ATPVBAEN.XLA!Fourier", sheet->Range(c.input), sheet->Range(c.output), false,
                    c.labels);
            ADD_FAILURE() << "no error";
        } catch (const HostError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Fourier Analysis: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
        }
        for (int row = 1; row <= 10; ++row) {
            EXPECT_TRUE(sheet->Cells(row, 5).Value().IsEmpty()) << "E" << row;
        }
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet::host
