// UpdateAnalysisWorkbook as a whole: the status texts, the check boxes read when they
// are read, the save and the close, the refusal of long measurements, and failing steps
// that leave the file as it was.
#include <gtest/gtest.h>

#include <bit>
#include <numeric>

#include "AnalysisTestSupport.h"
#include "spreadsheet/engine/ComplexText.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/WorkbookFile.h"
#include "spreadsheet/xlsx/ZipArchive.h"

namespace stimresp::spreadsheet {
namespace {

using engine::Value;
using testing::MakeMeasurement;
using testing::Measurement;
using testing::ScriptedPanel;

const std::vector<std::string> kAllStatuses = {"Opening Excel. . .",   "Updating Data. . .",
                                               "Performing FFT. . .",  "Recalculating. . .",
                                               "Updating window. . .", "Stopped."};

class UpdateOnDisk : public ::testing::Test {
protected:
    void SetUp() override { xlsx::WriteLayoutWorkbook(Layout()); }
    std::filesystem::path Layout() const { return m_folder / "layout.xlsx"; }
    std::unique_ptr<engine::Workbook> Saved() const { return xlsx::ReadWorkbook(Layout()); }

    testing::TempFolder m_folder;
};

TEST_F(UpdateOnDisk, RunsTheWholeAnalysisAndEndsStopped) {
    const Measurement m = MakeMeasurement(1000, 5, 50000, 0.5, 10);
    ScriptedPanel panel;
    panel.statuses.push_back("Running. . .");
    const UpdateResults results = testing::Update(Layout(), m, false, true, &panel);
    EXPECT_EQ(std::vector<std::string>(panel.statuses.begin() + 1, panel.statuses.end()),
              kAllStatuses);

    // What the sheet computed: the amplitudes' ratio and the crest phase.
    const auto [slo, shi] = std::minmax_element(m.stimulus.begin(), m.stimulus.end());
    const auto [rlo, rhi] = std::minmax_element(m.response.begin(), m.response.end());
    const double gain =
        ((static_cast<double>(*rhi) - *rlo) / 2) / ((static_cast<double>(*shi) - *slo) / 2);
    EXPECT_EQ(results.gain, Value::Number(gain));
    EXPECT_NEAR(results.gainDb.AsNumber(), 20 * std::log10(gain), 1e-12);
    const wave::PhaseAnalysis phase =
        wave::AnalysePhase(m.response, m.stimulus, m.parameters, m.N());
    EXPECT_NEAR(results.phaseDegrees.AsNumber(), *phase.phaseDegrees, 1e-9);
    EXPECT_EQ(results.frequency, Value::Number(m.parameters.ActualFrequency));
    ASSERT_EQ(results.logRows.size(), 1u);
    EXPECT_EQ(results.logRows[0][0], Value::Number(250.0f));

    // Saved with it: the transform length, the charts on the n rows, the log.
    auto saved = Saved();
    const engine::Sheet& sheet = saved->SheetAt(0);
    EXPECT_EQ(sheet.CachedValue({18, 14}), Value::Number(1024));
    EXPECT_EQ(sheet.CachedValue({20, 14}), Value::Number(1000));
    EXPECT_TRUE(sheet.CachedValue({1025, 5}).IsText());
    EXPECT_TRUE(sheet.CachedValue({1026, 5}).IsEmpty());
    EXPECT_EQ(sheet.Charts().at(0).series.at(1).values,
              (engine::SheetArea{"Sheet1", 2, 4, 1001, 4}));
    EXPECT_EQ(sheet.Charts().at(0).categoryAxis.FixedMaximumScale(), 1000);
    EXPECT_EQ(sheet.Selection(), engine::CellRange({1, 1}));
    EXPECT_EQ(saved->ActiveSheetIndex(), 0u);
    EXPECT_EQ(saved->SheetAt(1).CachedValue({2, 3}), Value::Number(gain));
    EXPECT_EQ(saved->Calculation(), engine::CalculationMode::Automatic);
}

TEST_F(UpdateOnDisk, FiveUnsortedFrequenciesBuildASortedLog) {
    const float cycles[] = {40, 5, 160, 10, 80};
    for (const float c : cycles) {
        testing::Update(Layout(), MakeMeasurement(2000, c, 20000, 0.25, 3));
    }
    auto saved = Saved();
    const engine::Sheet& log = saved->SheetAt(1);
    std::vector<double> frequencies;
    for (int row = 2; log.CachedValue({row, 1}).IsNumber(); ++row) {
        frequencies.push_back(log.CachedValue({row, 1}).AsNumber());
    }
    EXPECT_EQ(frequencies, (std::vector<double>{50, 100, 400, 800, 1600}));
    for (const engine::Chart& chart : log.Charts()) {
        EXPECT_EQ(chart.series.at(0).xValues, (engine::SheetArea{"Sheet2", 2, 1, 6, 1}));
    }
    EXPECT_EQ(log.Charts().at(1).series.at(0).values, (engine::SheetArea{"Sheet2", 2, 5, 6, 5}));
}

TEST_F(UpdateOnDisk, ResetAndSaveTogetherLeaveOnlyTheNewPoint) {
    testing::Update(Layout(), MakeMeasurement(1000, 2));
    testing::Update(Layout(), MakeMeasurement(1000, 3));
    const UpdateResults results = testing::Update(Layout(), MakeMeasurement(1000, 7), true, true);
    ASSERT_EQ(results.logRows.size(), 1u);
    EXPECT_EQ(results.logRows[0][0], Value::Number(350.0f));
    EXPECT_TRUE(Saved()->SheetAt(1).CachedValue({3, 1}).IsEmpty());
}

TEST_F(UpdateOnDisk, ResetAloneEmptiesTheLogAndNoSaveLeavesIt) {
    testing::Update(Layout(), MakeMeasurement(1000, 2));
    EXPECT_EQ(testing::Update(Layout(), MakeMeasurement(1000, 3), false, false).logRows.size(), 1u);
    EXPECT_TRUE(testing::Update(Layout(), MakeMeasurement(1000, 3), true, false).logRows.empty());
}

TEST_F(UpdateOnDisk, HanningIsReadTwiceWhenItIsUsed) {
    const Measurement m = MakeMeasurement(1000, 5);
    ScriptedPanel panel;
    // Ticked when the sheet is written, unticked when the transforms run.
    panel.hanningReads = [&] { return CheckBoxValue(panel.hanningReadCount == 1 ? 1 : 0); };
    testing::Update(Layout(), m, false, true, &panel);
    EXPECT_EQ(panel.hanningReadCount, 2);
    auto saved = Saved();
    const engine::Sheet& sheet = saved->SheetAt(0);
    EXPECT_TRUE(sheet.HasFormula({2, 11}));
    // The DC bin is the sum of the plain stimulus column, not of the windowed one.
    double plain = 0;
    double windowed = 0;
    for (int row = 2; row <= 1025; ++row) {
        plain += sheet.CachedValue({row, 3}).AsNumber();
        windowed += sheet.CachedValue({row, 12}).AsNumber();
    }
    const Value& dc = sheet.CachedValue({2, 5});
    const double bin = dc.IsText() ? engine::ParseComplex(dc.AsText())->real() : dc.AsNumber();
    EXPECT_NEAR(bin, plain, 1e-9);
    EXPECT_GT(std::abs(plain - windowed), 1e-3);
}

TEST_F(UpdateOnDisk, SixteenThousandSamplesIsTheLargestUpdate) {
    const UpdateResults results = testing::Update(Layout(), MakeMeasurement(16384, 16, 48000));
    EXPECT_NEAR(results.gain.AsNumber(), 0.5, 1e-6);
    auto saved = Saved();
    EXPECT_EQ(saved->SheetAt(0).CachedValue({18, 14}), Value::Number(16384));
    EXPECT_TRUE(saved->SheetAt(0).CachedValue({16385, 6}).IsText());
}

TEST(UpdateRefused, MoreThan16384SamplesTouchNothing) {
    testing::TempFolder folder;
    xlsx::WriteLayoutWorkbook(folder / "layout.xlsx");
    const std::vector<uint8_t> before = testing::ReadBytes(folder / "layout.xlsx");
    for (const int16_t n : {int16_t{16385}, int16_t{32766}}) {
        std::vector<float> samples(static_cast<size_t>(n), 0.5f);
        ScriptedPanel panel;
        panel.excelLink = (folder / "layout.xlsx").string();
        common::ScriptedDialogs dialogs;
        auto files = std::make_shared<testing::LayoutFiles>();
        const SpreadsheetHost host(dialogs, files);
        const auto results =
            UpdateAnalysisWorkbook(samples, samples, {}, panel, n, 50000, true, true, host);
        EXPECT_FALSE(results.has_value());
        EXPECT_TRUE(panel.statuses.empty());
        EXPECT_TRUE(files->opened.empty());
        ASSERT_EQ(dialogs.Calls().size(), 1u);
        EXPECT_EQ(dialogs.Calls()[0].text,
                  "The analysis handles at most 16384 samples; this "
                  "measurement has " +
                      std::to_string(n) + ".");
        EXPECT_EQ(dialogs.Calls()[0].title, common::kApplicationTitle);
        EXPECT_EQ(dialogs.Calls()[0].buttons, common::DialogButtons::Ok);
    }
    EXPECT_EQ(testing::ReadBytes(folder / "layout.xlsx"), before);
}

struct CloseCase {
    const char* name;
    CheckBoxValue visible;
    CheckBoxValue autosave;
    std::optional<common::DialogAnswer> answer;  // the question asked, and its answer
    size_t saves;
};

TEST(UpdateClose, ChangesAreSavedAsTheBoxesAndTheUserSay) {
    const CloseCase cases[] = {
        {"autosave", 0, 1, std::nullopt, 1},
        {"autosave, visible: nothing left to ask", 1, 1, std::nullopt, 1},
        {"no autosave, not visible: discarded", 0, 0, std::nullopt, 0},
        {"no autosave, visible, Yes", 1, 0, common::DialogAnswer::Yes, 1},
        {"no autosave, visible, No", 1, 0, common::DialogAnswer::No, 0},
        {"greyed counts as set", 2, 2, std::nullopt, 1},
    };
    const Measurement m = MakeMeasurement(256, 4);
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPanel panel;
        panel.makeExcelVisible = c.visible;
        panel.saveAfterUpdate = c.autosave;
        common::ScriptedDialogs dialogs;
        if (c.answer == common::DialogAnswer::Yes) {
            dialogs.AnswerYes();
        } else if (c.answer == common::DialogAnswer::No) {
            dialogs.AnswerNo();
        }
        auto files = std::make_shared<testing::LayoutFiles>();
        ASSERT_TRUE(UpdateAnalysisWorkbook(m.response, m.stimulus, m.parameters, panel, m.N(),
                                           m.samplingFrequency, false, true,
                                           SpreadsheetHost(dialogs, files)));
        EXPECT_EQ(files->saved.size(), c.saves);
        if (c.saves > 0) {
            EXPECT_EQ(files->saved[0], "layout.xlsx");
        }
        ASSERT_EQ(dialogs.Calls().size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(dialogs.Calls()[0].text,
                      "Do you want to save the changes you made to layout.xlsx?");
            EXPECT_EQ(dialogs.Calls()[0].buttons, common::DialogButtons::YesNo);
        }
        EXPECT_EQ(panel.statuses.back(), "Stopped.");
    }
}

// Layout workbooks that lack what the update needs.
enum class Damage { None, NoSheet2, OneChartOnSheet1, OneChartOnSheet2 };

void WriteDamagedLayout(const std::filesystem::path& path, Damage damage) {
    xlsx::WriteOptions options;
    auto workbook = xlsx::MakeLayoutWorkbook(options);
    switch (damage) {
        case Damage::None:
            break;
        case Damage::NoSheet2:
            workbook->RenameSheet(workbook->SheetAt(1), "Log");
            break;
        case Damage::OneChartOnSheet1:
            workbook->SheetAt(0).Charts().pop_back();
            options.decorations.erase({0, 1});
            break;
        case Damage::OneChartOnSheet2:
            workbook->SheetAt(1).Charts().pop_back();
            options.decorations.erase({1, 1});
            break;
    }
    xlsx::WriteWorkbook(*workbook, path, options);
}

struct FailureCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> prepare;
    const char* saveFailure;
    const char* step;
    const char* reasonPart;
    const char* lastStatus;
};

