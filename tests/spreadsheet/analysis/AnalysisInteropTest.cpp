// The analysis' files read by programs we did not write: five updates at frequencies in
// no order, opened by LibreOffice with a profile that recalculates every formula, give
// the sorted log, the gains and phases of our sheet and the charts over exactly those
// rows, rendered with logarithmic frequency axes; the raw-data workbook of the largest
// measurement reads in LibreOffice and openpyxl as the single-precision values we wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "AnalysisTestSupport.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/InteropSupport.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::spreadsheet {
namespace {

namespace outside = xlsx::testing;
using engine::SheetArea;
using engine::Value;

class AnalysisInterop : public ::testing::Test {
protected:
    void SetUp() override {
        m_office = std::make_unique<outside::LibreOffice>(m_folder / "profile");
        ASSERT_TRUE(m_office->Found())
            << "LibreOffice (soffice) is not installed; run tools/install-deps";
        m_python = outside::FindPythonWithOpenpyxl();
        ASSERT_FALSE(m_python.empty())
            << "python3 with openpyxl is not installed; run tools/install-deps";
    }

    std::filesystem::path Path(const std::string& name) const { return m_folder / name; }

    // LibreOffice converts file into a fresh folder; returns the converted file.
    std::filesystem::path Convert(const std::filesystem::path& file, const std::string& format) {
        const std::filesystem::path out = m_folder / ("converted-" + format);
        std::filesystem::create_directories(out);
        const outside::CommandResult result = m_office->Convert({file}, format, out);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return out / file.filename().replace_extension(format);
    }

