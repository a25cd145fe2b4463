#pragma once
// A stepped sweep on the board through the front panel's logic: for each planned point the
// panel's boxes are typed into and left as a user would (samples, cycles and rate, through
// the boxes' rules), the run is started and read buffer by buffer, the transform analyses
// it, the layout workbook (when there is one) analyses and logs it, and the CSV is saved
// again with every point so far (a CSV that goes to a stream, once when the sweep ends).
//
// With `refine`, after the grid the readouts are refined (SweepRefinement.h): each extra
// point is planned with the grid's options, measured, logged and saved like the others,
// marked refined and kept among the rows by frequency.
//
// An interrupt (the `interrupted` poll answering true, asked before every point, or the
// session's stopRequested stopping a run, whose point is then dropped) ends the sweep as it
// stands: the points measured so far are kept, in the CSV and in the workbook, which is
// saved (left as it was when no point was measured); the outcome says so.
//
// The device is recorded beside the log (SweepWorkbook::MarkDevice) when the log was empty,
// reset, or of the same device; a log of points of no recorded device keeps none.
//
// Two stages, so that the caller can tell bad input from a failed measurement:
//   Prepare  opens the driver and the device, types the amplitude, opens the workbook:
//            nothing is measured yet, and a failure throws (MeasurementError or
//            spreadsheet::AnalysisError), leaving every file as it was;
//   Run      measures the points in order. A failure (the board, the analysis, the
//            workbook, the CSV) stops the sweep at that point: the points before it stay
//            in the CSV, the workbook is released unsaved (as it was), and the outcome
//            says which point failed and why. After the last point a stream's CSV is
//            written, then the workbook is saved.
//
// Threading: one thread (the panel's owner).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/measure/PanelSession.h"
#include "app/measure/SweepPlan.h"
#include "app/measure/SweepResults.h"
#include "app/measure/SweepWorkbook.h"
#include "common/OutputTarget.h"

namespace stimresp::app::measure {

struct SweepSetup {
    std::vector<PlannedPoint> plan;
    PlanOptions planOptions;  // the plan's, for the refined points
    bool refine = false;
    // The response's distortion of every point (wave::AnalyseDistortion), THD+N and the
    // noise up to distortionBandwidthHz (0: half the rate).
    bool distortion = false;
    double distortionBandwidthHz = 0;
    // Asked before every point: true once the user asked the sweep to stop. May be empty.
    std::function<bool()> interrupted;
    std::optional<std::string> amplitudeText;  // typed into the amplitude box, if given
    std::optional<std::filesystem::path> layout;
    bool resetLog = false;
    // A file that is replaced (Rewritable) is saved again after every point; a stream (the
    // standard output, a descriptor, a FIFO or a device) takes its bytes once: when the
    // sweep ends, whether it ran to its end, failed or was interrupted, over the points so
    // far, so that a shell's file behind it keeps every line.
    std::optional<common::OutputTarget> csv;
    std::ostream* standardOutput = nullptr;  // where a csv target of kind Stdout goes
    SessionOptions session;
};

struct SweepObserver {
    // Notes and warnings of the panel's boxes (stderr).
    std::function<void(std::string_view)> note;
    // Before point `index` (0-based) of `count` is measured.
    std::function<void(size_t index, size_t count, const PlannedPoint& point)> starting;
    // After it was measured, analysed, logged and saved to the CSV.
    std::function<void(size_t index, size_t count, const SweepRow& row)> measured;
    // Before refined point `number` (from 1) is measured.
    std::function<void(size_t number, const PlannedPoint& point)> refining;
    // After a refined point was measured, analysed, logged and saved (`number` from 1).
    std::function<void(size_t number, const SweepRow& row)> refined;
    // Before the workbook is saved after the last point.
    std::function<void()> saving;
};

struct SweepFailure {
    size_t pointIndex = 0;  // 0-based; the point count for the workbook's save at the end
    double frequencyHz = 0;
    std::string reason;
};

struct SweepOutcome {
    std::vector<SweepRow> rows;  // the points measured, by ascending frequency
    size_t gridPointsMeasured = 0;
    bool interrupted = false;  // stopped by the interrupt poll, everything so far kept
    std::optional<SweepFailure> failure;
    bool csvWritten = false;
    bool workbookSaved = false;
    bool workbookCreated = false;  // the layout did not exist before this sweep's save
};

// The time a run may take before it counts as hung: twice its acquisition time and 10 s.
std::chrono::milliseconds RunLimit(const PlannedPoint& point);

class SweepRun {
public:
    SweepRun(SweepSetup setup, SweepObserver observer);
    ~SweepRun();

    void Prepare();
    SweepOutcome Run();

    const PanelSession& Session() const { return *m_session; }
    PanelSession& Session() { return *m_session; }
    // What the layout's log held before the sweep (after Prepare); nothing without a layout.
    const ExistingLog* Existing() const { return m_workbook ? &m_workbook->Existing() : nullptr; }

private:
    void EnterPoint(const PlannedPoint& point);
    // Nothing when the run was stopped by SessionOptions::stopRequested.
    std::optional<SweepRow> MeasurePoint(const PlannedPoint& point);
    bool Interrupted() const { return m_setup.interrupted && m_setup.interrupted(); }
    // Measures and keeps one point; false after a failure (recorded in the outcome).
    bool Keep(const PlannedPoint& point, bool refined, size_t index, SweepOutcome& outcome);
    void Refine(SweepOutcome& outcome);
    void SaveWorkbook(SweepOutcome& outcome);
    void SaveCsv(const std::vector<SweepRow>& rows) const;
    // The CSV of a stream target, once, at the end; a failure to write it is the outcome's.
    void WriteStreamCsv(SweepOutcome& outcome) const;

    SweepSetup m_setup;
    SweepObserver m_observer;
    std::unique_ptr<PanelSession> m_session;
    std::unique_ptr<SweepWorkbook> m_workbook;
};

}  // namespace stimresp::app::measure
