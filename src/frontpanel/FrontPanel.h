#pragma once
// The front panel's logic, the coordinator of its parts: the measurement state, start-up and
// device selection, the parameter boxes, task control and the driver's events and the grid
// here; the text data files (TextSaves) and the two spreadsheet commands
// (SpreadsheetCommands) in collaborators that it calls from its handlers.
// It owns the two service requests SR1 (analog input) and SR2 (analog output) and the device
// descriptor LDD, and reaches its controls only through a Panel and its questions only
// through a common::Dialogs, so the window and the command line run the same code.
//
// Threading: everything runs on the owner's thread (the one that created the panel). The
// driver's events are posted to it through Panel::Post and handled one at a time. Two
// handlers let the event loop run from inside: Stop, while it waits for the task-done event
// (bounded, see FrontPanelOptions), and every modal dialog in the window. Events that arrive
// meanwhile are handled nested, as they would be between handlers.
//
// Errors: no entry point throws. An error raised by the driver routines (or any other
// unexpected exception) reaches the entry point, which shows a message box with the error
// number, the application's title and the description, releases the driver, closes the
// files and ends the program with kExitUnhandledError. A text file that cannot be written is
// reported in a message box that names the file and the system's reason, and nothing else
// changes. A spreadsheet command that fails (an AnalysisError: step, file, reason) is
// reported in a message box titled "Error" and the program goes on; so does an update whose
// layout workbook is missing, which keeps the measurement in memory to be saved. Once the
// program has ended, every entry point and every queued event does nothing; a handler that
// finds it ended on its way (in a box or a wait, PanelMessages.h) returns at once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/Dialogs.h"
#include "daq/BuiltInDrivers.h"
#include "daq/ConfigureTasks.h"
#include "daq/DriverRegistry.h"
#include "daq/QualvexLDD.h"
#include "daq/QualvexSR.h"
#include "frontpanel/MeasurementState.h"
#include "frontpanel/Panel.h"
#include "frontpanel/PanelMessages.h"
#include "frontpanel/ParameterRules.h"
#include "frontpanel/SpreadsheetCommands.h"
#include "frontpanel/TextSaves.h"
#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/host/ApplicationObserver.h"
#include "spreadsheet/host/WorkbookFiles.h"

namespace stimresp::frontpanel {

// Status texts that more than one place shows, and the messages of the front panel.
inline constexpr std::string_view kStatusStopped = "Stopped.";
inline constexpr std::string_view kStatusRunning = "Running. . .";
inline constexpr std::string_view kStatusInitializing = "Initializing Qualvex. . .";
inline constexpr std::string_view kStatusUpdatingWindow = "Updating Window. . .";
inline constexpr std::string_view kStatusStopNotConfirmed = "Qualvex did not confirm the stop.";
inline constexpr std::string_view kNoDriverOpened = "No driver opened.";
inline constexpr std::string_view kDataLost = "Data lost!";
inline constexpr std::string_view kCriticalError = "Critical Error!";
inline constexpr std::string_view kTitleOpeningDriver = "Error Opening Driver";
inline constexpr std::string_view kTitleInitialization = "Initialization Error";
inline constexpr std::string_view kTitleNewDevice = "New Device Number";
inline constexpr std::string_view kFirstDevicePrompt = "Please enter a logical device number:";
inline constexpr std::string_view kNextDevicePrompt = "Input Logical Device Number";
inline constexpr std::string_view kInvalidDevice =
    "Invalid Device Number.  Please enter an integer between 0 and 32767.";

// The buffers of each request in every run (daq/ConfigureTasks.h).
using daq::kBufferCount;

// Default file names: the program's folder, a "/", and these.
inline constexpr std::string_view kDefaultInputFile = "ai.txt";
inline constexpr std::string_view kDefaultOutputFile = "ao.txt";
inline constexpr std::string_view kDefaultCombinedFile = "aiao.txt";
inline constexpr std::string_view kDefaultLayoutWorkbook = "layout.xlsx";
inline constexpr std::string_view kDefaultRawDataWorkbook = "rawdata.xlsx";

struct FrontPanelOptions {
    // Where the requests and the descriptor find their driver.
    daq::DriverRegistry* registry = &daq::BuiltInDriverRegistry();
    // The logical device that start-up initialises first (the window's is 0); when it fails,
    // the user is asked for another as usual.
    int16_t firstDevice = 0;
    // Called in every buffer-filled handler right after the buffer was read into InputData,
    // with the buffer's index and the samples read, on the owner's thread: for a caller that
    // keeps every buffer of a run (the command line's measurements). The window sets none.
    std::function<void(int16_t bufferIndex, std::span<const float> samples)> bufferRead;
    // Called in the task-started handler once the panel is Running (before the continuous
    // file opens), and in the task-done handler once the panel is Stopped and the files are
    // closed (before the end-of-run updates), on the
    // owner's thread: for a caller that follows the runs (the window's readouts).
    std::function<void()> taskStarted;
    std::function<void()> taskDone;
    // The folder of the default file names; empty: the folder of the running program.
    std::filesystem::path programFolder;
    // How long Stop lets the event loop run waiting for the task-done event, by the clock
    // below.
    std::chrono::milliseconds stopConfirmLimit{10'000};
    // The clock of that limit; empty: std::chrono::steady_clock. Tests give one that they
    // move themselves, so that a stop the board never confirms costs no wall time.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // Where the spreadsheet commands read and write workbooks; null: .xlsx files on disk,
    // with the workbook an update saved handed to OLE1 (KeptWorkbookFiles).
    std::shared_ptr<spreadsheet::host::WorkbookFiles> workbookFiles;
    // Shows the workbook of an update while chkMakeExcelVisible has its application visible
    // (the window's workbook window); not owned, outlives the FrontPanel. Null: nothing is
    // shown, and Close discards unsaved changes without asking, as an invisible one does.
    spreadsheet::host::ApplicationObserver* spreadsheetObserver = nullptr;
};

// The message when start-up opens no driver: "No driver opened.", and, when the driver that
// was asked for could not be made, a carriage return and why (DriverRegistry::OpenFailure).
std::string NoDriverMessage(const std::string& reason);

// The folder of the running program (from /proc/self/exe), or the current folder.
std::filesystem::path RunningProgramFolder();

class FrontPanel {
public:
    FrontPanel(Panel& panel, common::Dialogs& dialogs, FrontPanelOptions options = {});
    ~FrontPanel();
    FrontPanel(const FrontPanel&) = delete;
    FrontPanel& operator=(const FrontPanel&) = delete;