    testing::TempFolder m_folder;
    std::unique_ptr<outside::LibreOffice> m_office;
    std::string m_python;
};

// A first-order low-pass at 500 Hz measured at a frequency: the response's amplitude and
// delay (in samples) at that frequency.
testing::Measurement LowPassMeasurement(float cycles) {
    const int16_t n = 2000;
    const double rate = 20000;
    const double frequency = rate / (n / cycles);
    const double ratio = frequency / 500.0;
    const double gain = 1 / std::sqrt(1 + ratio * ratio);
    const double lag = std::atan(ratio) / (2 * std::numbers::pi) * (n / cycles);
    return testing::MakeMeasurement(n, cycles, rate, gain, static_cast<int>(std::lround(lag)));
}

TEST_F(AnalysisInterop, FiveUpdatesGiveASortedLogThatLibreOfficeRecalculatesAndDraws) {
    xlsx::WriteLayoutWorkbook(Path("layout.xlsx"));
    // 400, 50, 1600, 100 and 800 Hz, in this order.
    for (const float cycles : {40.0f, 5.0f, 160.0f, 10.0f, 80.0f}) {
        testing::Update(Path("layout.xlsx"), LowPassMeasurement(cycles));
    }
    auto ours = xlsx::ReadWorkbook(Path("layout.xlsx"));
    const std::filesystem::path converted = Convert(Path("layout.xlsx"), "xlsx");
    auto theirs = xlsx::ReadWorkbook(converted);

    const engine::Sheet& log = theirs->SheetAt(1);
    const engine::Sheet& ourLog = ours->SheetAt(1);
    const double frequencies[] = {50, 100, 400, 800, 1600};
    for (int i = 0; i < 5; ++i) {
        const int row = i + 2;
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(log.CachedValue({row, 1}), Value::Number(frequencies[i]));
        // As LibreOffice writes numbers again: to 15 significant digits.
        for (const int column : {2, 3, 5}) {
            ASSERT_TRUE(log.CachedValue({row, column}).IsNumber()) << "column " << column;
            const double mine = ourLog.CachedValue({row, column}).AsNumber();
            EXPECT_NEAR(log.CachedValue({row, column}).AsNumber(), mine, 1e-14 * std::abs(mine))
                << "column " << column;
        }
        // Recalculated by LibreOffice: the gain in dB of the logged gain.
        ASSERT_TRUE(log.CachedValue({row, 4}).IsNumber());
        EXPECT_NEAR(log.CachedValue({row, 4}).AsNumber(),
                    20 * std::log10(ourLog.CachedValue({row, 3}).AsNumber()), 1e-12);
        EXPECT_NEAR(log.CachedValue({row, 4}).AsNumber(), ourLog.CachedValue({row, 4}).AsNumber(),
                    1e-12);
    }
    EXPECT_TRUE(log.CachedValue({7, 1}).IsEmpty());
    // The last point is the 800 Hz one: LibreOffice's own N6 and N10 are its log row.
    const engine::Sheet& analysis = theirs->SheetAt(0);
    EXPECT_NEAR(analysis.CachedValue({6, 14}).AsNumber(), ourLog.CachedValue({5, 3}).AsNumber(),
                1e-14);
    EXPECT_NEAR(analysis.CachedValue({10, 14}).AsNumber(), ourLog.CachedValue({5, 5}).AsNumber(),
                1e-12);

    // The charts over exactly the five rows, against logarithmic frequency axes.
    ASSERT_EQ(log.Charts().size(), 2u);
    EXPECT_EQ(log.Charts()[0].series.at(0).xValues, (SheetArea{"Sheet2", 2, 1, 6, 1}));
    EXPECT_EQ(log.Charts()[0].series.at(0).values, (SheetArea{"Sheet2", 2, 4, 6, 4}));
    EXPECT_EQ(log.Charts()[1].series.at(0).xValues, (SheetArea{"Sheet2", 2, 1, 6, 1}));
    EXPECT_EQ(log.Charts()[1].series.at(0).values, (SheetArea{"Sheet2", 2, 5, 6, 5}));
    for (const engine::Chart& chart : log.Charts()) {
        EXPECT_TRUE(chart.categoryAxis.IsLogarithmic());
    }

    // Rendered: the analysis sheet's results page and the log's page carry the charts,
    // landscape, on four pages in all (data, data, results, log).
    const std::filesystem::path pdf = Convert(Path("layout.xlsx"), "pdf");
    const std::string pdftoppm = outside::FindProgram("pdftoppm", {"/usr/bin"});
    ASSERT_FALSE(pdftoppm.empty())
        << "pdftoppm (poppler-utils) is not installed; run tools/install-deps";
    const outside::CommandResult rendered =
        outside::RunCommand(outside::Quoted(pdftoppm) + " -png -r 50 " +
                            outside::Quoted(pdf.string()) + " " + outside::Quoted(Path("page")));
    ASSERT_EQ(rendered.exitCode, 0) << rendered.output;
    std::vector<std::filesystem::path> pages;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
        if (entry.path().extension() == ".png") {
            pages.push_back(entry.path());
        }
    }
    EXPECT_GE(pages.size(), 4u);
    for (const auto& page : pages) {
        // The PNG header's width and height: landscape pages are wider than tall.
        std::ifstream in(page, std::ios::binary);
        unsigned char header[24];
        in.read(reinterpret_cast<char*>(header), sizeof header);
        const auto big = [&](int at) {
            return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) |
                   header[at + 3];
        };
        EXPECT_GT(big(16), big(20)) << page << " is not landscape";
    }
    // Kept for a look: ANALYSIS_RENDER_FOLDER=/some/folder copies the pages there.
    if (const char* keep = std::getenv("ANALYSIS_RENDER_FOLDER")) {
        for (const auto& page : pages) {
            std::filesystem::copy_file(page, std::filesystem::path(keep) / page.filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::filesystem::copy_file(Path("layout.xlsx"), std::filesystem::path(keep) / "layout.xlsx",
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

TEST_F(AnalysisInterop, RawDataOfTheLargestMeasurementReadsBitForBitElsewhere) {
    constexpr int kRows = 32766;
    std::vector<float> input;
    std::vector<float> output;
    for (int i = 0; i < kRows; ++i) {
        // Values that need every bit of single precision, of all signs and magnitudes.
        output.push_back(static_cast<float>(std::sin(0.0123 * i) * std::pow(10.0, i % 9 - 4)));
        input.push_back(i % 11 == 0 ? 0.0f : -1.0f / static_cast<float>(i + 3));
    }
    common::ScriptedDialogs dialogs;
    SaveRawDataWorkbook(input, output, Path("rawdata.xlsx").string(), kRows,
                        SpreadsheetHost(dialogs));

    // openpyxl: every row, as the shortest text that reads back the same double.
    const std::filesystem::path script = Path("dump.py");
    std::ofstream(script) << "import sys, openpyxl\n"
                             "ws = openpyxl.load_workbook(sys.argv[1])['Sheet1']\n"
                             "print(ws.max_row, ws.max_column, ws['A1'].value)\n"
                             "for a, b, c in ws.iter_rows(min_row=2, values_only=True):\n"
                             "    print(repr(a), repr(float(b)), repr(float(c)))\n";
    const outside::CommandResult dump =
        outside::RunCommand(outside::Quoted(m_python) + " " + outside::Quoted(script.string()) +
                            " " + outside::Quoted(Path("rawdata.xlsx").string()));
    ASSERT_EQ(dump.exitCode, 0) << dump.output.substr(0, 2000);
    std::istringstream lines(dump.output);
    std::string first;
    std::getline(lines, first);
    EXPECT_EQ(first, std::to_string(kRows + 1) + " 3 None");
    int row = 0;
    size_t mismatches = 0;
    for (std::string line; std::getline(lines, line); ++row) {
        std::istringstream fields(line);
        int sample = 0;
        double stimulus = 0;
        double response = 0;
        fields >> sample >> stimulus >> response;
        if (sample != row + 1 || static_cast<float>(stimulus) != output[row] ||
            static_cast<float>(response) != input[row] ||
            stimulus != static_cast<double>(output[row])) {
            if (++mismatches <= 5) {
                ADD_FAILURE() << "openpyxl row " << row + 2 << ": " << line;
            }
        }
    }
    EXPECT_EQ(row, kRows);

    // LibreOffice: opened and saved again, the values it kept.
    auto theirs = xlsx::ReadWorkbook(Convert(Path("rawdata.xlsx"), "xlsx"));
    const engine::Sheet& sheet = theirs->SheetAt(0);
    EXPECT_EQ(sheet.UsedRange(), (engine::RangeAddress{{2, 1}, {kRows + 1, 3}}));
    mismatches = 0;
    for (int i = 0; i < kRows; ++i) {
        const Value& a = sheet.CachedValue({i + 2, 1});
        const Value& b = sheet.CachedValue({i + 2, 2});
        const Value& c = sheet.CachedValue({i + 2, 3});
        const bool same = a == Value::Number(i + 1) && b.IsNumber() && c.IsNumber() &&
                          static_cast<float>(b.AsNumber()) == output[i] &&
                          static_cast<float>(c.AsNumber()) == input[i];
        if (!same && ++mismatches <= 5) {
            ADD_FAILURE() << "LibreOffice row " << i + 2 << ": " << engine::DescribeValue(b) << ", "
                          << engine::DescribeValue(c);
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace stimresp::spreadsheet
