#pragma once
// A measurement through the front panel's logic without a window: FrontPanel over a
// HeadlessPanel, with the same state, box rules, ConfigureTasks, Start, event handlers and
// text files as the window. The caller types into the boxes and leaves them as a user
// would, starts a run and gets every buffer of it, and clicks the save buttons. What the
// window would show in a message box is reported instead: the aliasing warning as a
// warning; a value the box refuses or would replace by its limit (measure/BoxReport.h),
// or a failure of the board or of a file, as a MeasurementError with one line for the user.
//
// The session can also work on a panel that runs already (the window's, OpenPanel): then it
// types into that panel's boxes and runs its logic on its open driver and device, so that the
// panel shows every setting and buffer as it goes; it makes no panel of its own and leaves
// the driver open at the end.
//
// Threading: one thread, the one that creates the session (the panel's owner); the board's
// workers only post to the panel's queue, which the session drains while a run lasts.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/Dialogs.h"
#include "daq/BuiltInDrivers.h"
#include "daq/DriverRegistry.h"
#include "frontpanel/Controls.h"
#include "frontpanel/FrontPanel.h"
#include "frontpanel/HeadlessPanel.h"
#include "frontpanel/MeasurementState.h"
#include "frontpanel/ParameterRules.h"

namespace stimresp::app::measure {

// A measurement that cannot go on, with one line for the user (no program name, no
// newline): "the board reported a critical error (Critical Error!)".
class MeasurementError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A panel that runs already, for a session that works on it: its controls, its logic, the
// message boxes it has shown so far (in order: a box during a step tells that the step
// failed), and the hook through which it hands every buffer it reads to the session (given
// the session's function at Open and an empty one when the session ends). Not owned; all
// outlive the session. The panel's "Auto-Update when task ends" of the workbook is cleared
// while the session lasts (the update is the caller's) and restored at its end.
struct OpenPanel {
    frontpanel::Panel* panel = nullptr;
    frontpanel::FrontPanel* core = nullptr;
    const std::vector<common::DialogCall>* messages = nullptr;
    std::function<void(std::function<void(int16_t bufferIndex, std::span<const float> samples)>)>
        followBuffers;
};

struct SessionOptions {
    // Given: the session works on this panel, and device, registry and programFolder are
    // that panel's business.
    std::optional<OpenPanel> openPanel;
    int16_t device = 0;
    daq::DriverRegistry* registry = &daq::BuiltInDriverRegistry();
    // The folder of the panel's default file names; empty: the running program's.
    std::filesystem::path programFolder;
    // Asked between the events of a run (on the panel's thread); when it holds, the run is
    // stopped as Stop would stop it (FrontPanel::StopRun) and Run returns what was read,
    // marked interrupted. Whoever makes it hold posts to the panel (Panel().Post) so that
    // the event loop asks it at once.
    std::function<bool()> stopRequested;
    // Given: called with every buffer of a run as the panel reads it, in order, on the panel's
    // thread (a continuous save that streams the run to a file), those that the stop of a
    // continuous run reads after the last one asked for included, so the last one given is
    // what the panel's InputData holds after the run. When it throws, the run is stopped
    // as Stop would stop it and Run throws MeasurementError with the exception's text; the
    // buffers after it are not given.
    std::function<void(std::span<const float> buffer)> bufferStream;
    // The buffers of a run that RunRecord::response keeps: 0 for every one; K for the last K
    // only, so that the memory a run takes does not grow with its length.
    int32_t keptBuffers = 0;
};

// Where the session reports what the window would show. Either may be empty.
struct SessionReports {
    // Every text the status line receives, as it passes.
    std::function<void(std::string_view)> status;
    // Notes and warnings for the user (stderr): a message box of a configuration,
    // "Warning: Aliasing will occur with this value!".
    std::function<void(std::string_view)> note;
};

// One run of the board as the panel read it.
struct RunRecord {
    std::vector<float> stimulus;  // OutputData: the N samples played in every buffer
    // The buffers in the order filled: every one (buffers * N samples), or the last
    // SessionOptions::keptBuffers of them.
    std::vector<float> response;
    int32_t buffers = 0;         // read in the run
    int32_t droppedBuffers = 0;  // read before the first one `response` holds
    // Stopped early by SessionOptions::stopRequested: `buffers` may be fewer than asked.
    bool interrupted = false;

