#include "spreadsheet/xlsx/LayoutWorkbook.h"

#include <algorithm>

#include "spreadsheet/engine/Sheet.h"

namespace stimresp::spreadsheet::xlsx {

namespace {

using engine::SheetArea;
using engine::Value;

// The sample count the layout's charts are drawn for before the first update, the front
// panel's default.
constexpr int32_t kDefaultSamples = 1000;

constexpr int32_t kColumnN = 14;
constexpr int32_t kColumnU = 21;

// The analysis sheet prints landscape at this scale: its results, labels and charts fit
// one A4 or Letter page across, with room for fonts a fifth wider than the workbook's
// (the data columns before them print on pages of their own), and some 65 rows go on a
// page, so the charts (rows 2 to 41) are never cut. The log prints fitted to the page
// width, its table beside its charts.
constexpr int32_t kAnalysisPrintScale = 50;

// The columns under the charts get the width every program starts a sheet with, so the
// charts have one size everywhere.
constexpr double kStandardColumnWidth = 8.43;
constexpr int32_t kChartColumns = 10;
constexpr int32_t kChartRows = 19;

void StandardWidths(size_t sheetIndex, int32_t fromColumn, WriteOptions& options) {
    for (int32_t column = fromColumn + 1; column <= fromColumn + kChartColumns; ++column) {
        options.columnWidths[{sheetIndex, column}] = kStandardColumnWidth;
    }
}

struct Heading {
    int32_t column;
    const char* text;
};

void WriteHeadings(engine::Sheet& sheet, std::initializer_list<Heading> headings) {
    for (const Heading& heading : headings) {
        sheet.SetValue({1, heading.column}, Value::Text(heading.text));
        sheet.SetStyle({1, heading.column}, kStyleHeading);
    }
}

// Columns wide enough for their bold headings (a bold character is about 1.15 digit
// widths of the default font), and at least 11 characters for the numbers below.
void FitColumnsToHeadings(const engine::Sheet& sheet, size_t sheetIndex, WriteOptions& options) {
    sheet.ForEachCell([&](const engine::CellView& cell) {
        if (cell.Address().row != 1 || !cell.CachedValue().IsText()) {
            return;
        }
        const double width = 1.15 * static_cast<double>(cell.CachedValue().AsText().size()) + 2;
        options.columnWidths[{sheetIndex, cell.Address().column}] = std::max(11.0, width);
    });
}

SheetArea Column(const char* sheet, int32_t column, int32_t firstRow, int32_t lastRow) {
    return SheetArea{sheet, firstRow, column, lastRow, column};
}

engine::Chart TwoSeriesChart(const char* title, const SheetArea& x, const char* firstName,
                             const SheetArea& first, const char* secondName,
                             const SheetArea& second) {
    engine::Chart chart;
    chart.kind = engine::ChartKind::Scatter;
    chart.title = title;
    chart.series.push_back({firstName, x, first, {}, {}});
    chart.series.push_back({secondName, x, second, {}, {}});
    return chart;
}

engine::Chart OneSeriesChart(const char* title, const SheetArea& x, const char* name,
                             const SheetArea& values) {
    engine::Chart chart;
    chart.kind = engine::ChartKind::Scatter;
    chart.title = title;
    chart.series.push_back({name, x, values, {}, {}});
    return chart;
}

ChartDecoration Decoration(const char* xTitle, const char* yTitle, const char* xFormat,
                           const char* yFormat, int32_t fromColumn, int32_t fromRow) {
    ChartDecoration decoration;
    decoration.xAxisTitle = xTitle;
    decoration.yAxisTitle = yTitle;
    decoration.xNumberFormat = xFormat;
    decoration.yNumberFormat = yFormat;
    decoration.fromColumn = fromColumn;
    decoration.fromRow = fromRow;
    decoration.widthColumns = kChartColumns;
    decoration.heightRows = kChartRows;
    return decoration;
}

void MakeAnalysisSheet(engine::Sheet& sheet, WriteOptions& options) {
    WriteHeadings(sheet, {{1, "Sample"},
                          {2, "Frequency (Hz)"},
                          {3, "Stimulus (V)"},
                          {4, "Response (V)"},
                          {5, "Stimulus FFT"},
                          {6, "Response FFT"},
                          {7, "Stimulus (dB)"},
                          {8, "Response (dB)"},
                          {9, "Stimulus phase (deg)"},
                          {10, "Response phase (deg)"},
                          {11, "Hanning weight"},
                          {12, "Windowed stimulus (V)"},
                          {13, "Windowed response (V)"},
                          {kColumnN, "Results"},
                          {kColumnU, "Result in column N"},
                          {22, "Stim. pad"},
                          {23, "Resp. pad"}});
    struct Label {
        int32_t row;
        const char* text;
        uint32_t style;
    };
    const Label labels[] = {
        {2, "N2: stimulus amplitude (V, half peak to peak)", kStyleFixed},
        {4, "N4: response amplitude (V, half peak to peak)", kStyleFixed},
        {6, "N6: gain (response / stimulus)", kStyleFixed},
        {8, "N8: gain (dB)", kStyleFixed},
        {10, "N10: phase shift (deg)", kStyleFixed},
        {12, "N12: stimulus period (s)", kStyleScientific},
        {14, "N14: stimulus frequency (Hz)", kStyleFixed},
        {17, "N17: cycles in the wave", kStyleFixed},
        {18, "N18: transform length", kStyleInteger},
        {19, "N19: sampling frequency (Hz)", kStyleDefault},
        {20, "N20: number of samples", kStyleInteger},
    };
    for (const Label& label : labels) {
        sheet.SetValue({label.row, kColumnU}, Value::Text(label.text));
        // The result cell's number format: its value is written by every update, which
        // keeps the style of the cell it writes.
        if (label.style != kStyleDefault) {
            sheet.SetStyle({label.row, kColumnN}, label.style);
        }
    }

    const int32_t last = kDefaultSamples + 1;
    sheet.Charts().push_back(TwoSeriesChart("Time domain", Column("Sheet1", 1, 2, last), "Stimulus",
                                            Column("Sheet1", 3, 2, last), "Response",
                                            Column("Sheet1", 4, 2, last)));
    sheet.Charts().push_back(TwoSeriesChart("Frequency domain", Column("Sheet1", 2, 2, last),
                                            "Stimulus", Column("Sheet1", 7, 2, last), "Response",
                                            Column("Sheet1", 8, 2, last)));
    engine::Chart& time = sheet.Charts()[0];
    time.categoryAxis.SetMinimumScale(0);
    time.categoryAxis.SetMaximumScale(kDefaultSamples);
    time.categoryAxis.SetMajorUnit(kDefaultSamples / 4);
    time.categoryAxis.SetMinorUnit(kDefaultSamples / 20);
    engine::Chart& frequency = sheet.Charts()[1];
    frequency.categoryAxis.SetScaleType(engine::kScaleLogarithmic);
    frequency.valueAxis.SetMajorUnit(20);

    // The results read as a table: N, its label in U (O to T are only ever cleared, so
    // they are kept narrow), then the two padding columns and the charts beside them,
    // one above the other from row 2.
    options.decorations[{0, 0}] = Decoration("Sample number", "Volts", "0", "0.00", 23, 1);
    options.decorations[{0, 1}] =
        Decoration("Frequency (Hz)", "Magnitude (dB)", "General", "0", 23, 21);
    FitColumnsToHeadings(sheet, 0, options);
    for (int32_t column = kColumnN + 1; column < kColumnU; ++column) {
        options.columnWidths[{0, column}] = 0.5;
    }
    options.columnWidths[{0, kColumnU}] = 44;
    StandardWidths(0, 23, options);
    SheetLayout& layout = options.sheetLayouts[0];
    layout.frozenRows = 1;
    layout.landscape = true;
    layout.printScale = kAnalysisPrintScale;
    // The results and the charts on a page of their own, printed before the pages of
    // the data rows further down.
    layout.columnBreaks = {kColumnN};
    layout.printAcrossThenDown = true;
}

void MakeFrequencyResponseSheet(engine::Sheet& sheet, WriteOptions& options) {
    WriteHeadings(sheet, {{1, "Frequency (Hz)"},
                          {2, "Angular frequency (rad/s)"},
                          {3, "Gain"},
                          {4, "Gain (dB)"},
                          {5, "Phase (deg)"}});
    // Two rows, so that the series have a range before the log holds two points.
    sheet.Charts().push_back(
        OneSeriesChart("Gain", Column("Sheet2", 1, 2, 3), "Gain (dB)", Column("Sheet2", 4, 2, 3)));
    sheet.Charts().push_back(OneSeriesChart("Phase", Column("Sheet2", 1, 2, 3), "Phase (deg)",
                                            Column("Sheet2", 5, 2, 3)));
    for (engine::Chart& chart : sheet.Charts()) {
        chart.categoryAxis.SetScaleType(engine::kScaleLogarithmic);
    }
    // Beside the table, at the top: the log grows downwards.
    options.decorations[{1, 0}] = Decoration("Frequency (Hz)", "Gain (dB)", "General", "0.0", 6, 1);
    options.decorations[{1, 1}] =
        Decoration("Frequency (Hz)", "Phase (deg)", "General", "0", 6, 21);
    FitColumnsToHeadings(sheet, 1, options);
    // The log's numbers are written to full precision: room for 15 digits, a sign, a
    // point and an exponent.
    for (int32_t column = 1; column <= 5; ++column) {
        double& width = options.columnWidths[{1, column}];
        width = std::max(width, 20.0);
    }
    StandardWidths(1, 6, options);
    SheetLayout& layout = options.sheetLayouts[1];
    layout.frozenRows = 1;
    layout.landscape = true;
    layout.fitToPageWidth = true;
}

}  // namespace

std::unique_ptr<engine::Workbook> MakeLayoutWorkbook(WriteOptions& options) {
    auto workbook = NewWorkbook();
    MakeAnalysisSheet(workbook->SheetAt(0), options);
    MakeFrequencyResponseSheet(workbook->AddSheet("Sheet2"), options);
    return workbook;
}

void WriteLayoutWorkbook(const std::filesystem::path& path) {
    WriteOptions options;
    auto workbook = MakeLayoutWorkbook(options);
    WriteWorkbook(*workbook, path, options);
}

}  // namespace stimresp::spreadsheet::xlsx
