#include "app/measure/SweepRun.h"

#include <exception>
#include <sstream>

#include "common/SafeSave.h"
#include "frontpanel/ParameterRules.h"
#include "wave/ResponseAnalysis.h"
#include "wave/WaveAnalysis.h"

namespace stimresp::app::measure {
namespace {

using frontpanel::ParameterBox;

}  // namespace

std::chrono::milliseconds RunLimit(const PlannedPoint& point) {
    return std::chrono::milliseconds(10'000) +
           std::chrono::milliseconds(static_cast<int64_t>(2000.0 * point.acquisitionSeconds));
}

SweepRun::SweepRun(SweepSetup setup, SweepObserver observer)
    : m_setup(std::move(setup)), m_observer(std::move(observer)) {}

SweepRun::~SweepRun() = default;

void SweepRun::Prepare() {
    SessionReports reports;
    reports.note = m_observer.note;
    m_session = std::make_unique<PanelSession>(m_setup.session, std::move(reports));
    m_session->Open();
    if (m_setup.amplitudeText) {
        m_session->Enter(ParameterBox::Amplitude, *m_setup.amplitudeText, "--amplitude");
    }
    if (m_setup.layout) {
        const bool hanning = m_session->Panel().Value(frontpanel::Control::chkHanning) != 0;
        m_workbook = std::make_unique<SweepWorkbook>(*m_setup.layout, m_session->Dialogs(), hanning,
                                                     m_setup.resetLog);
    }
}

void SweepRun::EnterPoint(const PlannedPoint& point) {
    // The samples first when they grow, the cycles first otherwise: then neither box sees a
    // mix of the old and the new setting nearer half the rate than both are, and the
    // aliasing warning is given only where the point itself deserves it.
    const bool samplesFirst = point.numberOfSamples >= m_session->State().NumberOfSamples();
    const std::string samples = std::to_string(point.numberOfSamples);
    const std::string cycles = frontpanel::ParameterBoxText(point.cycles);
    if (samplesFirst) {
        m_session->Enter(ParameterBox::NumberOfSamples, samples, "--samples");
        m_session->Enter(ParameterBox::Cycles, cycles, "--cycles");
    } else {
        m_session->Enter(ParameterBox::Cycles, cycles, "--cycles");
        m_session->Enter(ParameterBox::NumberOfSamples, samples, "--samples");
    }
    m_session->Enter(ParameterBox::SamplingFrequency, RateBoxText(point), "--rate");
    const float actual = m_session->State().StimulusParameters.ActualFrequency;
    if (actual != point.actualFrequency) {
        throw MeasurementError("the panel plays " + std::to_string(actual) +
                               " Hz where the plan has " + std::to_string(point.actualFrequency) +
                               " Hz");
    }
    m_session->SetContinuous(point.buffers > frontpanel::kBufferCount);
}

SweepRow SweepRun::MeasurePoint(const PlannedPoint& point) {
    EnterPoint(point);
    const RunRecord run = m_session->Run(point.buffers, RunLimit(point));
    const wave::ResponseResult result =
        wave::AnalyseResponse(point.AnalysisSetup(), run.stimulus, run.response);
    const frontpanel::MeasurementState& state = m_session->State();
    std::optional<double> crest;
    bool sweepValuesLogged = false;
    if (m_workbook) {
        // The DFT's lag in the log's sign: -phase, within -180 (exclusive) to 180.
        const double lag = result.phaseDegrees == -180.0 ? 180.0 : -result.phaseDegrees;
        const LoggedPoint logged =
            m_workbook->Log(run.LastBuffer(), run.stimulus, state.StimulusParameters,
                            state.NumberOfSamples(), state.SamplingFrequency, {result.gain, lag});
        crest = logged.crestPhaseDegrees;
        sweepValuesLogged = logged.sweepValuesLogged;
    } else {
        crest = wave::AnalysePhase(run.LastBuffer(), run.stimulus, state.StimulusParameters,
                                   state.NumberOfSamples())
                    .phaseDegrees;
    }
    SweepRow row = MakeSweepRow(point, result, crest);
    row.sweepValuesLogged = sweepValuesLogged;
    return row;
}

void SweepRun::SaveCsv(const std::vector<SweepRow>& rows) const {
    std::ostringstream text;
    WriteSweepCsv(text, rows);
    const std::string bytes = text.str();
    common::SaveFileSafely(*m_setup.csv,
                           std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

SweepOutcome SweepRun::Run() {
    SweepOutcome outcome;
    outcome.workbookCreated = m_workbook && m_workbook->Created();
    const size_t count = m_setup.plan.size();
    for (size_t i = 0; i < count; ++i) {
        const PlannedPoint& point = m_setup.plan[i];
        if (m_observer.starting) {
            m_observer.starting(i, count, point);
        }
        try {
            outcome.rows.push_back(MeasurePoint(point));
            if (m_setup.csv) {
                SaveCsv(outcome.rows);
                outcome.csvWritten = true;
            }
        } catch (const std::exception& e) {
            outcome.failure = SweepFailure{i, point.actualFrequency, e.what()};
            // The workbook is released unsaved; the points before this one are in the CSV
            // (a point that failed on its way there is not).
            m_workbook.reset();
            if (outcome.rows.size() > i) {
                outcome.rows.pop_back();
            }
            return outcome;
        }
        if (m_observer.measured) {
            m_observer.measured(i, count, outcome.rows.back());
        }
    }
    if (m_workbook) {
        try {
            m_workbook->Save();
            outcome.workbookSaved = true;
        } catch (const std::exception& e) {
            outcome.failure = SweepFailure{count, 0.0, e.what()};
        }
        m_workbook.reset();
    }
    return outcome;
}

}  // namespace stimresp::app::measure
