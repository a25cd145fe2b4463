// Our files checked by programs we did not write: LibreOffice recalculates a workbook our
// engine filled and must agree with every cached value; openpyxl reads every file we
// write; a LibreOffice-made workbook survives our change and save; the layout workbook
// renders in LibreOffice with its charts.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <complex>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>

#include "InteropSupport.h"
#include "common/Dialogs.h"
#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/engine/ComplexText.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"
#include "spreadsheet/xlsx/Package.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::spreadsheet::xlsx {
namespace {

using engine::CellAddress;
using engine::RangeAddress;
using engine::SheetArea;
using engine::Value;
using testing::TempFolder;

// The analysis update on the layout workbook at path, for n samples of a
// 5-cycle stimulus and a response at half its amplitude, 0.7 rad late, 0.01 V up:
// data, the transforms, the magnitude, phase and window formulas filled down, the
// result cells, the charts pointed at the data and (with log) the frequency-response
// point; saved by the update itself.
void UpdateLayout(const std::filesystem::path& path, int16_t n, bool log = true) {
    wave::StimulusParameters parameters;
    parameters.Cycles = 5;
    parameters.ActualFrequency = 50;
    std::vector<float> stimulus(static_cast<size_t>(n));
    std::vector<float> response(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
        const double phase = 2 * std::numbers::pi * 5 * j / n;
        stimulus[static_cast<size_t>(j)] = static_cast<float>(std::sin(phase));
        response[static_cast<size_t>(j)] = static_cast<float>(0.5 * std::sin(phase - 0.7) + 0.01);
    }
    struct Panel : spreadsheet::AnalysisPanel {
        std::string path;
        void SetStatusCaption(std::string_view) override {}
        std::string ExcelLinkText() const override { return path; }
        spreadsheet::CheckBoxValue MakeExcelVisibleValue() const override { return 0; }
        spreadsheet::CheckBoxValue HanningValue() const override { return 1; }
        spreadsheet::CheckBoxValue SaveAfterUpdateValue() const override { return 1; }
    } panel;
    panel.path = path.string();
    common::ScriptedDialogs dialogs;
    ASSERT_TRUE(spreadsheet::UpdateAnalysisWorkbook(response, stimulus, parameters, panel, n, 10000,
                                                    false, log,
                                                    spreadsheet::SpreadsheetHost(dialogs)));
}

// Where spreadsheet programs are known to differ: the formula, our value (Excel's rule)
// and LibreOffice's. Y2 holds the case on purpose; the analysis meets it wherever a bin
// of a transform is exactly 0.
struct KnownDifference {
    const char* name;
    const char* formulaPart;  // the formula contains this
    Value ours;
    Value libreOffice;
};

const KnownDifference kKnownDifferences[] = {
    {"ATAN2(0,0): #DIV/0! in Excel, 0 in LibreOffice", "ATAN2(",
     Value::Error(engine::ErrorCode::Div0), Value::Number(0)},
};

// A cell whose cached value is wrong on purpose: LibreOffice must write its own.
constexpr CellAddress kStaleCell{3, 25};

void AddKnownDifferences(engine::Sheet& sheet) {
    sheet.SetFormula({2, 25}, "=DEGREES(ATAN2(IMREAL(\"0\"),IMAGINARY(\"0\")))");
    sheet.SetFormulaWithCachedValue(kStaleCell, "=1+1", Value::Number(5));
}

double RelativeDifference(double a, double b) {
    if (a == b) {
        return 0;
    }
    return std::abs(a - b) / std::max(std::abs(a), std::abs(b));
}

// Empty when the two values agree: numbers within 1e-12 relative, complex texts as
// numbers (each part against the magnitude), everything else exactly.
std::string Disagreement(const Value& ours, const Value& theirs) {
    if (ours.IsNumber() && theirs.IsNumber()) {
        return RelativeDifference(ours.AsNumber(), theirs.AsNumber()) < 1e-12 ? ""
                                                                              : "numbers differ";
    }
    if (ours.IsText() && theirs.IsText()) {
        const auto a = engine::ParseComplex(ours.AsText());
        const auto b = engine::ParseComplex(theirs.AsText());
        if (a && b) {
            const double scale = std::max(std::abs(*a), std::abs(*b));
            return scale == 0 || std::abs(*a - *b) / scale < 1e-12 ? "" : "complex numbers differ";
        }
        return ours == theirs ? "" : "texts differ";
    }
    return ours == theirs ? "" : "kinds differ";
}

class XlsxInterop : public ::testing::Test {
protected:
    void SetUp() override {
        m_office = std::make_unique<testing::LibreOffice>(m_folder / "profile");
        ASSERT_TRUE(m_office->Found())
            << "LibreOffice (soffice) is not installed; run tools/install-deps";
        m_python = testing::FindPythonWithOpenpyxl();
        ASSERT_FALSE(m_python.empty())
            << "python3 with openpyxl is not installed; run tools/install-deps";
    }