    // Entry points, owner's thread. None throws.

    // Start-up, while the window is loaded and before it is shown: InitializeFrontPanel
    // (with device selection), GenerateStimulus, ConfigureTasks. It may end the program.
    void Load();
    // A parameter box lost the focus.
    void LostFocus(ParameterBox box);
    // A button was clicked, or chkContinuous (its new value already in the panel). Clicks on
    // other controls do nothing.
    void Click(Control control);

    // Stops the run as a click of Stop does (both requests stopped, the task-done event
    // waited for), for the command line and the window after SIGINT or SIGTERM: when Stop is
    // enabled and no Stop is under way; otherwise it does nothing. A continuous run ends with
    // its last whole buffer in InputData, and with the continuous save every block of the
    // file whole: the buffers already filled are handled, in order, before the task-done event.
    // What follows the stop (saves, updates, the end of the program) is the caller's.
    void StopRun();
    // Any thread: queues StopRun onto the owner's thread (Panel::Post), for a thread that
    // waits for the signals (sigwait) while the owner's thread runs the event loop. Not from a
    // signal handler (Post takes a lock and allocates). A call still queued when the
    // FrontPanel is destroyed does nothing; do not call it while the FrontPanel is destroyed.
    void PostStopRun();

    bool Ended() const { return m_messages.Ended(); }
    int ExitCode() const { return m_exitCode; }

    const MeasurementState& State() const { return m_state; }
    // The driver the requests are bound to (empty before start-up has opened one).
    std::string DriverName() const;
    // Buffers appended to the continuous file in the current or last run.
    uint64_t ContinuousBlocksWritten() const { return m_saves.ContinuousBlocksWritten(); }
    // What the last update that ran to its end left in the workbook (gain, phase, the
    // log); empty before the first.
    const std::optional<spreadsheet::UpdateResults>& LastUpdate() const {
        return m_spreadsheet.LastUpdate();
    }

    // The control of a parameter box, and the parameter box of a control.
    static Control BoxControl(ParameterBox box);
    static std::optional<ParameterBox> BoxOf(Control control);

private:
    // Every entry point and event handler runs its body through Guarded; a body returns
    // Flow::Ended when the program ended on its way, and the handler is then over.
    template <typename Body>
    void Guarded(Body&& body) noexcept;
    void ReportUnhandled(const std::string& text, const std::string& title) noexcept;
    Flow End(int exitCode);
    void SetStatus(std::string_view text);
    void CloseDrivers();
    Flow RunClick(Control control);

    // Start-up.
    Flow InitializeFrontPanel();
    Flow SelectDevice(const std::string& driverName);

    // Parameters.
    Flow ApplyBox(ParameterBox box);
    void GenerateStimulus();

    // Task control.
    void ConfigureTasks();
    void Start();
    Flow Stop();
    Flow StopRequests();
    std::chrono::steady_clock::time_point Now() const;
    bool WaitForTaskDone(std::chrono::steady_clock::time_point deadline);
    Flow Exit(int exitCode);
    void ContinuousClick();
    void StartRefused(int16_t resultCode);

    // Driver events.
    Flow TaskStarted();
    Flow BufferFilled(int16_t bufferIndex);
    Flow TaskDone();
    Flow DataLost();
    Flow CriticalError();

    // Grid.
    void ResetGrid();
    void ResetGridTexts();
    void UpdateGridWindow();

    Panel& m_panel;
    PanelMessages m_messages;  // and whether the program has ended
    FrontPanelOptions m_options;
    MeasurementState m_state;
    TextSaves m_saves;
    SpreadsheetCommands m_spreadsheet;
    std::unique_ptr<daq::QualvexSR> m_sr1;
    std::unique_ptr<daq::QualvexSR> m_sr2;
    std::unique_ptr<daq::QualvexLDD> m_ldd;

    bool m_stopping = false;  // a Stop is under way (its wait lets events run)
    // Alive as long as this object: the calls PostStopRun queued look at it first.
    std::shared_ptr<FrontPanel*> m_self = std::make_shared<FrontPanel*>(this);
    bool m_ending = false;  // no further handler runs: the program is ending or has ended
    int m_exitCode = kExitNormal;
};

}  // namespace stimresp::frontpanel
