// The workbook view on the offscreen platform: the layout workbook and workbooks the
// engine wrote, opened from their files (sheet tabs, the texts of the cells, the charts'
// points and axes against what the host's axis reads return); a live workbook refreshed
// as it changes; the view's hold on its file; files it cannot show; opening the file in
// the user's spreadsheet program.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QFont>
#include <QLabel>
#include <QLogValueAxis>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QValueAxis>
#include <QXYSeries>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "frontpanel/view/SheetChartView.h"
#include "frontpanel/view/SheetModel.h"
#include "frontpanel/view/SheetPage.h"
#include "frontpanel/view/UpdatedLayoutWorkbook.h"
#include "frontpanel/view/WorkbookView.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/host/Application.h"
#include "spreadsheet/host/XlsxWorkbookFiles.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"
#include "spreadsheet/xlsx/WorkbookFile.h"
#include "spreadsheet/xlsx/XlsxTestSupport.h"
#include "support/TestFolders.h"

namespace stimresp::frontpanel::view {
namespace {

namespace engine = spreadsheet::engine;
namespace host = spreadsheet::host;
namespace xlsx = spreadsheet::xlsx;
using engine::Value;

// The five frequencies of a sweep from 100 Hz to 10 kHz, two to a decade.
const std::vector<float> kSweep = {100.0f, 316.22776f, 1000.0f, 3162.2776f, 10000.0f};

// The file descriptors of this process that refer to path.
int OpenDescriptorsOf(const std::filesystem::path& path) {
    int count = 0;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::filesystem::path link = std::filesystem::read_symlink(entry.path(), error);
        if (!error && link == target) {
            ++count;
        }
    }
    return count;
}

QAbstractAxis* AxisOf(SheetChartView* view, Qt::Orientation orientation) {
    const QList<QAbstractAxis*> axes = view->chart()->axes(orientation);
    return axes.isEmpty() ? nullptr : axes.first();
}

// The range of a value or logarithmic axis.
std::pair<double, double> RangeOf(QAbstractAxis* axis) {
    if (auto* linear = qobject_cast<QValueAxis*>(axis)) {
        return {linear->min(), linear->max()};
    }
    if (auto* log = qobject_cast<QLogValueAxis*>(axis)) {
        return {log->min(), log->max()};
    }
    return {std::nan(""), std::nan("")};
}

class WorkbookViewTest : public ::testing::Test {
protected:
    std::filesystem::path Path(const std::string& name) const { return m_folder / name; }