    std::filesystem::path Path(const std::string& name) const { return m_folder / name; }

    // Converts with LibreOffice into a fresh folder and returns the folder.
    std::filesystem::path Convert(const std::vector<std::filesystem::path>& files,
                                  const std::string& format, const std::string& folderName) {
        const std::filesystem::path out = m_folder / folderName;
        std::filesystem::create_directories(out);
        const testing::CommandResult result = m_office->Convert(files, format, out);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        for (const auto& file : files) {
            const std::filesystem::path converted = out / file.filename().replace_extension(format);
            EXPECT_TRUE(std::filesystem::exists(converted)) << converted << "\n" << result.output;
        }
        return out;
    }

    std::string OpenpyxlDump(const std::vector<std::filesystem::path>& files) {
        std::string command =
            testing::Quoted(m_python) + " " +
            testing::Quoted(
                (testing::SourceFolder() / "tests/spreadsheet/xlsx/openpyxl_dump.py").string());
        for (const auto& file : files) {
            command += " " + testing::Quoted(file.string());
        }
        const testing::CommandResult result = testing::RunCommand(command);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }

    TempFolder m_folder;
    std::unique_ptr<testing::LibreOffice> m_office;
    std::string m_python;
};

TEST_F(XlsxInterop, LibreOfficeRecalculatesOurWorkbookToTheSameValues) {
    WriteLayoutWorkbook(Path("analysis.xlsx"));
    UpdateLayout(Path("analysis.xlsx"), 1000);
    auto workbook = ReadWorkbook(Path("analysis.xlsx"));
    AddKnownDifferences(workbook->SheetAt(0));
    WriteWorkbook(*workbook, Path("analysis.xlsx"));

    const std::filesystem::path out = Convert({Path("analysis.xlsx")}, "xlsx", "recalculated");
    auto theirs = ReadWorkbook(out / "analysis.xlsx");
    auto ours = ReadWorkbook(Path("analysis.xlsx"));
    EXPECT_EQ(ours->SheetAt(0).CachedValue(kStaleCell), Value::Number(5));
    EXPECT_EQ(theirs->SheetAt(0).CachedValue(kStaleCell), Value::Number(2))
        << "LibreOffice did not recalculate";

    size_t compared = 0;
    std::map<std::string, size_t> knownSeen;
    std::vector<std::string> failures;
    for (size_t s = 0; s < ours->SheetCount(); ++s) {
        const engine::Sheet& sheet = ours->SheetAt(s);
        const engine::Sheet& other = *theirs->FindSheet(sheet.Name());
        sheet.ForEachCell([&](const engine::CellView& cell) {
            if (!cell.HasFormula() || cell.Address() == kStaleCell) {
                return;
            }
            const std::string formula = cell.FormulaText();
            const Value& theirValue = other.CachedValue(cell.Address());
            for (const KnownDifference& known : kKnownDifferences) {
                if (formula.find(known.formulaPart) != std::string::npos &&
                    cell.CachedValue() == known.ours && theirValue == known.libreOffice) {
                    ++knownSeen[known.name];
                    return;
                }
            }
            ++compared;
            const std::string why = Disagreement(cell.CachedValue(), theirValue);
            if (!why.empty() && failures.size() < 10) {
                failures.push_back(sheet.Name() + "!" + engine::FormatCellAddress(cell.Address()) +
                                   " " + formula + ": ours " +
                                   engine::DescribeValue(cell.CachedValue()) + ", LibreOffice " +
                                   engine::DescribeValue(theirValue) + " (" + why + ")");
            }
        });
    }
    for (const KnownDifference& known : kKnownDifferences) {
        EXPECT_GE(knownSeen[known.name], 1u) << known.name << " was not met";
    }
    EXPECT_GT(compared, 8000u);
    for (const std::string& failure : failures) {
        ADD_FAILURE() << failure;
    }
}

// The lines openpyxl_dump.py prints for a chart axis, made from our model. The crossing
// it reads in an axis's element is where the other axis is crossed.
// How python prints what openpyxl read: a cell value "1" as the int 1, "0.25" as the float
// 0.25 (both the shortest round-trip text); an axis attribute always as a float ("1000.0").
std::string ShortestText(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string PythonNumber(std::optional<double> value) {
    if (!value) {
        return "None";
    }
    std::string text = ShortestText(*value);
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string AxisLine(const std::string& sheet, size_t index, const char* which,
                     const engine::Axis& axis, const engine::Axis& other, bool hasUnits) {
    auto fixed = [](bool isAuto, double value) {
        return isAuto ? std::nullopt : std::optional<double>(value);
    };
    const bool custom = other.Crosses() == engine::kAxisCrossesCustom;
    const char* crosses = other.Crosses() == engine::kAxisCrossesMinimum   ? "min"
                          : other.Crosses() == engine::kAxisCrossesMaximum ? "max"
                                                                           : "autoZero";
    return "axis " + sheet + " " + std::to_string(index) + " " + which + " logBase=" +
           PythonNumber(axis.IsLogarithmic() ? std::optional<double>(axis.LogBase())
                                             : std::nullopt) +
           " orientation=" + (axis.ReversePlotOrder() ? "maxMin" : "minMax") +
           " min=" + PythonNumber(fixed(axis.MinimumScaleIsAuto(), axis.FixedMinimumScale())) +
           " max=" + PythonNumber(fixed(axis.MaximumScaleIsAuto(), axis.FixedMaximumScale())) +
           " majorUnit=" +
           PythonNumber(hasUnits && axis.FixedMajorUnit() > 0
                            ? fixed(axis.MajorUnitIsAuto(), axis.FixedMajorUnit())
                            : std::nullopt) +
           " minorUnit=" +
           PythonNumber(hasUnits && axis.FixedMinorUnit() > 0
                            ? fixed(axis.MinorUnitIsAuto(), axis.FixedMinorUnit())
                            : std::nullopt) +
           " crosses=" + (custom ? "None" : crosses) + " crossesAt=" +
           PythonNumber(custom ? std::optional<double>(other.CrossesAt()) : std::nullopt);
}

std::vector<std::string> ExpectedOpenpyxlLines(const engine::Workbook& workbook) {
    std::vector<std::string> lines;
    for (size_t s = 0; s < workbook.SheetCount(); ++s) {
        const engine::Sheet& sheet = workbook.SheetAt(s);
        lines.push_back("sheet " + sheet.Name());
        for (size_t c = 0; c < sheet.Charts().size(); ++c) {
            const engine::Chart& chart = sheet.Charts()[c];
            lines.push_back(
                "chart " + sheet.Name() + " " + std::to_string(c) + " " +
                (chart.kind == engine::ChartKind::Scatter ? "scatterChart " : "lineChart ") +
                std::to_string(chart.series.size()));
            for (size_t i = 0; i < chart.series.size(); ++i) {
                auto reference = [](const std::optional<SheetArea>& area) {
                    if (!area) {
                        return std::string("None");
                    }
                    return area->sheet + "!" +
                           engine::FormatRangeAddress({{area->firstRow, area->firstColumn},
                                                       {area->lastRow, area->lastColumn}},
                                                      true);
                };
                lines.push_back("series " + sheet.Name() + " " + std::to_string(c) + " " +
                                std::to_string(i) + " " + reference(chart.series[i].xValues) + " " +
                                reference(chart.series[i].values));
            }
            lines.push_back(AxisLine(sheet.Name(), c, "x", chart.categoryAxis, chart.valueAxis,
                                     chart.kind == engine::ChartKind::Scatter));
            lines.push_back(
                AxisLine(sheet.Name(), c, "y", chart.valueAxis, chart.categoryAxis, true));
        }
        sheet.ForEachCell([&](const engine::CellView& cell) {
            const std::string name = sheet.Name() + "!" + engine::FormatCellAddress(cell.Address());
            if (cell.HasFormula()) {
                lines.push_back("cell " + name + " formula " + cell.FormulaText());
            }
            const Value& value = cell.CachedValue();
            if (value.IsNumber() && cell.Address().column == 14) {
                lines.push_back("value " + name + " " + ShortestText(value.AsNumber()));
            }
        });
    }
    return lines;
}

TEST_F(XlsxInterop, OpenpyxlReadsEveryFileWeWrite) {
    WriteLayoutWorkbook(Path("layout.xlsx"));
    std::filesystem::copy_file(Path("layout.xlsx"), Path("analysis.xlsx"));
    UpdateLayout(Path("analysis.xlsx"), 200);
    auto analysis = ReadWorkbook(Path("analysis.xlsx"));
    engine::Axis& logAxis = analysis->SheetAt(0).Charts().at(1).categoryAxis;
    logAxis.SetMinorUnit(10);
    logAxis.SetMajorUnit(10);
    logAxis.SetCrossesAt(0.5);
    analysis->SheetAt(0).Charts().at(1).valueAxis.SetReversePlotOrder(true);
    // Text that looks like an escape is written escaped itself; openpyxl (3.0) undoes
    // that escape of the underscore, though not yet the escapes of control characters.
    analysis->SheetAt(1).SetValue({1, 26}, Value::Text("_x0041_ as typed"));
    WriteWorkbook(*analysis, Path("analysis.xlsx"));

    const std::string dump = OpenpyxlDump({Path("layout.xlsx"), Path("analysis.xlsx")});
    const std::string analysisDump =
        dump.substr(dump.find("file " + Path("analysis.xlsx").string()));
    std::set<std::string> lines;
    std::istringstream stream(analysisDump);
    for (std::string line; std::getline(stream, line);) {
        lines.insert(line);
    }
    size_t missing = 0;
    for (const std::string& expected :
         ExpectedOpenpyxlLines(*ReadWorkbook(Path("analysis.xlsx")))) {
        if (!lines.contains(expected) && ++missing <= 10) {
            ADD_FAILURE() << "openpyxl did not read: " << expected;
        }
    }
    EXPECT_EQ(missing, 0u);
    EXPECT_NE(dump.find("chart Sheet2 1 scatterChart 1"), std::string::npos)
        << dump.substr(0, 2000);
    EXPECT_TRUE(lines.contains("value Sheet2!Z1 '_x0041_ as typed'"))
        << analysisDump.substr(0, 2000);
}

TEST_F(XlsxInterop, LibreOfficeWorkbookSurvivesOurChangeAndSave) {
    // A workbook LibreOffice made: our layout, saved again by LibreOffice.
    WriteLayoutWorkbook(Path("layout.xlsx"));
    const std::filesystem::path made =
        Convert({Path("layout.xlsx")}, "xlsx", "made") / "layout.xlsx";
    auto workbook = ReadWorkbook(made);
    ASSERT_EQ(workbook->SheetCount(), 2u);
    ASSERT_EQ(workbook->SheetAt(0).Charts().size(), 2u);
    ASSERT_EQ(workbook->SheetAt(1).Charts().size(), 2u);
    EXPECT_EQ(workbook->SheetAt(0).Charts()[1].series.at(1).values,
              (SheetArea{"Sheet1", 2, 8, 1001, 8}));
    EXPECT_TRUE(workbook->SheetAt(0).Charts()[1].categoryAxis.IsLogarithmic());

    // The update without the log, which touches the analysis sheet only.
    std::filesystem::copy_file(made, Path("changed.xlsx"));
    UpdateLayout(Path("changed.xlsx"), 64, false);
    workbook = ReadWorkbook(Path("changed.xlsx"));

    // Only the analysis sheet, its two charts and the shared strings (the transform texts
    // are new) changed; every other part is as LibreOffice wrote it.
    Package before = Package::Open(made);
    Package after = Package::Open(Path("changed.xlsx"));
    std::set<std::string> changed;
    for (const std::string& part : before.PartNames()) {
        ASSERT_TRUE(after.HasPart(part)) << part;
        if (before.ReadPart(part) != after.ReadPart(part)) {
            changed.insert(part);
        }
    }
    EXPECT_EQ(changed, (std::set<std::string>{"xl/worksheets/sheet1.xml", "xl/charts/chart1.xml",
                                              "xl/charts/chart2.xml", "xl/sharedStrings.xml"}));
    // LibreOffice's items, all still in use, stay where they were: the first ones.
    const std::string oldStrings = before.ReadPart("xl/sharedStrings.xml");
    const std::string newStrings = after.ReadPart("xl/sharedStrings.xml");
    const std::string oldItems = oldStrings.substr(
        oldStrings.find("<si>"), oldStrings.rfind("</si>") + 5 - oldStrings.find("<si>"));
    EXPECT_EQ(newStrings.find(oldItems), newStrings.find("<si>"));

    // LibreOffice opens it again, with the charts and the new data.
    const std::filesystem::path reopened =
        Convert({Path("changed.xlsx")}, "xlsx", "reopened") / "changed.xlsx";
    auto again = ReadWorkbook(reopened);
    ASSERT_EQ(again->SheetAt(0).Charts().size(), 2u);
    EXPECT_EQ(again->SheetAt(1).Charts().size(), 2u);
    EXPECT_EQ(again->SheetAt(0).Charts()[0].series.at(0).values,
              (SheetArea{"Sheet1", 2, 3, 65, 3}));
    EXPECT_EQ(again->SheetAt(0).CachedValue({20, 14}), Value::Number(64));
    EXPECT_LT(RelativeDifference(again->SheetAt(0).CachedValue({2, 14}).AsNumber(),
                                 workbook->SheetAt(0).CachedValue({2, 14}).AsNumber()),
              1e-12);
}

TEST_F(XlsxInterop, FormulasWrittenOneByOneAreWrittenBackSharedAndReadTheSame) {
    // openpyxl writes each row's formula on its own; our save writes the copies as shared
    // formulas, which LibreOffice must read as the same formulas with the same values.
    const std::filesystem::path script = Path("unshared.py");
    std::ofstream(script) << "import sys, openpyxl\n"
                             "wb = openpyxl.Workbook()\n"
                             "ws = wb.active\n"
                             "ws.title = 'Sheet1'\n"
                             "data = wb.create_sheet('My data')\n"
                             "for r in range(1, 41):\n"
                             "    ws.cell(r, 1, r * 0.5)\n"
                             "    data.cell(r, 1, r * 3)\n"
                             "    ws.cell(r, 2, f'=A{r}*2+$A$1')\n"
                             "    ws.cell(r, 3, f'=SUM($A$1:A{r})')\n"
                             "    ws.cell(r, 4, f\"='My data'!A{r}+A{r}\")\n"
                             "    ws.cell(r, 5, '=A1' if r % 2 else f'=A{r}')\n"
                             "    ws.cell(r, 6, f'=IF(A{r}>10,\"big\",\"small\")')\n"
                             "ws.cell(41, 2, '=A40*3')\n"
                             "wb.save(sys.argv[1])\n";
    const testing::CommandResult made =
        testing::RunCommand(testing::Quoted(m_python) + " " + testing::Quoted(script.string()) +
                            " " + testing::Quoted(Path("unshared.xlsx").string()));
    ASSERT_EQ(made.exitCode, 0) << made.output;

    auto ours = ReadWorkbook(Path("unshared.xlsx"));
    ours->Calculate();
    WriteWorkbook(*ours, Path("shared.xlsx"));
    const std::string xml = Package::Open(Path("shared.xlsx")).ReadPart("xl/worksheets/sheet1.xml");
    for (const char* piece : {R"(<f t="shared" ref="B1:B40" si=")", R"(<f t="shared" ref="C1:C40")",
                              R"(<f t="shared" ref="D1:D40")", R"(<f t="shared" ref="F1:F40")"}) {
        EXPECT_NE(xml.find(piece), std::string::npos) << piece;
    }

    auto theirs = ReadWorkbook(Convert({Path("shared.xlsx")}, "xlsx", "back") / "shared.xlsx");
    const engine::Sheet& sheet = *ours->FindSheet("Sheet1");
    const engine::Sheet& other = *theirs->FindSheet("Sheet1");
    size_t compared = 0;
    sheet.ForEachCell([&](const engine::CellView& cell) {
        if (!cell.HasFormula()) {
            return;
        }
        SCOPED_TRACE(engine::FormatCellAddress(cell.Address()));
        ++compared;
        EXPECT_EQ(other.FormulaText(cell.Address()), cell.FormulaText());
        EXPECT_EQ(Disagreement(cell.CachedValue(), other.CachedValue(cell.Address())), "");
    });
    EXPECT_EQ(compared, 201u);
}

TEST_F(XlsxInterop, LayoutWorkbookRendersWithItsCharts) {
    WriteLayoutWorkbook(Path("layout.xlsx"));
    const std::filesystem::path pdf = Convert({Path("layout.xlsx")}, "pdf", "pdf") / "layout.pdf";
    const std::string pdftoppm = testing::FindProgram("pdftoppm", {"/usr/bin"});
    ASSERT_FALSE(pdftoppm.empty())
        << "pdftoppm (poppler-utils) is not installed; run tools/install-deps";
    const testing::CommandResult rendered = testing::RunCommand(
        testing::Quoted(pdftoppm) + " -gray -r 20 " + testing::Quoted(pdf.string()) + " " +
        testing::Quoted(Path("page").string()));
    ASSERT_EQ(rendered.exitCode, 0) << rendered.output;
    size_t pages = 0;
    size_t pagesWithCharts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
        if (entry.path().extension() != ".pgm") {
            continue;
        }
        ++pages;
        // A binary PGM: header "P5 w h 255", then one byte a pixel. A page counts as drawn
        // when it has dark pixels; a chart page has them below the heading row at the top
        // of the page too (axes, grid, frame, lines), where a page of headings has none.
        std::ifstream in(entry.path(), std::ios::binary);
        std::string magic;
        int width = 0, height = 0, maximum = 0;
        in >> magic >> width >> height >> maximum;
        in.get();
        std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
        in.read(reinterpret_cast<char*>(pixels.data()),
                static_cast<std::streamsize>(pixels.size()));
        const auto dark =
            std::count_if(pixels.begin(), pixels.end(), [](unsigned char p) { return p < 200; });
        EXPECT_GT(dark, 0) << entry.path() << " is empty";
        const auto below = std::count_if(pixels.begin() + height / 5 * width, pixels.end(),
                                         [](unsigned char p) { return p < 200; });
        if (static_cast<size_t>(below) > pixels.size() / 1000) {
            ++pagesWithCharts;
        }
    }
    EXPECT_GE(pages, 2u);
    EXPECT_GE(pagesWithCharts, 2u);
    // The charts LibreOffice sees: save it back as xlsx and read what it kept.
    const std::filesystem::path back =
        Convert({Path("layout.xlsx")}, "xlsx", "back") / "layout.xlsx";
    auto workbook = ReadWorkbook(back);
    EXPECT_EQ(workbook->SheetAt(0).Charts().size() + workbook->SheetAt(1).Charts().size(), 4u);
}

TEST_F(XlsxInterop, ReferencesToSheetsWithNonAsciiNamesSurviveLibreOffice) {
    // Names with characters outside ASCII: letters, and symbols that are no part of a
    // name a formula may write unquoted (a currency sign, an en dash). Formulas and chart
    // series refer to each the same way, and LibreOffice must read both.
    const std::vector<std::string> names = {
        "Gr\xC3\xB6\xC3\x9F"
        "e",
        "Preis\xE2\x82\xAC",
        "Hz\xE2\x80\x93"
        "dB"};
    auto workbook = NewWorkbook();
    engine::Sheet& plot = workbook->SheetAt(0);
    for (size_t i = 0; i < names.size(); ++i) {
        engine::Sheet& data = workbook->AddSheet(names[i]);
        for (int32_t row = 2; row <= 4; ++row) {
            data.SetValue({row, 1}, Value::Number(row));
            data.SetValue({row, 2}, Value::Number(10.0 * row + static_cast<double>(i)));
        }
        const int32_t row = static_cast<int32_t>(i) + 1;
        ASSERT_FALSE(plot.SetFormula({row, 1}, "=SUM('" + names[i] + "'!B2:B4)").has_value());
        engine::Chart chart;
        chart.series.push_back(
            {names[i], SheetArea{names[i], 2, 1, 4, 1}, SheetArea{names[i], 2, 2, 4, 2}, {}, {}});
        plot.Charts().push_back(chart);
    }
    WriteWorkbook(*workbook, Path("names.xlsx"));

    auto back = ReadWorkbook(Convert({Path("names.xlsx")}, "xlsx", "back") / "names.xlsx");
    const engine::Sheet* backPlot = back->FindSheet("Sheet1");
    ASSERT_NE(backPlot, nullptr);
    ASSERT_EQ(backPlot->Charts().size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const int32_t row = static_cast<int32_t>(i) + 1;
        // LibreOffice recalculated the sum from the named sheet.
        EXPECT_EQ(backPlot->CachedValue({row, 1}),
                  Value::Number(90.0 + 3.0 * static_cast<double>(i)));
        const engine::Chart& chart = backPlot->Charts()[i];
        ASSERT_EQ(chart.series.size(), 1u);
        EXPECT_EQ(chart.series[0].xValues, (SheetArea{names[i], 2, 1, 4, 1}));
        EXPECT_EQ(chart.series[0].values, (SheetArea{names[i], 2, 2, 4, 2}));
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet::xlsx