    // The last buffer: what the panel's InputData holds after the run.
    std::span<const float> LastBuffer() const;
};

// The panel's status after the board refused a request, for a message: "Qualvex returned
// 109." (the panel's text, the code alone) as "result code 109 (bad clock source or
// period)"; any other status as it is.
std::string BoardStatusText(std::string_view status);

class PanelSession {
public:
    PanelSession(const SessionOptions& options, SessionReports reports);
    ~PanelSession();
    PanelSession(const PanelSession&) = delete;
    PanelSession& operator=(const PanelSession&) = delete;

    // Start-up as the window's load: opens the driver and initialises the device. Throws
    // MeasurementError with the panel's message when no driver opens or the device fails
    // (the question for another device is answered No). On an open panel: throws when it has
    // ended, has no driver open or is running.
    void Open();

    // Types text into a parameter box and leaves it. option names the value in notes
    // ("--samples"). With reportWarning false the box's aliasing warning is not reported
    // (a box entered after it checks the final setting). Throws MeasurementError, before
    // typing, for a value the command line refuses: "--rate -5 is out of range: 1 to 333333".
    void Enter(frontpanel::ParameterBox box, std::string_view text, std::string_view option,
               bool reportWarning = true);

    // Ticks or clears chkContinuous (its click handler configures the tasks again).
    void SetContinuous(bool continuous);

    // Runs one measurement: a one-shot run fills the panel's two buffers; a continuous run
    // (chkContinuous ticked) is stopped with cmdStop once `buffers` have been read. Throws
    // MeasurementError when the board refuses the start, reports data lost or a critical
    // error, a buffer cannot be read, the stop is not confirmed, or the run has not ended
    // within `limit`. A stop requested by SessionOptions::stopRequested ends the run early
    // without an error (RunRecord::interrupted).
    RunRecord Run(int32_t buffers, std::chrono::milliseconds limit);

    // Clicks a button (cmdSaveIn, cmdSaveOut, cmdSaveBoth) and throws MeasurementError
    // with the panel's message when it reports a failure.
    void Click(frontpanel::Control button);

    // The session's own panel (empty controls when it works on an open panel).
    frontpanel::HeadlessPanel& Panel() { return m_panel; }
    // The panel the session types into and runs: its own or the open panel.
    frontpanel::Panel& Controls() { return *m_controls; }
    const frontpanel::MeasurementState& State() const { return m_core->State(); }
    common::Dialogs& Dialogs() { return m_dialogs; }
    // Stops reporting status texts (for the end of a measurement, when the caller's own
    // output follows).
    void MuteStatus() { m_reports.status = nullptr; }

private:
    void Note(std::string_view line) const;
    // The messages shown since `from`, joined by "; ".
    std::string MessagesSince(size_t from) const;
    [[noreturn]] void FailRun(const std::string& what, size_t messagesBefore);
    // The message boxes shown so far: the session's scripted ones, or the open panel's.
    const std::vector<common::DialogCall>& Messages() const;
    // A buffer the panel read: streamed, and kept as SessionOptions say.
    void KeepBuffer(std::span<const float> samples);
    // The kept buffers put in the order they were read.
    RunRecord TakeRecord();

    SessionOptions m_options;
    SessionReports m_reports;
    frontpanel::HeadlessPanel m_panel;
    common::ScriptedDialogs m_dialogs;
    std::unique_ptr<frontpanel::FrontPanel> m_ownCore;
    frontpanel::Panel* m_controls = &m_panel;
    frontpanel::FrontPanel* m_core = nullptr;
    std::optional<int> m_updateExcelOnEnd;  // the open panel's, to restore

    RunRecord m_record;
    bool m_collecting = false;
    int32_t m_wanted = 0;
    // With keptBuffers: where in m_record.response the next buffer goes once it is full.
    size_t m_keptNext = 0;
    // What the stream threw, to be reported once the run has stopped.
    std::optional<std::string> m_streamFailure;
};

}  // namespace stimresp::app::measure
