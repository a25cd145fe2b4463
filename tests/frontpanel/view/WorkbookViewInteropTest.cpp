// The view draws what LibreOffice draws. The same saved workbook (the layout after an
// update of 1000 samples and a log of five points from 100 Hz to 10 kHz) is rendered by
// LibreOffice (PDF; its chart pages as PNG in the build folder, beside the view's own
// pictures) and by the view; every tick label the view draws must be on LibreOffice's
// chart pages, and the label one unit (or one power of the base) beyond either end must
// not, so that both use the same limits, units and scale type.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>

#include <cstdlib>
#include <set>
#include <sstream>

#include "frontpanel/view/CellText.h"
#include "frontpanel/view/SheetChartView.h"
#include "frontpanel/view/SheetPage.h"
#include "frontpanel/view/UpdatedLayoutWorkbook.h"
#include "frontpanel/view/WorkbookView.h"
#include "spreadsheet/xlsx/InteropSupport.h"
#include "spreadsheet/xlsx/WorkbookFile.h"
#include "spreadsheet/xlsx/WorkbookPresentation.h"
#include "support/TestFolders.h"

namespace stimresp::frontpanel::view {
namespace {

namespace engine = spreadsheet::engine;
namespace xlsx = spreadsheet::xlsx;
namespace testing = spreadsheet::xlsx::testing;

const std::vector<float> kSweep = {100.0f, 316.22776f, 1000.0f, 3162.2776f, 10000.0f};

std::filesystem::path OutputFolder() {
    const std::filesystem::path folder = stimresp::testing::BuildFolder() / "frontpanel-view";
    std::filesystem::create_directories(folder);
    return folder;
}

// The text of each page of a PDF, split into words.
std::vector<std::set<std::string>> PageWords(const std::filesystem::path& pdf) {
    const std::string pdftotext = testing::FindProgram("pdftotext", {"/usr/bin"});
    EXPECT_FALSE(pdftotext.empty()) << "pdftotext (poppler-utils) is not installed";
    const testing::CommandResult text = testing::RunCommand(
        testing::Quoted(pdftotext) + " -layout " + testing::Quoted(pdf.string()) + " -");
    EXPECT_EQ(text.exitCode, 0) << text.output;
    std::vector<std::set<std::string>> pages(1);
    std::string word;
    for (const char c : text.output + "\n") {
        if (c == ' ' || c == '\n' || c == '\f') {
            if (!word.empty()) {
                pages.back().insert(word);
            }
            word.clear();
            if (c == '\f') {
                pages.emplace_back();
            }
        } else {
            word += c;
        }
    }
    if (pages.back().empty()) {
        pages.pop_back();  // after the form feed that ends the last page
    }
    return pages;
}

// The tick values of an axis from its scale: from the minimum by the major unit, or the
// powers of the base on a logarithmic axis.
std::vector<double> Ticks(const engine::AxisScale& scale, bool logarithmic, double base) {
    std::vector<double> ticks;
    if (logarithmic) {
        for (double tick = scale.minimum; tick <= scale.maximum * (1 + 1e-9); tick *= base) {
            ticks.push_back(tick);
        }
        return ticks;
    }
    const double count = std::round((scale.maximum - scale.minimum) / scale.majorUnit);
    for (int k = 0; k <= static_cast<int>(count); ++k) {
        ticks.push_back(scale.minimum + k * scale.majorUnit);
    }
    return ticks;
}

struct AxisCheck {
    const char* name;
    engine::AxisScale scale;
    bool logarithmic;
    double base;
    std::string numberFormat;
};

TEST(WorkbookViewInterop, ChartAxesMatchLibreOfficesRendering) {
    testing::TempFolder folder;
    const std::filesystem::path file = folder / "updated-layout.xlsx";
    bench::WriteUpdatedLayoutWorkbook(file, 1000, kSweep);

    testing::LibreOffice office(folder / "profile");
    ASSERT_TRUE(office.Found()) << "LibreOffice is not installed; run tools/install-deps";
    const testing::CommandResult converted = office.Convert({file}, "pdf", folder.Path());
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    const std::filesystem::path pdf = folder / "updated-layout.pdf";
    const std::vector<std::set<std::string>> pages = PageWords(pdf);

    WorkbookView view;
    ASSERT_TRUE(view.OpenLink(file));
    view.resize(1000, 760);
    view.show();
    auto workbook = xlsx::ReadWorkbook(file);
    const auto presentation = xlsx::WorkbookPresentation::Read(*workbook);

    // A chart's pages: those with its value axis's title, and the next one (a chart wider
    // than the rest of a page goes on over the next).
    const struct {
        const char* sheet;
        size_t chart;
        const char* valueTitle;
    } charts[] = {
        {"Sheet1", 0, "Volts"},
        {"Sheet1", 1, "Magnitude"},
        {"Sheet2", 0, "Gain"},
        {"Sheet2", 1, "Phase"},
    };
    std::set<size_t> chartPages;
    for (const auto& chart : charts) {
        SCOPED_TRACE(std::string(chart.sheet) + " chart " + std::to_string(chart.chart + 1));
        std::set<std::string> words;
        for (size_t page = 0; page < pages.size(); ++page) {
            if (pages[page].count(chart.valueTitle) != 0) {
                chartPages.insert(page);
                words.insert(pages[page].begin(), pages[page].end());
                if (page + 1 < pages.size()) {
                    chartPages.insert(page + 1);
                    words.insert(pages[page + 1].begin(), pages[page + 1].end());
                }
            }
        }
        ASSERT_FALSE(words.empty()) << "LibreOffice drew no page with " << chart.valueTitle;

        SheetPage* page = view.PageOf(chart.sheet);
        view.Tabs()->setCurrentWidget(page);
        const SheetChartView::Drawn& drawn = page->Charts().at(chart.chart)->LastDrawn();
        const size_t sheetIndex = workbook->IndexOf(*workbook->FindSheet(chart.sheet));
        const xlsx::ChartPresentation* look = presentation.Chart(sheetIndex, chart.chart);
        ASSERT_NE(look, nullptr);
        const engine::Chart& model = workbook->FindSheet(chart.sheet)->Charts()[chart.chart];
        const AxisCheck axes[] = {
            {"category axis", drawn.categoryScale, drawn.categoryLogarithmic,
             model.categoryAxis.LogBase(), look->categoryAxis.numberFormat},
            {"value axis", drawn.valueScale, drawn.valueLogarithmic, model.valueAxis.LogBase(),
             look->valueAxis.numberFormat},
        };
        // Every label the view draws on this chart is on LibreOffice's pages.
        std::set<std::string> drawnLabels;
        for (const AxisCheck& axis : axes) {
            SCOPED_TRACE(axis.name);
            const NumberFormat format(axis.numberFormat);
            for (const double tick : Ticks(axis.scale, axis.logarithmic, axis.base)) {
                const std::string label = format.FormatNumber(tick);
                drawnLabels.insert(label);
                EXPECT_EQ(words.count(label), 1u) << "LibreOffice shows no tick label " << label;
            }
        }
        // One step beyond the limits: a label LibreOffice would show if its scale were
        // wider than ours (unless the other axis has that label too).
        for (const AxisCheck& axis : axes) {
            SCOPED_TRACE(axis.name);
            const NumberFormat format(axis.numberFormat);
            const double below = axis.logarithmic ? axis.scale.minimum / axis.base
                                                  : axis.scale.minimum - axis.scale.majorUnit;
            const double above = axis.logarithmic ? axis.scale.maximum * axis.base
                                                  : axis.scale.maximum + axis.scale.majorUnit;
            for (const double beyond : {below, above}) {
                const std::string label = format.FormatNumber(beyond);
                if (drawnLabels.count(label) == 0) {
                    EXPECT_EQ(words.count(label), 0u)
                        << "LibreOffice shows " << label << " beyond the view's labels";
                }
            }
        }
    }

    // LibreOffice's chart pages, to look at beside the view's pictures.
    const std::string pdftoppm = testing::FindProgram("pdftoppm", {"/usr/bin"});
    ASSERT_FALSE(pdftoppm.empty()) << "pdftoppm (poppler-utils) is not installed";
    for (const size_t page : chartPages) {
        const std::string number = std::to_string(page + 1);
        const testing::CommandResult rendered = testing::RunCommand(
            testing::Quoted(pdftoppm) + " -png -r 70 -singlefile -f " + number + " -l " + number +
            " " + testing::Quoted(pdf.string()) + " " +
            testing::Quoted((OutputFolder() / ("libreoffice-page-" + number)).string()));
        EXPECT_EQ(rendered.exitCode, 0) << rendered.output;
    }
    for (const char* sheet : {"Sheet1", "Sheet2"}) {
        view.Tabs()->setCurrentWidget(view.PageOf(sheet));
        const std::filesystem::path picture =
            OutputFolder() / ("view-" + std::string(sheet) + ".png");
        EXPECT_TRUE(view.grab().save(QString::fromStdString(picture.string())));
    }
}

}  // namespace
}  // namespace stimresp::frontpanel::view
