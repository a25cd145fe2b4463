#pragma once
// Fixtures for the analysis tests: a scripted front panel, measurement signals, the
// default layout workbook in memory or on disk, and workbook files that fail on demand.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Dialogs.h"
#include "spreadsheet/AnalysisPanel.h"
#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/engine/Value.h"
#include "spreadsheet/host/WorkbookFiles.h"
#include "spreadsheet/host/XlsxWorkbookFiles.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"
#include "spreadsheet/xlsx/XlsxTestSupport.h"
#include "wave/WaveAnalysis.h"

namespace stimresp::spreadsheet::testing {

using xlsx::testing::ReadBytes;
using xlsx::testing::TempFolder;

inline void PrintTo(const engine::Value& value, std::ostream* os) {
    *os << engine::DescribeValue(value);
}

// The front panel with fixed check boxes, or a function per box that is asked on each
// read; the status texts in the order they were written.
class ScriptedPanel : public AnalysisPanel {
public:
    std::string excelLink = "layout.xlsx";
    CheckBoxValue makeExcelVisible = 0;
    CheckBoxValue hanning = 1;
    CheckBoxValue saveAfterUpdate = 1;
    // When set, asked instead of `hanning` (to change the box between two reads).
    std::function<CheckBoxValue()> hanningReads;
    std::vector<std::string> statuses;
    mutable int hanningReadCount = 0;

    void SetStatusCaption(std::string_view caption) override { statuses.emplace_back(caption); }
    std::string ExcelLinkText() const override { return excelLink; }
    CheckBoxValue MakeExcelVisibleValue() const override { return makeExcelVisible; }
    CheckBoxValue HanningValue() const override {
        ++hanningReadCount;
        return hanningReads ? hanningReads() : hanning;
    }
    CheckBoxValue SaveAfterUpdateValue() const override { return saveAfterUpdate; }
};

// A measurement: the stimulus of the front panel's synthesis and a response that is the
// stimulus scaled by gain and delayed by delay samples (circularly), plus an offset.
struct Measurement {
    wave::StimulusParameters parameters;
    double samplingFrequency = 50000;
    std::vector<float> stimulus;  // OutputData
    std::vector<float> response;  // InputData

    int16_t N() const { return static_cast<int16_t>(stimulus.size()); }
};

inline Measurement MakeMeasurement(int16_t n, float cycles, double samplingFrequency = 50000,
                                   double gain = 0.5, int delay = 10, float offset = 0) {
    Measurement m;
    m.parameters.Amplitude = 1;
    m.parameters.Cycles = cycles;
    m.parameters.Offset = offset;
    m.parameters.ActualFrequency =
        static_cast<float>(samplingFrequency / (static_cast<double>(n) / cycles));
    m.samplingFrequency = samplingFrequency;
    m.stimulus.resize(static_cast<size_t>(n));
    wave::GenerateStimulus(m.parameters, m.stimulus, n);
    m.response.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int from = ((i - delay) % n + n) % n;
        m.response[static_cast<size_t>(i)] =
            static_cast<float>(gain * m.stimulus[static_cast<size_t>(from)]);
    }
    return m;
}

// Opens the default layout workbook (built in memory) under every path; saves are
// counted and otherwise dropped.
class LayoutFiles : public host::WorkbookFiles {
public:
    std::vector<std::string> opened;
    std::vector<std::string> saved;

    std::unique_ptr<engine::Workbook> Open(const std::string& path) override {
        opened.push_back(path);
        xlsx::WriteOptions options;
        return xlsx::MakeLayoutWorkbook(options);
    }
    void Save(engine::Workbook& workbook, const std::string& path) override {
        workbook.CalculateOutOfDate();
        saved.push_back(path);
    }
};

// .xlsx files on disk whose saves fail with `saveFailure` when it is set, before
// anything is written.
class FailingSaveFiles : public host::XlsxWorkbookFiles {
public:
    std::string saveFailure;
    void Save(engine::Workbook& workbook, const std::string& path) override {
        if (!saveFailure.empty()) {
            throw std::runtime_error(saveFailure);
        }
        host::XlsxWorkbookFiles::Save(workbook, path);
    }
};

// An update of the layout file `path` with the panel's defaults (Hanning, autosave, not
// visible) unless the panel says otherwise.
inline UpdateResults Update(const std::filesystem::path& path, const Measurement& m,
                            bool reset = false, bool save = true, ScriptedPanel* panel = nullptr,
                            common::Dialogs* dialogs = nullptr) {
    ScriptedPanel own;
    ScriptedPanel& p = panel != nullptr ? *panel : own;
    p.excelLink = path.string();
    common::ScriptedDialogs ownDialogs;
    SpreadsheetHost host(dialogs != nullptr ? *dialogs : ownDialogs);
    auto results = UpdateAnalysisWorkbook(m.response, m.stimulus, m.parameters, p, m.N(),
                                          m.samplingFrequency, reset, save, host);
    EXPECT_TRUE(results.has_value());
    return results ? std::move(*results) : UpdateResults{};
}

}  // namespace stimresp::spreadsheet::testing
