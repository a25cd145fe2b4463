#include "app/measure/SweepWorkbook.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <system_error>

#include "spreadsheet/AnalysisError.h"
#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/host/HostConstants.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"

namespace stimresp::app::measure {
namespace {

namespace host = spreadsheet::host;

// Beside the log's columns A to E, left of its charts.
constexpr const char* kDeviceHeadingCell = "F1";
constexpr const char* kDeviceCell = "F2";

// A new empty file for the default layout, in the temporary folder.
std::filesystem::path MakeScratchFile() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        folder = "/tmp";
    }
    std::string name = (folder / "stimresp-layout-XXXXXX.xlsx").string();
    const int fd = ::mkstemps(name.data(), 5);
    if (fd < 0) {
        throw std::runtime_error("cannot create a temporary file in " + folder.string() + ": " +
                                 std::strerror(errno));
    }
    ::close(fd);
    return name;
}

std::optional<double> NumberOf(const spreadsheet::engine::Value& value) {
    if (value.IsNumber()) {
        return value.AsNumber();
    }
    return std::nullopt;
}

// a - b in degrees, within -180 to 180.
double PhaseDistance(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) {
        d -= 360.0;
    } else if (d <= -180.0) {
        d += 360.0;
    }
    return std::abs(d);
}

// Whether the workbook's gain and crest phase agree with the sweep's readouts.
bool Agrees(std::optional<double> gain, std::optional<double> phase, const SweepValues& sweep) {
    if (!gain || !phase || !(*gain > 0.0) || !std::isfinite(*phase) || !(sweep.gain > 0.0)) {
        return false;
    }
    // Within a turn of 0 as the lag is: a crest phase of 1809 degrees is 9 degrees on no
    // chart.
    return std::abs(20.0 * std::log10(*gain / sweep.gain)) <= kLoggedGainAgreementDb &&
           std::abs(*phase) <= 180.0 + kLoggedPhaseAgreementDegrees &&
           PhaseDistance(*phase, sweep.phaseLagDegrees) <= kLoggedPhaseAgreementDegrees;
}

}  // namespace

template <typename F>
decltype(auto) SweepWorkbook::Step(const char* step, F&& call) {
    try {
        return call();
    } catch (const spreadsheet::AnalysisError&) {
        Release();
        throw;
    } catch (const std::exception& e) {
        Release();
        throw spreadsheet::AnalysisError(step, m_layout.string(), e.what());
    }
}

SweepWorkbook::SweepWorkbook(const std::filesystem::path& layout, common::Dialogs& dialogs,
                             bool hanning, bool resetLog)
    : m_layout(layout), m_hanning(hanning), m_host(dialogs), m_app(m_host.StartApplication()) {
    std::error_code error;
    const bool exists = std::filesystem::exists(layout, error);
    std::string openPath = layout.string();
    if (!exists) {
        Step("writing the default layout", [&] {
            m_scratch = MakeScratchFile();
            spreadsheet::xlsx::WriteLayoutWorkbook(m_scratch);
        });
        openPath = m_scratch.string();
    }
    Step("opening the workbook", [&] { m_workbook = m_app.Workbooks().Open(openPath); });
    Step("finding the sheets and charts", [&] {
        m_analysis = m_workbook->Worksheets("Sheet1");
        m_response = m_workbook->Worksheets("Sheet2");
        m_timeChart = m_analysis->ChartObjects(1).Chart();
        m_frequencyChart = m_analysis->ChartObjects(2).Chart();
        // LogFrequencyResponse takes the log's two charts itself; they must be there too.
        m_response->ChartObjects(1).Chart();
        m_response->ChartObjects(2).Chart();
    });
    Step("reading the frequency-response log", [&] {
        for (int32_t row = 2;; ++row) {
            const spreadsheet::engine::Value value = m_response->Cells(row, 1).Value();
            if (value.IsEmpty() || (value.IsText() && value.AsText().empty())) {
                break;
            }
            if (value.IsNumber()) {
                const double f = value.AsNumber();
                m_existing.lowestHz = m_existing.points == 0 ? f : std::min(m_existing.lowestHz, f);
                m_existing.highestHz =
                    m_existing.points == 0 ? f : std::max(m_existing.highestHz, f);
            }
            ++m_existing.points;
        }
        const spreadsheet::engine::Value device = m_response->Range(kDeviceCell).Value();
        if (device.IsNumber() && device.AsNumber() == std::floor(device.AsNumber()) &&
            std::abs(device.AsNumber()) < 1e9) {
            m_existing.device = static_cast<int32_t>(device.AsNumber());
        }
    });
    if (resetLog) {
        Step("clearing the frequency-response log",
             [&] { spreadsheet::ClearFrequencyResponseLog(*m_response); });
    }
}