TEST(UpdateFailure, AFailingStepIsNamedAndLeavesTheFileAsItWas) {
    const FailureCase cases[] = {
        {"no Sheet2", [](const auto& p) { WriteDamagedLayout(p, Damage::NoSheet2); }, "",
         "finding the sheets and charts", "has no sheet named \"Sheet2\"", "Opening Excel. . ."},
        {"one chart on Sheet1",
         [](const auto& p) { WriteDamagedLayout(p, Damage::OneChartOnSheet1); }, "",
         "finding the sheets and charts", "has no chart 2 (it has 1)", "Opening Excel. . ."},
        {"one chart on Sheet2",
         [](const auto& p) { WriteDamagedLayout(p, Damage::OneChartOnSheet2); }, "",
         "logging the frequency response", "has no chart 2 (it has 1)", "Recalculating. . ."},
        {"not a workbook",
         [](const auto& p) {
             xlsx::testing::WriteBytes(p, std::vector<uint8_t>{'1', ',', '2', '\n'});
         },
         "", "opening the workbook", "not", "Opening Excel. . ."},
        {"the save fails", [](const auto& p) { WriteDamagedLayout(p, Damage::None); },
         "No space left on device", "saving the workbook", "No space left on device",
         "Recalculating. . ."},
    };
    const Measurement m = MakeMeasurement(512, 8);
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder folder;
        const std::filesystem::path path = folder / "layout.xlsx";
        c.prepare(path);
        const std::vector<uint8_t> before = testing::ReadBytes(path);
        auto files = std::make_shared<testing::FailingSaveFiles>();
        files->saveFailure = c.saveFailure;
        common::ScriptedDialogs dialogs;
        ScriptedPanel panel;
        panel.excelLink = path.string();
        panel.makeExcelVisible = 1;
        try {
            UpdateAnalysisWorkbook(m.response, m.stimulus, m.parameters, panel, m.N(),
                                   m.samplingFrequency, false, true,
                                   SpreadsheetHost(dialogs, files));
            ADD_FAILURE() << "no error";
        } catch (const AnalysisError& e) {
            EXPECT_EQ(e.Step(), c.step);
            EXPECT_EQ(e.File(), path.string());
            EXPECT_NE(e.Reason().find(c.reasonPart), std::string::npos) << e.Reason();
            EXPECT_EQ(std::string(e.what()).rfind(path.string() + ": " + c.step + " failed: ", 0),
                      0u)
                << e.what();
            // The file's name once, not repeated by every layer.
            EXPECT_EQ(e.Reason().find(path.string()), std::string::npos) << e.Reason();
        }
        EXPECT_EQ(panel.statuses.back(), c.lastStatus);
        EXPECT_TRUE(dialogs.Calls().empty()) << "the failed update asked to save";
        EXPECT_EQ(testing::ReadBytes(path), before);
        EXPECT_EQ(folder.FileNames(), std::vector<std::string>{"layout.xlsx"});
    }
}

