// The Fourier step: the add-ins around it and the two transforms against a plain DFT.
#include <gtest/gtest.h>

#include <complex>
#include <numbers>

#include "AnalysisTestSupport.h"
#include "spreadsheet/engine/ComplexText.h"
#include "spreadsheet/engine/Sheet.h"

namespace stimresp::spreadsheet {
namespace {

using engine::Value;

struct AddInCase {
    const char* name;
    bool toolPak;
    bool toolPakVba;
};

const AddInCase kAddInCases[] = {
    {"neither installed", false, false},
    {"only the ToolPak installed", true, false},
    {"only the VBA add-in installed", false, true},
    {"both installed already", true, true},
};

void SetAddIns(host::Application& app, bool toolPak, bool vba) {
    app.AddIns(host::kAnalysisToolPak).SetInstalled(toolPak);
    app.AddIns(host::kAnalysisToolPakVba).SetInstalled(vba);
}

bool Installed(host::Application& app, std::string_view title) {
    return app.AddIns(title).Installed();
}

TEST(AnalysisAddIns, LoadInstallsBothAndUnloadRemovesBothWhateverTheyWere) {
    for (const AddInCase& c : kAddInCases) {
        SCOPED_TRACE(c.name);
        host::Application app;
        SetAddIns(app, c.toolPak, c.toolPakVba);
        LoadAnalysisAddIns(app);
        EXPECT_TRUE(Installed(app, host::kAnalysisToolPak));
        EXPECT_TRUE(Installed(app, host::kAnalysisToolPakVba));
        UnloadAnalysisAddIns(app);
        EXPECT_FALSE(Installed(app, host::kAnalysisToolPak));
        EXPECT_FALSE(Installed(app, host::kAnalysisToolPakVba));
        // Unloading what is not installed is no error.
        UnloadAnalysisAddIns(app);
    }
}

// The analysis sheet of n samples with transform length L, calculated, ready for the
// transforms.
struct Prepared {
    std::shared_ptr<testing::LayoutFiles> files = std::make_shared<testing::LayoutFiles>();
    host::Application app{files};
    host::Workbook workbook = app.Workbooks().Open("layout.xlsx");
    host::Worksheet sheet = workbook.Worksheets("Sheet1");
    engine::Sheet& cells = sheet.Engine();
    int16_t L;

    Prepared(int16_t n, bool windowed) : L(static_cast<int16_t>(TransformLength(n))) {
        sheet.Activate();
        app.SetCalculation(host::kCalculationManual);
        const testing::Measurement m = testing::MakeMeasurement(n, 3, 1000, 0.7, 5, 0.1f);
        WriteAnalysisSheet(sheet, m.response, m.stimulus, m.parameters, L, n, m.samplingFrequency,
                           windowed);
        app.Calculate();
    }

    std::vector<double> Column(int column) const {
        std::vector<double> values;
        for (int row = 2; row <= L + 1; ++row) {
            values.push_back(cells.CachedValue({row, column}).AsNumber());
        }
        return values;
    }
};

// X[k] = sum x[m] e^(-2 pi i k m / L), summed directly.
std::vector<std::complex<double>> PlainDft(const std::vector<double>& x) {
    const size_t length = x.size();
    std::vector<std::complex<double>> result(length);
    for (size_t k = 0; k < length; ++k) {
        for (size_t m = 0; m < length; ++m) {
            result[k] +=
                x[m] * std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k * m % length) /
                                           static_cast<double>(length));
        }
    }
    return result;
}

void ExpectTransformOf(const Prepared& p, int inputColumn, int outputColumn) {
    const std::vector<std::complex<double>> expected = PlainDft(p.Column(inputColumn));
    double scale = 0;
    for (const auto& z : expected) {
        scale = std::max(scale, std::abs(z));
    }
    for (int k = 0; k < p.L; ++k) {
        const Value& cell = p.cells.CachedValue({k + 2, outputColumn});
        ASSERT_TRUE(cell.IsText() || cell.IsNumber()) << "row " << k + 2;
        const std::complex<double> got =
            cell.IsText() ? engine::ParseComplex(cell.AsText()).value() : cell.AsNumber();
        ASSERT_LE(std::abs(got - expected[static_cast<size_t>(k)]), 1e-12 * scale)
            << "bin " << k << ": " << engine::DescribeValue(cell);
    }
}

struct TransformCase {
    const char* name;
    int16_t n;
    bool windowed;
};

TEST(RunFourierTransforms, TransformsTheWindowedOrThePlainColumns) {
    const TransformCase cases[] = {{"windowed, padded", 50, true},
                                   {"not windowed, padded", 50, false},
                                   {"windowed, a power of two", 64, true},
                                   {"not windowed, one sample", 1, false},
                                   {"windowed, one sample", 1, true}};
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.name);
        Prepared p(c.n, c.windowed);
        const int last = p.L + 1;
        // Old output inside the range is replaced; below it stays.
        p.cells.SetValue({2, 5}, Value::Text("old"));
        p.cells.SetValue({last, 6}, Value::Text("old"));
        p.cells.SetValue({last + 1, 5}, Value::Text("below"));
        p.cells.SetValue({last + 1, 6}, Value::Text("below"));
        for (const AddInCase& addIns : kAddInCases) {
            SetAddIns(p.app, addIns.toolPak, addIns.toolPakVba);
            RunFourierTransforms(p.app, p.sheet, p.L, c.windowed);
            EXPECT_TRUE(Installed(p.app, host::kAnalysisToolPak)) << addIns.name;
            EXPECT_TRUE(Installed(p.app, host::kAnalysisToolPakVba)) << addIns.name;
        }
        ExpectTransformOf(p, c.windowed ? 12 : 3, 5);
        ExpectTransformOf(p, c.windowed ? 13 : 4, 6);
        EXPECT_EQ(p.cells.CachedValue({last + 1, 5}), Value::Text("below"));
        EXPECT_EQ(p.cells.CachedValue({last + 1, 6}), Value::Text("below"));
        EXPECT_EQ(p.cells.Selection(), engine::CellRange({1, 1}));
    }
}

TEST(RunFourierTransforms, OneSampleIsItsOwnTransform) {
    Prepared p(1, false);
    RunFourierTransforms(p.app, p.sheet, 1, false);
    EXPECT_EQ(p.cells.CachedValue({2, 5}),
              Value::Text(engine::FormatComplex(p.cells.CachedValue({2, 3}).AsNumber())));
    EXPECT_TRUE(p.cells.CachedValue({3, 5}).IsEmpty());
}

}  // namespace
}  // namespace stimresp::spreadsheet