    xlsx::testing::TempFolder m_folder;
    WorkbookView m_view;
};

TEST_F(WorkbookViewTest, LayoutWorkbookShowsItsSheetsCellsAndCharts) {
    xlsx::WriteLayoutWorkbook(Path("layout.xlsx"));
    ASSERT_TRUE(m_view.OpenLink(Path("layout.xlsx"))) << m_view.ErrorText().toStdString();
    EXPECT_TRUE(m_view.ErrorText().isEmpty());
    m_view.resize(1200, 800);
    m_view.show();

    ASSERT_EQ(m_view.Tabs()->count(), 2);
    EXPECT_EQ(m_view.Tabs()->tabText(0), "Sheet1");
    EXPECT_EQ(m_view.Tabs()->tabText(1), "Sheet2");
    EXPECT_EQ(m_view.Tabs()->currentIndex(), 0);

    SheetModel* cells = m_view.PageOf("Sheet1")->Model();
    EXPECT_EQ(cells->TextAt(1, 1), "Sample");
    EXPECT_TRUE(cells->data(cells->index(0, 0), Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(cells->TextAt(2, 21), "N2: stimulus amplitude (V, half peak to peak)");
    EXPECT_EQ(cells->TextAt(2, 14), "");
    EXPECT_EQ(cells->headerData(20, Qt::Horizontal).toString(), "U");

    const auto& analysisCharts = m_view.PageOf("Sheet1")->Charts();
    ASSERT_EQ(analysisCharts.size(), 2u);
    SheetChartView* time = analysisCharts[0];
    EXPECT_EQ(time->chart()->title(), "Time domain");
    auto* sampleAxis = qobject_cast<QValueAxis*>(AxisOf(time, Qt::Horizontal));
    ASSERT_NE(sampleAxis, nullptr);
    EXPECT_EQ(sampleAxis->min(), 0.0);
    EXPECT_EQ(sampleAxis->max(), 1000.0);
    EXPECT_EQ(sampleAxis->tickInterval(), 250.0);
    EXPECT_EQ(sampleAxis->titleText(), "Sample number");
    EXPECT_EQ(AxisOf(time, Qt::Vertical)->titleText(), "Volts");
    EXPECT_EQ(time->LastDrawn().seriesPoints, (std::vector<int>{0, 0}));

    SheetChartView* frequency = analysisCharts[1];
    EXPECT_NE(qobject_cast<QLogValueAxis*>(AxisOf(frequency, Qt::Horizontal)), nullptr);
    EXPECT_EQ(AxisOf(frequency, Qt::Horizontal)->titleText(), "Frequency (Hz)");
    auto* magnitudeAxis = qobject_cast<QValueAxis*>(AxisOf(frequency, Qt::Vertical));
    ASSERT_NE(magnitudeAxis, nullptr);
    EXPECT_EQ(magnitudeAxis->tickInterval(), 20.0);
    EXPECT_EQ(magnitudeAxis->titleText(), "Magnitude (dB)");

    // The hidden sheet's charts are drawn when it is shown.
    SheetPage* log = m_view.PageOf("Sheet2");
    ASSERT_EQ(log->Charts().size(), 2u);
    EXPECT_TRUE(log->Charts()[0]->LastDrawn().seriesPoints.empty());
    m_view.Tabs()->setCurrentWidget(log);
    EXPECT_EQ(log->Charts()[0]->LastDrawn().seriesPoints, std::vector<int>{0});
    EXPECT_TRUE(log->Charts()[0]->LastDrawn().categoryLogarithmic);
    EXPECT_TRUE(log->Charts()[1]->LastDrawn().categoryLogarithmic);
    EXPECT_EQ(AxisOf(log->Charts()[0], Qt::Vertical)->titleText(), "Gain (dB)");
    EXPECT_EQ(AxisOf(log->Charts()[1], Qt::Vertical)->titleText(), "Phase (deg)");
}

TEST_F(WorkbookViewTest, TabsKeepTheWorkbookOrderAndOpenOnTheActiveSheet) {
    xlsx::WriteOptions options;
    auto workbook = xlsx::MakeLayoutWorkbook(options);
    workbook->AddSheet("Hidden").SetVisible(false);
    workbook->AddSheet("Notes");
    workbook->SetActiveSheetIndex(1);
    xlsx::WriteWorkbook(*workbook, Path("active.xlsx"), options);

    ASSERT_TRUE(m_view.OpenLink(Path("active.xlsx")));
    ASSERT_EQ(m_view.Tabs()->count(), 3);
    EXPECT_EQ(m_view.Tabs()->tabText(0), "Sheet1");
    EXPECT_EQ(m_view.Tabs()->tabText(1), "Sheet2");
    EXPECT_EQ(m_view.Tabs()->tabText(2), "Notes");
    EXPECT_EQ(m_view.Tabs()->currentIndex(), 1);
    EXPECT_EQ(m_view.PageOf("Hidden"), nullptr);
}

TEST_F(WorkbookViewTest, CellsShowTheirValuesAsASpreadsheetDoes) {
    auto workbook = xlsx::NewWorkbook();
    engine::Sheet& sheet = workbook->SheetAt(0);
    sheet.SetValue({1, 1}, Value::Number(1.0 / 3));
    sheet.SetValue({2, 1}, Value::Number(1234.5678));
    sheet.SetStyle({2, 1}, xlsx::kStyleFixed);
    sheet.SetValue({3, 1}, Value::Number(0.000123456));
    sheet.SetStyle({3, 1}, xlsx::kStyleScientific);
    sheet.SetValue({4, 1}, Value::Number(2.5));
    sheet.SetStyle({4, 1}, xlsx::kStyleInteger);
    sheet.SetValue({5, 1}, Value::Number(123456789012.0));
    sheet.SetFormula({1, 2}, "=A1*3");
    sheet.SetFormula({2, 2}, "=1/0");
    sheet.SetFormula({3, 2}, "=NA()");
    sheet.SetFormula({4, 2}, "=SQRT(-1)");
    sheet.SetFormula({5, 2}, "=A2/1000");
    sheet.SetStyle({5, 2}, xlsx::kStyleFixed);
    sheet.SetFormula({6, 2}, "=A2>1000");
    sheet.SetValue({1, 3}, Value::Text("Hz"));
    sheet.SetStyle({1, 3}, xlsx::kStyleHeading);
    sheet.SetValue({2, 3}, Value::Boolean(false));
    sheet.SetValue({3, 3}, Value::Text("right"));
    sheet.SetStyle({3, 3}, xlsx::kStyleLabel);
    xlsx::WriteWorkbook(*workbook, Path("values.xlsx"));

    ASSERT_TRUE(m_view.OpenLink(Path("values.xlsx")));
    SheetModel* cells = m_view.PageOf("Sheet1")->Model();
    const struct {
        int row;
        int column;
        const char* text;
        Qt::Alignment alignment;
    } cases[] = {
        {1, 1, "0.333333333", Qt::AlignRight},
        {2, 1, "1234.568", Qt::AlignRight},
        {3, 1, "1.235E-04", Qt::AlignRight},
        {4, 1, "3", Qt::AlignRight},
        {5, 1, "1.23457E+11", Qt::AlignRight},
        {1, 2, "1", Qt::AlignRight},
        {2, 2, "#DIV/0!", Qt::AlignHCenter},
        {3, 2, "#N/A", Qt::AlignHCenter},
        {4, 2, "#NUM!", Qt::AlignHCenter},
        {5, 2, "1.235", Qt::AlignRight},
        {6, 2, "TRUE", Qt::AlignHCenter},
        {1, 3, "Hz", Qt::AlignLeft},
        {2, 3, "FALSE", Qt::AlignHCenter},
        {3, 3, "right", Qt::AlignRight},
        {7, 7, "", Qt::AlignLeft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(engine::FormatCellAddress({c.row, c.column}));
        EXPECT_EQ(cells->TextAt(c.row, c.column), c.text);
        const QModelIndex index = cells->index(c.row - 1, c.column - 1);
        const auto alignment =
            static_cast<Qt::Alignment>(cells->data(index, Qt::TextAlignmentRole).toInt());
        EXPECT_EQ(alignment & Qt::AlignHorizontal_Mask, c.alignment);
    }
    EXPECT_EQ(cells->data(cells->index(0, 1), Qt::ToolTipRole).toString(), "=A1*3");
    EXPECT_TRUE(cells->data(cells->index(0, 2), Qt::FontRole).value<QFont>().bold());
    // A sheet shows at least a screenful, and every used cell.
    EXPECT_GE(cells->rowCount(), SheetModel::kMinimumRows);
    EXPECT_GE(cells->columnCount(), SheetModel::kMinimumColumns);
}

TEST_F(WorkbookViewTest, ChartsShowTheirPointsAndTheAxesTheHostReads) {
    // A chart of our own: ten x values, squares with one text among them, a fixed
    // category axis and a reversed logarithmic value axis.
    auto workbook = xlsx::NewWorkbook();
    engine::Sheet& sheet = workbook->SheetAt(0);
    for (int32_t row = 1; row <= 10; ++row) {
        sheet.SetValue({row, 4}, Value::Number(row));
        sheet.SetFormula({row, 5}, "=D" + std::to_string(row) + "^2");
    }
    sheet.SetValue({7, 5}, Value::Text("n/a"));
    engine::Chart chart;
    chart.title = "Squares";
    chart.series.push_back({"Square",
                            engine::SheetArea{"Sheet1", 1, 4, 10, 4},
                            engine::SheetArea{"Sheet1", 1, 5, 10, 5},
                            {},
                            {}});
    chart.categoryAxis.SetMinimumScale(0);
    chart.categoryAxis.SetMaximumScale(12);
    chart.categoryAxis.SetMajorUnit(3);
    chart.valueAxis.SetScaleType(engine::kScaleLogarithmic);
    chart.valueAxis.SetReversePlotOrder(true);
    sheet.Charts().push_back(chart);
    xlsx::WriteWorkbook(*workbook, Path("squares.xlsx"));
    bench::WriteUpdatedLayoutWorkbook(Path("updated.xlsx"), 1000, kSweep);

    host::Application application(std::make_shared<host::XlsxWorkbookFiles>());
    const struct {
        const char* file;
        const char* sheet;
        size_t chart;
        std::vector<int> points;
        bool categoryLog;
        bool valueLog;
    } cases[] = {
        {"squares.xlsx", "Sheet1", 0, {9}, false, true},
        {"updated.xlsx", "Sheet1", 0, {1000, 1000}, false, false},
        // The 0 Hz bin of the frequency chart is not drawn on its logarithmic axis.
        {"updated.xlsx", "Sheet1", 1, {999, 999}, true, false},
        {"updated.xlsx", "Sheet2", 0, {5}, true, false},
        {"updated.xlsx", "Sheet2", 1, {5}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.sheet + " chart " + std::to_string(c.chart + 1));
        ASSERT_TRUE(m_view.OpenLink(Path(c.file)));
        m_view.show();
        SheetPage* page = m_view.PageOf(c.sheet);
        m_view.Tabs()->setCurrentWidget(page);
        SheetChartView* drawn = page->Charts().at(c.chart);
        EXPECT_EQ(drawn->LastDrawn().seriesPoints, c.points);
        EXPECT_EQ(drawn->LastDrawn().categoryLogarithmic, c.categoryLog);
        EXPECT_EQ(drawn->LastDrawn().valueLogarithmic, c.valueLog);

        host::Workbook book = application.Workbooks().Open(Path(c.file).string());
        host::Chart read =
            book.Worksheets(c.sheet).ChartObjects(static_cast<int>(c.chart) + 1).Chart();
        const struct {
            Qt::Orientation orientation;
            int type;
            const engine::AxisScale& scale;
        } axes[] = {{Qt::Horizontal, engine::kAxisCategory, drawn->LastDrawn().categoryScale},
                    {Qt::Vertical, engine::kAxisValue, drawn->LastDrawn().valueScale}};
        for (const auto& axis : axes) {
            SCOPED_TRACE(axis.type);
            const host::Axis hostAxis = read.Axes(axis.type);
            EXPECT_EQ(axis.scale.minimum, hostAxis.MinimumScale());
            EXPECT_EQ(axis.scale.maximum, hostAxis.MaximumScale());
            EXPECT_EQ(axis.scale.majorUnit, hostAxis.MajorUnit());
            const auto [minimum, maximum] = RangeOf(AxisOf(drawn, axis.orientation));
            EXPECT_DOUBLE_EQ(minimum, hostAxis.MinimumScale());
            EXPECT_DOUBLE_EQ(maximum, hostAxis.MaximumScale());
            EXPECT_EQ(AxisOf(drawn, axis.orientation)->isReverse(), hostAxis.ReversePlotOrder());
        }
        book.Close();
    }
}

TEST_F(WorkbookViewTest, LongSeriesAreDrawnAsTheirEnvelope) {
    // 20000 points of a fast sine on a 600-pixel view: Qt Charts gets per pixel column the
    // first, lowest, highest and last point, so the extremes and both ends are kept.
    auto workbook = xlsx::NewWorkbook();
    engine::Sheet& sheet = workbook->SheetAt(0);
    constexpr int32_t kPoints = 20000;
    double lowest = 1e300;
    double highest = -1e300;
    for (int32_t i = 0; i < kPoints; ++i) {
        const double y = std::sin(i * 0.37) * (1.0 + i * 1e-5);
        sheet.SetValue({i + 1, 1}, Value::Number(i));
        sheet.SetValue({i + 1, 2}, Value::Number(y));
        lowest = std::min(lowest, y);
        highest = std::max(highest, y);
    }
    engine::Chart chart;
    chart.series.push_back({"Fast",
                            engine::SheetArea{"Sheet1", 1, 1, kPoints, 1},
                            engine::SheetArea{"Sheet1", 1, 2, kPoints, 2},
                            {},
                            {}});
    sheet.Charts().push_back(chart);
    m_view.resize(600, 900);
    m_view.ShowWorkbook(*workbook);
    m_view.show();

    SheetChartView* drawn = m_view.PageOf("Sheet1")->Charts().at(0);
    EXPECT_EQ(drawn->LastDrawn().seriesPoints, std::vector<int>{kPoints});
    auto* series = qobject_cast<QXYSeries*>(drawn->chart()->series().at(0));
    ASSERT_NE(series, nullptr);
    const QList<QPointF> points = series->points();
    EXPECT_LT(points.size(), kPoints / 2);
    EXPECT_GE(points.size(), 2 * drawn->width());
    EXPECT_EQ(points.front(), QPointF(0, sheet.CachedValue({1, 2}).AsNumber()));
    EXPECT_EQ(points.back(), QPointF(kPoints - 1, sheet.CachedValue({kPoints, 2}).AsNumber()));
    double shownLowest = 1e300;
    double shownHighest = -1e300;
    for (const QPointF& point : points) {
        shownLowest = std::min(shownLowest, point.y());
        shownHighest = std::max(shownHighest, point.y());
    }
    EXPECT_EQ(shownLowest, lowest);
    EXPECT_EQ(shownHighest, highest);
    m_view.CloseLink();
}

TEST(EngineeringLabelTest, ShowsAxisNumbersWithTheirPrefix) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{10, "10"},       {100, "100"},    {1000, "1k"},  {10000, "10k"},
                 {100000, "100k"}, {2.5e6, "2.5M"}, {0.001, "1m"}, {0.5, "500m"},
                 {1, "1"},         {0, "0"},        {-2000, "-2k"}};
    for (const auto& c : cases) {
        EXPECT_EQ(EngineeringLabel(c.value).toStdString(), c.text) << c.value;
    }
}

// The front panel's sizes: a log of one point and of a few points on a chart 300 pixels wide
// and 140 high (OLE1's), and a linear axis whose unit would crowd it. Every point shows as a
// marker, the log axis reads "100", "1k", "10k", the labels use the small font and no tick
// label is closer than its own width to the next.
TEST_F(WorkbookViewTest, SmallChartsKeepTheirLabelsAndShowFewPointsAsMarkers) {
    auto workbook = xlsx::NewWorkbook();
    engine::Sheet& sheet = workbook->SheetAt(0);
    const double frequencies[] = {100, 300, 1000, 3000, 10000};
    for (int32_t row = 1; row <= 5; ++row) {
        sheet.SetValue({row, 1}, Value::Number(frequencies[row - 1]));
        sheet.SetValue({row, 2}, Value::Number(-3.0 * row));
    }
    const struct {
        const char* name;
        int32_t lastRow;
        int points;
    } cases[] = {{"one point", 1, 1}, {"five points", 5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sheet.Charts().clear();
        engine::Chart chart;
        chart.title = "Gain";
        chart.series.push_back({"Gain",
                                engine::SheetArea{"Sheet1", 1, 1, c.lastRow, 1},
                                engine::SheetArea{"Sheet1", 1, 2, c.lastRow, 2},
                                {},
                                {}});
        chart.categoryAxis.SetScaleType(engine::kScaleLogarithmic);
        chart.valueAxis.SetMinimumScale(-100);
        chart.valueAxis.SetMaximumScale(0);
        chart.valueAxis.SetMajorUnit(5);  // 20 intervals: more than 140 pixels hold
        sheet.Charts().push_back(chart);
        SheetChartView drawn;
        drawn.resize(300, 140);
        drawn.Show(sheet.Charts()[0], *workbook, nullptr);
        drawn.show();
        QCoreApplication::processEvents();

        EXPECT_EQ(drawn.LastDrawn().seriesPoints, std::vector<int>{c.points});
        auto* series = qobject_cast<QXYSeries*>(drawn.chart()->series().at(0));
        ASSERT_NE(series, nullptr);
        EXPECT_EQ(series->count(), c.points);
        EXPECT_TRUE(series->pointsVisible()) << "few points drawn without markers";

        QCategoryAxis* labels = nullptr;
        for (QAbstractAxis* axis : drawn.chart()->axes(Qt::Horizontal)) {
            labels = labels != nullptr ? labels : qobject_cast<QCategoryAxis*>(axis);
        }
        ASSERT_NE(labels, nullptr) << "no engineering labels on the log axis";
        QStringList shown = labels->categoriesLabels();
        EXPECT_TRUE(shown.contains("1k")) << shown.join(",").toStdString();
        EXPECT_LE(labels->labelsFont().pointSizeF(), 7.0);

        auto* value = qobject_cast<QValueAxis*>(AxisOf(&drawn, Qt::Vertical));
        ASSERT_NE(value, nullptr);
        const int lineHeight = QFontMetrics(value->labelsFont()).height();
        const double pixelsPerTick = drawn.chart()->plotArea().height() /
                                     ((value->max() - value->min()) / value->tickInterval());
        EXPECT_GE(pixelsPerTick, lineHeight) << "tick interval " << value->tickInterval();
        EXPECT_EQ(std::fmod(value->tickInterval(), 5.0), 0.0) << "not a multiple of the unit";
    }
}

TEST_F(WorkbookViewTest, UpdatedLayoutWorkbookShowsTheAnalysisAndTheLog) {
    bench::WriteUpdatedLayoutWorkbook(Path("updated.xlsx"), 1000, kSweep);
    ASSERT_TRUE(m_view.OpenLink(Path("updated.xlsx")));
    m_view.resize(1000, 760);
    m_view.show();
    EXPECT_EQ(m_view.Tabs()->tabText(m_view.Tabs()->currentIndex()), "Sheet1");
    SheetModel* log = m_view.PageOf("Sheet2")->Model();
    EXPECT_EQ(log->TextAt(2, 1), "100");
    EXPECT_EQ(log->TextAt(3, 1), "316.2277527");  // the single-precision frequency
    EXPECT_EQ(log->TextAt(4, 2), "6283.185307");
    EXPECT_EQ(log->TextAt(4, 4), "-3.01029996");
    EXPECT_EQ(log->TextAt(6, 5), "-84.2894069");
    SheetModel* analysis = m_view.PageOf("Sheet1")->Model();
    EXPECT_EQ(analysis->TextAt(1001, 1), "1000");
    EXPECT_EQ(analysis->TextAt(20, 14), "1000");
    EXPECT_EQ(analysis->TextAt(6, 14), "0.500");  // the gain, in the layout's "0.000"

    // Pictures of both sheets for the comparison with LibreOffice's rendering, in the
    // build folder.
    const std::filesystem::path folder = stimresp::testing::BuildFolder() / "frontpanel-view";
    std::filesystem::create_directories(folder);
    for (const char* sheet : {"Sheet2", "Sheet1"}) {
        m_view.Tabs()->setCurrentWidget(m_view.PageOf(sheet));
        const QString file = QString::fromStdString(
            (folder / ("updated-layout-" + std::string(sheet) + ".png")).string());
        EXPECT_TRUE(m_view.grab().save(file)) << file.toStdString();
    }
    // At the size of the front panel's workbook view the charts go below the grid.
    m_view.resize(313, 473);
    QApplication::processEvents();
    const QString small =
        QString::fromStdString((folder / "updated-layout-front-panel-size.png").string());
    EXPECT_TRUE(m_view.grab().save(small));
}

TEST_F(WorkbookViewTest, CloseLinkLetsTheFileGoAndShowsNothingStale) {
    auto first = xlsx::NewWorkbook();
    first->SheetAt(0).SetValue({1, 1}, Value::Text("first"));
    xlsx::WriteWorkbook(*first, Path("book.xlsx"));

    ASSERT_TRUE(m_view.OpenLink(Path("book.xlsx")));
    EXPECT_EQ(m_view.PageOf("Sheet1")->Model()->TextAt(1, 1), "first");
    // Read into memory and closed again: not even a linked view holds the file open.
    EXPECT_EQ(OpenDescriptorsOf(Path("book.xlsx")), 0);
    EXPECT_EQ(m_view.LinkedFile(), std::filesystem::absolute(Path("book.xlsx")));

    m_view.CloseLink();
    EXPECT_FALSE(m_view.HasWorkbook());
    EXPECT_EQ(m_view.Tabs()->count(), 0);
    EXPECT_TRUE(m_view.LinkedFile().empty());
    EXPECT_FALSE(m_view.OpenAction()->isEnabled());
    EXPECT_EQ(OpenDescriptorsOf(Path("book.xlsx")), 0);

    ASSERT_TRUE(std::filesystem::remove(Path("book.xlsx")));
    auto second = xlsx::NewWorkbook();
    second->SheetAt(0).SetValue({1, 1}, Value::Text("second"));
    second->AddSheet("More");
    xlsx::WriteWorkbook(*second, Path("book.xlsx"));
    ASSERT_TRUE(m_view.OpenLink(Path("book.xlsx")));
    EXPECT_EQ(m_view.PageOf("Sheet1")->Model()->TextAt(1, 1), "second");
    EXPECT_EQ(m_view.Tabs()->count(), 2);
}

TEST_F(WorkbookViewTest, PathsItCannotShowGiveAClearErrorAndAnEmptyView) {
    std::filesystem::create_directories(Path("folder.xlsx"));
    std::ofstream(Path("notes.xlsx")) << "these are notes, not a workbook\n";
    std::ofstream(Path("empty.xlsx"));
    std::ofstream(Path("old.xls"), std::ios::binary)
        << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << std::string(504, '\0');
    xlsx::WriteLayoutWorkbook(Path("whole.xlsx"));
    std::vector<uint8_t> bytes = xlsx::testing::ReadBytes(Path("whole.xlsx"));
    bytes.resize(bytes.size() / 2);
    xlsx::testing::WriteBytes(Path("truncated.xlsx"), bytes);

    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"missing.xlsx", "cannot open"},     {"folder.xlsx", "it is a folder"},
        {"notes.xlsx", "not a zip archive"}, {"empty.xlsx", "the file is empty"},
        {"old.xls", "OLE compound file"},    {"truncated.xlsx", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(m_view.OpenLink(Path("whole.xlsx")));
        EXPECT_FALSE(m_view.OpenLink(Path(c.file)));
        const std::string error = m_view.ErrorText().toStdString();
        EXPECT_NE(error.find(Path(c.file).string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(m_view.HasWorkbook());
        EXPECT_EQ(m_view.Tabs()->count(), 0);
        EXPECT_FALSE(m_view.OpenAction()->isEnabled());
        bool shown = false;
        for (QLabel* label : m_view.findChildren<QLabel*>()) {
            shown = shown || label->text() == m_view.ErrorText();
        }
        EXPECT_TRUE(shown);
    }
    EXPECT_TRUE(m_view.OpenLink(Path("whole.xlsx")));
    EXPECT_TRUE(m_view.ErrorText().isEmpty());
}

TEST_F(WorkbookViewTest, LiveWorkbookIsReadAgainOnEachRefresh) {
    xlsx::WriteOptions options;
    auto workbook = xlsx::MakeLayoutWorkbook(options);
    int opened = 0;
    m_view.SetFileOpener([&](const QUrl&) { return ++opened > 0; });
    m_view.ShowWorkbook(*workbook);
    m_view.resize(1000, 700);
    m_view.show();
    EXPECT_TRUE(m_view.LinkedFile().empty());
    EXPECT_FALSE(m_view.OpenAction()->isEnabled());
    EXPECT_FALSE(m_view.OpenInSpreadsheetProgram());
    QTest::mouseDClick(m_view.PageOf("Sheet1")->Grid()->viewport(), Qt::LeftButton, {}, {20, 20});
    EXPECT_EQ(opened, 0);

    // An update step: 50 samples written, the charts pointed at them.
    engine::Sheet& sheet = workbook->SheetAt(0);
    for (int32_t row = 2; row <= 51; ++row) {
        sheet.SetValue({row, 1}, Value::Number(row - 1));
        sheet.SetValue({row, 3}, Value::Number(std::sin(row / 5.0)));
        sheet.SetValue({row, 4}, Value::Number(0.5 * std::sin(row / 5.0 - 0.3)));
    }
    sheet.SetFormula({2, 14}, "=MAX($C$2:$C$51)");
    for (engine::ChartSeries& series : sheet.Charts()[0].series) {
        series.xValues->lastRow = 51;
        series.values->lastRow = 51;
    }
    SheetPage* page = m_view.PageOf("Sheet1");
    m_view.Refresh();
    EXPECT_EQ(page->Model()->TextAt(51, 1), "50");
    EXPECT_EQ(page->Charts()[0]->LastDrawn().seriesPoints, (std::vector<int>{50, 50}));
    const QString maximum = page->Model()->TextAt(2, 14);
    EXPECT_FALSE(maximum.isEmpty());

    // The next step grows the sheet and changes a formula's input: the value shown is the
    // new one, computed as it is shown.
    for (int32_t row = 52; row <= 80; ++row) {
        sheet.SetValue({row, 1}, Value::Number(row - 1));
    }
    sheet.SetValue({3, 3}, Value::Number(7.5));
    m_view.Refresh();
    EXPECT_GE(page->Model()->rowCount(), 80);
    EXPECT_EQ(page->Model()->TextAt(80, 1), "79");
    EXPECT_EQ(page->Model()->TextAt(2, 14), "7.500");

    // The update activates the log sheet, and adds a sheet.
    workbook->SetActiveSheetIndex(1);
    m_view.Refresh();
    EXPECT_EQ(m_view.Tabs()->currentWidget(), m_view.PageOf("Sheet2"));
    workbook->AddSheet("Sheet3");
    m_view.Refresh();
    EXPECT_EQ(m_view.Tabs()->count(), 3);
    EXPECT_EQ(m_view.Tabs()->currentWidget(), m_view.PageOf("Sheet2"));
    EXPECT_EQ(m_view.PageOf("Sheet1")->Model()->TextAt(80, 1), "79");

    m_view.CloseLink();
    EXPECT_FALSE(m_view.HasWorkbook());
}

TEST_F(WorkbookViewTest, DoubleClickAndTheMenuEntryOpenTheFile) {
    xlsx::WriteLayoutWorkbook(Path("layout.xlsx"));
    std::vector<QUrl> opened;
    m_view.SetFileOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    ASSERT_TRUE(m_view.OpenLink(Path("layout.xlsx")));
    m_view.resize(1000, 700);
    m_view.show();
    const QUrl expected = QUrl::fromLocalFile(
        QString::fromStdString(std::filesystem::absolute(Path("layout.xlsx")).string()));
    EXPECT_TRUE(expected.isLocalFile());

    SheetPage* page = m_view.PageOf("Sheet1");
    QTest::mouseDClick(page->Grid()->viewport(), Qt::LeftButton, {}, {30, 30});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], expected);
    QTest::mouseDClick(page->Charts()[1]->viewport(), Qt::LeftButton, {}, {40, 40});
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_TRUE(m_view.OpenAction()->isEnabled());
    EXPECT_EQ(m_view.OpenAction()->text(), "Open in spreadsheet program");
    m_view.OpenAction()->trigger();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[2], expected);

    m_view.CloseLink();
    m_view.OpenAction()->trigger();
    EXPECT_EQ(opened.size(), 3u);
}

}  // namespace
}  // namespace stimresp::frontpanel::view
