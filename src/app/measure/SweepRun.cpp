#include "app/measure/SweepRun.h"

#include <exception>
#include <sstream>

#include "app/measure/SweepRefinement.h"
#include "frontpanel/ParameterRules.h"
#include "wave/Distortion.h"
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
        const bool hanning = m_session->Controls().Value(frontpanel::Control::chkHanning) != 0;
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

std::optional<SweepRow> SweepRun::MeasurePoint(const PlannedPoint& point) {
    EnterPoint(point);
    const RunRecord run = m_session->Run(point.buffers, RunLimit(point));
    if (run.interrupted) {
        return std::nullopt;  // stopped before its buffers were read: not a point
    }
    const wave::ResponseResult result =
        wave::AnalyseResponse(point.AnalysisSetup(), run.stimulus, run.response);
    const frontpanel::MeasurementState& state = m_session->State();
    std::optional<double> crest;
    bool sweepValuesLogged = false;
    if (m_workbook) {
        // The DFT's lag in the log's sign: -phase, within -180 (exclusive) to 180.
        const double lag = WrappedDegrees(-result.phaseDegrees);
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
    if (m_setup.distortion) {
        row.distortion = wave::AnalyseDistortion(point.AnalysisSetup(), run.stimulus, run.response,
                                                 m_setup.distortionBandwidthHz)
                             .response;
    }
    return row;
}

void SweepRun::SaveCsv(const std::vector<SweepRow>& rows) const {
    std::ostringstream text;
    WriteSweepCsv(text, rows);
    const std::string bytes = text.str();
    std::ostringstream none;
    common::WriteOutput(*m_setup.csv,
                        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                        m_setup.standardOutput != nullptr ? *m_setup.standardOutput : none);
}

void SweepRun::WriteStreamCsv(SweepOutcome& outcome) const {
    if (!m_setup.csv || m_setup.csv->Rewritable()) {
        return;
    }
    try {
        SaveCsv(outcome.rows);
        outcome.csvWritten = true;
    } catch (const std::exception& e) {
        if (!outcome.failure) {
            outcome.failure = SweepFailure{m_setup.plan.size(), 0.0, e.what()};
        }
    }
}

bool SweepRun::Keep(const PlannedPoint& point, bool refined, size_t index, SweepOutcome& outcome) {
    try {
        std::optional<SweepRow> measured = MeasurePoint(point);
        if (!measured) {
            outcome.interrupted = true;
            return false;
        }
        SweepRow row = std::move(*measured);
        row.refined = refined;
        std::vector<SweepRow> rows = outcome.rows;
        InsertByFrequency(rows, row);
        if (m_setup.csv && m_setup.csv->Rewritable()) {
            SaveCsv(rows);
            outcome.csvWritten = true;
        }
        outcome.rows = std::move(rows);
        if (refined && m_observer.refined) {
            m_observer.refined(index, row);
        } else if (!refined && m_observer.measured) {
            m_observer.measured(index, m_setup.plan.size(), row);
        }
        return true;
    } catch (const std::exception& e) {
        // The workbook is released unsaved; the points before this one are in the CSV (a
        // point that failed on its way there is not).
        outcome.failure = SweepFailure{index, point.actualFrequency, e.what()};
        m_workbook.reset();
        return false;
    }
}

void SweepRun::Refine(SweepOutcome& outcome) {
    size_t number = 0;
    while (!Interrupted()) {
        const std::optional<double> next = NextRefinement(outcome.rows);
        if (!next) {
            return;
        }
        PlannedPoint point;
        try {
            point = PlanPoint(*next, m_setup.planOptions);
        } catch (const PlanError&) {
            return;  // the board cannot play it: the readouts stay as the grid gives them
        }
        ++number;
        if (m_observer.refining) {
            m_observer.refining(number, point);
        }
        if (!Keep(point, true, number, outcome)) {
            return;
        }
    }
    outcome.interrupted = true;
}

void SweepRun::SaveWorkbook(SweepOutcome& outcome) {
    if (!m_workbook) {
        return;
    }
    if (outcome.interrupted && outcome.rows.empty()) {
        m_workbook.reset();  // nothing measured: the layout stays as it was (or absent)
        return;
    }
    if (m_observer.saving) {
        m_observer.saving();
    }
    try {
        m_workbook->Save();
        outcome.workbookSaved = true;
    } catch (const std::exception& e) {
        if (outcome.failure) {
            outcome.failure->reason += std::string("; and ") + e.what();
        } else {
            outcome.failure = SweepFailure{m_setup.plan.size(), 0.0, e.what()};
        }
    }
    m_workbook.reset();
}

SweepOutcome SweepRun::Run() {
    SweepOutcome outcome;
    outcome.workbookCreated = m_workbook && m_workbook->Created();
    if (m_workbook) {
        const ExistingLog& existing = m_workbook->Existing();
        if (existing.points == 0 || m_setup.resetLog || existing.device == m_setup.session.device) {
            try {
                m_workbook->MarkDevice(m_setup.session.device);
            } catch (const std::exception& e) {
                outcome.failure = SweepFailure{0, 0.0, e.what()};
                m_workbook.reset();
                return outcome;
            }
        }
    }
    const size_t count = m_setup.plan.size();
    for (size_t i = 0; i < count; ++i) {
        if (Interrupted()) {
            outcome.interrupted = true;
            break;
        }
        const PlannedPoint& point = m_setup.plan[i];
        if (m_observer.starting) {
            m_observer.starting(i, count, point);
        }
        if (!Keep(point, false, i, outcome)) {
            if (outcome.interrupted) {
                break;
            }
            WriteStreamCsv(outcome);
            return outcome;
        }
        outcome.gridPointsMeasured = i + 1;
    }
    if (m_setup.refine && !outcome.interrupted) {
        Refine(outcome);
        if (outcome.failure) {
            WriteStreamCsv(outcome);
            return outcome;
        }
    }
    // The stream first: it is written at once, and a second signal during the workbook's
    // longer save then leaves it holding every point.
    WriteStreamCsv(outcome);
    SaveWorkbook(outcome);
    return outcome;
}

}  // namespace stimresp::app::measure