TEST(UpdateFailure, AMissingLayoutIsAnOpeningError) {
    testing::TempFolder folder;
    const Measurement m = MakeMeasurement(100, 1);
    ScriptedPanel panel;
    panel.excelLink = (folder / "missing.xlsx").string();
    common::ScriptedDialogs dialogs;
    EXPECT_THROW(
        {
            try {
                UpdateAnalysisWorkbook(m.response, m.stimulus, m.parameters, panel, m.N(),
                                       m.samplingFrequency, false, true, SpreadsheetHost(dialogs));
            } catch (const AnalysisError& e) {
                EXPECT_EQ(e.Step(), "opening the workbook");
                throw;
            }
        },
        AnalysisError);
    EXPECT_TRUE(folder.FileNames().empty());
}

// The update's second calculation computes only what the transforms wrote and what reads
// it: the workbook it saves holds, cell by cell, what a calculation of every formula gives.
TEST(UpdateCalculation, TheSavedWorkbookHoldsWhatAFullCalculationGives) {
    struct Cell {
        std::string where;
        Value value;
        std::string kept;
    };
    // The cells at the save, and again after a calculation of every formula.
    class ComparingFiles : public testing::LayoutFiles {
    public:
        std::vector<Cell> atSave;
        std::vector<Cell> recalculated;
        void Save(engine::Workbook& workbook, const std::string& path) override {
            testing::LayoutFiles::Save(workbook, path);
            atSave = Cells(workbook);
            workbook.Calculate();
            recalculated = Cells(workbook);
        }
        static std::vector<Cell> Cells(const engine::Workbook& workbook) {
            std::vector<Cell> cells;
            for (size_t i = 0; i < workbook.SheetCount(); ++i) {
                const engine::Sheet& sheet = workbook.SheetAt(i);
                sheet.ForEachCell([&](const engine::CellView& cell) {
                    cells.push_back({sheet.Name() + "!" + engine::FormatCellAddress(cell.Address()),
                                     cell.CachedValue(), std::string(cell.KeptReason())});
                });
            }
            return cells;
        }
    };
    for (const CheckBoxValue hanning : {CheckBoxValue{1}, CheckBoxValue{0}}) {
        SCOPED_TRACE(hanning != 0 ? "windowed" : "not windowed");
        const Measurement m = MakeMeasurement(1000, 5, 50000, 0.5, 10);
        ScriptedPanel panel;
        panel.hanning = hanning;
        common::ScriptedDialogs dialogs;
        auto files = std::make_shared<ComparingFiles>();
        ASSERT_TRUE(UpdateAnalysisWorkbook(m.response, m.stimulus, m.parameters, panel, m.N(),
                                           m.samplingFrequency, false, true,
                                           SpreadsheetHost(dialogs, files))
                        .has_value());
        ASSERT_EQ(files->saved.size(), 1u);
        ASSERT_EQ(files->atSave.size(), files->recalculated.size());
        // E2:F1025 hold the transforms, G2:J1025 read them.
        EXPECT_GT(files->atSave.size(), 8u * 1024u);
        for (size_t i = 0; i < files->atSave.size(); ++i) {
            const Cell& saved = files->atSave[i];
            const Cell& full = files->recalculated[i];
            ASSERT_EQ(saved.where, full.where);
            const bool same = saved.value.IsNumber() && full.value.IsNumber()
                                  ? std::bit_cast<uint64_t>(saved.value.AsNumber()) ==
                                        std::bit_cast<uint64_t>(full.value.AsNumber())
                                  : saved.value == full.value;
            EXPECT_TRUE(same) << saved.where << ": " << engine::DescribeValue(saved.value)
                              << " instead of " << engine::DescribeValue(full.value);
            EXPECT_EQ(saved.kept, full.kept) << saved.where;
        }
    }
}