SweepWorkbook::~SweepWorkbook() {
    Release();
}

void SweepWorkbook::Release() noexcept {
    try {
        if (!m_app.HasQuit()) {
            m_app.Quit();
        }
    } catch (...) {
        // Quitting only discards; nothing on disk depends on it.
    }
    if (!m_scratch.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_scratch, ignored);
        m_scratch.clear();
    }
}

LoggedPoint SweepWorkbook::Log(std::span<const float> inputData, std::span<const float> outputData,
                               const wave::StimulusParameters& parameters, int16_t n,
                               double samplingFrequency, const SweepValues& sweep) {
    if (m_app.HasQuit()) {
        throw spreadsheet::AnalysisError("logging the point", m_layout.string(),
                                         "the workbook was released after an earlier failure");
    }
    if (n < 1 || n > spreadsheet::kMaxAnalysisSamples) {
        throw spreadsheet::AnalysisError("writing the analysis sheet", m_layout.string(),
                                         spreadsheet::TooManySamplesMessage(n));
    }
    const auto length = static_cast<int16_t>(spreadsheet::TransformLength(n));
    host::Worksheet& analysis = *m_analysis;
    Step("writing the analysis sheet", [&] {
        analysis.Activate();
        spreadsheet::LoadAnalysisAddIns(m_app);
        m_app.SetCalculation(host::kCalculationManual);
        spreadsheet::WriteAnalysisSheet(analysis, inputData, outputData, parameters, length, n,
                                        samplingFrequency, m_hanning);
    });
    Step("calculating", [&] { m_app.Calculate(); });
    Step("running the Fourier transforms",
         [&] { spreadsheet::RunFourierTransforms(m_app, analysis, length, m_hanning); });
    Step("recalculating", [&] {
        m_app.Calculate();
        m_app.SetCalculation(host::kCalculationAutomatic);
    });
    Step("setting the chart axes", [&] {
        spreadsheet::ConfigureChartAxes(*m_timeChart, analysis, n, spreadsheet::kTimeDomainChart);
        spreadsheet::ConfigureChartAxes(*m_frequencyChart, analysis, n,
                                        spreadsheet::kFrequencyDomainChart);
        spreadsheet::UnloadAnalysisAddIns(m_app);
    });
    LoggedPoint logged = Step("reading the results", [&] {
        return LoggedPoint{NumberOf(analysis.Range("N10").Value()),
                           NumberOf(analysis.Range("N6").Value())};
    });
    logged.sweepValuesLogged = !Agrees(logged.gain, logged.crestPhaseDegrees, sweep);
    Step("logging the frequency response", [&] {
        if (!logged.sweepValuesLogged) {
            spreadsheet::LogFrequencyResponse(m_app, *m_workbook, analysis, *m_response,
                                              parameters);
            return;
        }
        if (!m_scratchBook) {
            m_scratchBook = m_app.Workbooks().Add();
        }
        host::Worksheet values = m_scratchBook->Worksheets("Sheet1");
        values.Range("N6").SetValue(sweep.gain);
        values.Range("N10").SetValue(sweep.phaseLagDegrees);
        m_scratchBook->SetSaved(true);
        spreadsheet::LogFrequencyResponse(m_app, *m_workbook, values, *m_response, parameters);
    });
    Step("selecting the analysis sheet", [&] {
        analysis.Activate();
        analysis.Range("A1").Select();
    });
    return logged;
}

void SweepWorkbook::MarkDevice(int32_t device) {
    Step("recording the device beside the log", [&] {
        m_response->Range(kDeviceHeadingCell).SetValue("Device");
        m_response->Range(kDeviceCell).SetValue(device);
    });
}

void SweepWorkbook::Save() {
    Step("saving the workbook", [&] {
        if (m_scratchBook) {
            m_scratchBook->SetSaved(true);
            m_scratchBook->Close();
            m_scratchBook.reset();
        }
        if (m_scratch.empty()) {
            m_workbook->Save();
        } else {
            m_workbook->SaveAs(m_layout.string());
        }
        m_workbook->Close();
        m_app.Quit();
    });
    Release();
}

}  // namespace stimresp::app::measure
