#pragma once
// The analysis sheet for the benchmarks, written by the analysis itself
// (WriteAnalysisSheet) through a spreadsheet application that holds the workbook: n
// samples of a 5-cycle stimulus and a halved, delayed response in A, C and D, zeros up to
// the transform length L, the row-2 formulas, the clear below row L+1, the fill-downs,
// the N cells and the windowed columns. Calculation is manual afterwards and nothing is
// calculated yet.
//
// The workbook belongs to the session's application: use Book() and Sheet() while the
// session lives.

#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/host/HostConstants.h"

namespace stimresp::bench {

// The analysis sheet for n samples and transform length `length` (n <= length <= 16384),
// written by WriteAnalysisSheet on a sheet of an open workbook of app.
inline void WriteBenchAnalysisSheet(spreadsheet::host::Application& app,
                                    spreadsheet::host::Worksheet& sheet, int n, int length) {
    using namespace spreadsheet;
    wave::StimulusParameters parameters;
    parameters.Cycles = 5;
    parameters.ActualFrequency = 50;
    std::vector<float> stimulus(static_cast<size_t>(n));
    std::vector<float> response(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        const double angle = 2 * std::numbers::pi * 5 * j / n;
        stimulus[static_cast<size_t>(j)] = static_cast<float>(std::sin(angle));
        response[static_cast<size_t>(j)] = static_cast<float>(0.5 * std::sin(angle - 0.3));
    }
    app.SetCalculation(host::kCalculationManual);
    WriteAnalysisSheet(sheet, response, stimulus, parameters, static_cast<int16_t>(length),
                       static_cast<int16_t>(n), 16384.0, true);
}

class AnalysisSheetSession {
public:
    // A workbook with a sheet "Sheet1" (and whatever else it holds), opened by a new
    // application.
    explicit AnalysisSheetSession(std::unique_ptr<spreadsheet::engine::Workbook> workbook)
        : m_files(std::make_shared<HandOver>(std::move(workbook))),
          m_app(m_files),
          m_workbook(m_app.Workbooks().Open("analysis")),
          m_sheet(m_workbook.Worksheets("Sheet1")) {
        m_sheet.Activate();
    }
    // A workbook of one sheet "Sheet1".
    AnalysisSheetSession() : AnalysisSheetSession(OneSheet()) {}

    spreadsheet::engine::Workbook& Book() { return m_workbook.Engine(); }
    spreadsheet::engine::Sheet& Sheet() { return m_sheet.Engine(); }
    spreadsheet::host::Application& App() { return m_app; }
    spreadsheet::host::Worksheet& HostSheet() { return m_sheet; }

    // The sheet for n samples and transform length `length` (n <= length <= 16384).
    void Write(int n, int length) { WriteBenchAnalysisSheet(m_app, m_sheet, n, length); }

    // The Fourier step: both transforms into E and F.
    void Transform(int length) {
        spreadsheet::LoadAnalysisAddIns(m_app);
        spreadsheet::RunFourierTransforms(m_app, m_sheet, static_cast<int16_t>(length), true);
    }

private:
    // Hands the one workbook it holds to the first Open.
    class HandOver : public spreadsheet::host::WorkbookFiles {
    public:
        explicit HandOver(std::unique_ptr<spreadsheet::engine::Workbook> workbook)
            : m_workbook(std::move(workbook)) {}
        std::unique_ptr<spreadsheet::engine::Workbook> Open(const std::string&) override {
            if (!m_workbook) {
                throw std::runtime_error("the workbook was handed over already");
            }
            return std::move(m_workbook);
        }
        void Save(spreadsheet::engine::Workbook&, const std::string&) override {
            throw std::runtime_error("the benchmark session does not save");
        }

    private:
        std::unique_ptr<spreadsheet::engine::Workbook> m_workbook;
    };

    static std::unique_ptr<spreadsheet::engine::Workbook> OneSheet() {
        auto workbook = std::make_unique<spreadsheet::engine::Workbook>();
        workbook->AddSheet("Sheet1");
        return workbook;
    }

    std::shared_ptr<HandOver> m_files;
    spreadsheet::host::Application m_app;
    spreadsheet::host::Workbook m_workbook;
    spreadsheet::host::Worksheet m_sheet;
};

}  // namespace stimresp::bench