// The frequency-domain chart (the second) plots each transform's level over column B: its
// highest point below half the sampling frequency (the upper half mirrors it) sits on
// the stimulus frequency, on the bin nearest to it (bin k at k * fs / L, so within half
// a bin of fs / L; on it exactly when the stimulus has whole cycles in L samples).
TEST_F(UpdateOnDisk, TheFrequencyChartPeaksOnTheStimulusFrequency) {
    struct Case {
        const char* name;
        int16_t n;
        float cycles;
        double rate;
        bool onABin;
    };
    const Case cases[] = {
        {"a power of two, 16 cycles", 16384, 16, 48000, true},
        {"zero padded to 1024, 5 cycles", 1000, 5, 50000, false},
        {"zero padded to 4096, 37 cycles", 3000, 37, 50000, false},
        {"zero padded to 2048, 8 cycles", 1025, 8, 44100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Measurement m = MakeMeasurement(c.n, c.cycles, c.rate, 0.5, 3);
        testing::Update(Layout(), m);
        auto saved = Saved();
        const engine::Sheet& sheet = saved->SheetAt(0);
        int32_t L = 1;  // the smallest power of two not below n
        while (L < c.n) {
            L *= 2;
        }
        ASSERT_EQ(sheet.CachedValue({18, 14}), Value::Number(L));
        const double bin = c.rate / L;
        const double stimulus = m.parameters.ActualFrequency;
        const engine::Chart& chart = sheet.Charts().at(1);
        for (const engine::ChartSeries& series : chart.series) {
            SCOPED_TRACE(series.name);
            ASSERT_TRUE(series.xValues && series.values);
            double peakFrequency = -1;
            double peakLevel = -1e300;
            for (int32_t row = series.values->firstRow; row <= series.values->lastRow; ++row) {
                const Value x = sheet.CachedValue({row, series.xValues->firstColumn});
                const Value y = sheet.CachedValue({row, series.values->firstColumn});
                ASSERT_TRUE(x.IsNumber() && y.IsNumber()) << "row " << row;
                if (x.AsNumber() < c.rate / 2 && y.AsNumber() > peakLevel) {
                    peakLevel = y.AsNumber();
                    peakFrequency = x.AsNumber();
                }
            }
            EXPECT_EQ(sheet.CachedValue({series.xValues->firstRow, series.xValues->firstColumn}),
                      Value::Number(0));
            EXPECT_LE(std::abs(peakFrequency - stimulus), bin / 2)
                << "peak at " << peakFrequency << " Hz, the stimulus at " << stimulus
                << " Hz, bins " << bin << " Hz apart";
            if (c.onABin) {
                EXPECT_DOUBLE_EQ(peakFrequency, stimulus);
            }
        }
    }
}

// Every part of the workbook that two updates of the default layout save (16384 samples,
// then 1000 of another measurement, over what the first left), by its size and CRC-32:
// a change to how the update reads, computes or writes that moves a byte of what it
// saves shows here. A change that is meant to move them updates the table.
TEST_F(UpdateOnDisk, TwoUpdatesSaveTheSamePartsAsBefore) {
    struct Part {
        std::string name;
        uint64_t size;
        uint32_t crc;
        bool operator==(const Part&) const = default;
    };
    testing::Update(Layout(), MakeMeasurement(16384, 16, 48000, 0.5, 20));
    testing::Update(Layout(), MakeMeasurement(1000, 5, 50000, 0.25, 7));
    auto bytes = std::make_shared<const std::vector<uint8_t>>(testing::ReadBytes(Layout()));
    const xlsx::ZipReader archive(bytes, Layout().string(), 100);
    std::vector<Part> parts;
    for (const xlsx::ZipEntry& entry : archive.Entries()) {
        parts.push_back({entry.name, entry.size, entry.crc});
    }
    const std::vector<Part> expected = {
        {"[Content_Types].xml", 1688, 0xcb0b9241},
        {"_rels/.rels", 296, 0x82c75906},
        {"xl/workbook.xml", 391, 0xe9863dc5},
        {"xl/styles.xml", 1361, 0x4adf1573},
        {"xl/_rels/workbook.xml.rels", 706, 0x34a91128},
        {"xl/worksheets/sheet1.xml", 712476, 0x10bebc44},
        {"xl/drawings/drawing1.xml", 1802, 0x3fb643a4},
        {"xl/worksheets/_rels/sheet1.xml.rels", 298, 0x1e604139},
        {"xl/charts/chart1.xml", 182147, 0xd468317c},
        {"xl/drawings/_rels/drawing1.xml.rels", 428, 0x1664b32b},
        {"xl/charts/chart2.xml", 196192, 0x99a010aa},
        {"xl/worksheets/sheet2.xml", 2096, 0x322c8469},
        {"xl/drawings/drawing2.xml", 1800, 0xc89006a3},
        {"xl/worksheets/_rels/sheet2.xml.rels", 298, 0x467ee811},
        {"xl/charts/chart3.xml", 2718, 0xbe780a4c},
        {"xl/drawings/_rels/drawing2.xml.rels", 428, 0xbb8090fa},
        {"xl/charts/chart4.xml", 2742, 0x104ead10},
        {"xl/sharedStrings.xml", 119911, 0xbe63b3a4},
    };
    EXPECT_EQ(parts.size(), expected.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_TRUE(i < expected.size() && parts[i] == expected[i])
            << "saved {\"" << parts[i].name << "\", " << parts[i].size << ", 0x" << std::hex
            << parts[i].crc << "}";
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet
