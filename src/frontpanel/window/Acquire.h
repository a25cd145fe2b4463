#pragma once
// The window Acquire: the front panel as Qt widgets. Every control of the control table is a
// widget whose objectName is the control's name, placed at its position and size (twips
// through the screen's logical DPI, 1440 a inch). The window implements Panel with those
// widgets and hands every click, lost focus and driver event to its FrontPanel, which holds
// all the logic.
//
// OLE1 is a workbook view (view::WorkbookView): OpenLink reads the workbook named in
// FileBoxExcelLink and shows it, CloseLink empties it and lets the file go. An update with
// "Make Excel visible" ticked shows its live workbook in a window of its own
// (SpreadsheetWindow), over which its questions open.
//
// Keys: Enter clicks the focused button, or cmdStart when the focus is not on a button; from a
// parameter box it first takes the box's value (its LostFocus) so the click uses what the box
// shows. Esc clicks cmdExit. Closing the window runs Exit.
//
// Threading: GUI thread only, except Post (any thread), which queues the call on the window's
// event loop. The driver's events therefore run on the GUI thread, one at a time.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <QWidget>

#include "common/Dialogs.h"
#include "frontpanel/FrontPanel.h"
#include "frontpanel/Panel.h"
#include "frontpanel/window/ReadoutAverage.h"
#include "frontpanel/window/RecordingDialogs.h"
#include "frontpanel/window/RunResponse.h"
#include "frontpanel/window/WindowSettings.h"

class QButtonGroup;
class QSettings;

namespace stimresp::frontpanel {

class FileBoxBrowsing;
class GridView;
class ReadoutStrip;
class ScopeWindow;
class SpreadsheetWindow;

namespace view {
class WorkbookView;
}

class Acquire final : public QWidget, public Panel {
    Q_OBJECT

public:
    explicit Acquire(common::Dialogs& dialogs, FrontPanelOptions options = {},
                     QWidget* parent = nullptr);
    ~Acquire() override;

    // Start-up (before the window is shown). It may end the program: see Ended().
    void Load();

    FrontPanel& Core() { return *m_core; }
    QWidget* Widget(Control control) const { return m_widgets[static_cast<size_t>(control)]; }
    GridView& Grid1() const { return *m_grid; }
    view::WorkbookView& Ole1() const { return *m_view; }
    // The strip under the designed area (readouts, device, instrument buttons), and the DFT
    // readout it shows: the last run's, or the current buffer's in a continuous run.
    ReadoutStrip& Strip() const { return *m_strip; }
    const RunReadout& LastReadout() const { return m_lastReadout; }
    // The live scope: opened (or raised) by the strip's Scope button; null before.
    void OpenScope();
    ScopeWindow* Scope() const { return m_scope; }
    // The visible spreadsheet's window (hidden unless an update shows its workbook).
    SpreadsheetWindow& VisibleSpreadsheet() const { return *m_spreadsheetWindow; }

    // Keeps the window's place and the file dialogs' last folder in store from now on, and
    // puts the window where the store kept it (else it stays at its designed place). Without
    // a call nothing is kept.
    void KeepSettingsIn(std::unique_ptr<QSettings> store);
    WindowSettings& Settings() { return m_settings; }
    // The five file boxes' tooltips and file dialogs.
    FileBoxBrowsing& FileBoxes() const { return *m_fileBoxes; }

    // Every message and input box the panel's logic has shown so far, in order.
    const std::vector<common::DialogCall>& MessagesShown() const { return m_dialogs.Calls(); }
    // Hands every buffer the panel reads (right after the window's own followers) to
    // follower; an empty one ends it. One follower at a time (a sweep run from the window).
    using BufferFollower = std::function<void(int16_t bufferIndex, std::span<const float>)>;
    void FollowBuffers(BufferFollower follower) { m_bufferFollower = std::move(follower); }

    // Replaces what ending the program does (tests); by default the window hides and the
    // application's event loop ends with the exit code.
    void SetEndFunction(std::function<void(int exitCode)> end) { m_end = std::move(end); }
    bool Ended() const { return m_ended; }
    int ExitCode() const { return m_exitCode; }

    // Twips to pixels through the screen's logical DPI.
    int HorizontalPixels(int twips) const;
    int VerticalPixels(int twips) const;

    // Panel.
    std::string Text(Control control) const override;
    void SetText(Control control, std::string_view text) override;
    bool IsEnabled(Control control) const override;
    void SetEnabled(Control control, bool enabled) override;
    int Value(Control control) const override;
    void SetValue(Control control, int value) override;
    void SetFocus(Control control) override;
    GridTextStore& Grid() override { return m_gridStore; }
    void GridChanged() override;
    char DecimalSeparator() const override;
    bool RunEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit) override;
    void Post(std::function<void()> call) override;
    void EndProgram(int exitCode) override;
    void CloseLink() override;
    void OpenLink(std::unique_ptr<spreadsheet::engine::Workbook> saved) override;
    void ProcessPendingEvents() override;

signals:
    // Every text that the status line receives, in order.
    void statusChanged(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    QWidget* MakeControl(const ControlSpec& spec, QWidget* parent);
    QButtonGroup* GroupOf(const ControlSpec& spec);
    // The enabled parameter box that has the focus, if any.
    std::optional<ParameterBox> FocusedParameterBox() const;
    // Hooks the window's run followers into the core's options.
    void FollowRuns(FrontPanelOptions& options);
    // newBuffer: a buffer of a continuous run was read (it joins the readout's mean).
    void ShowReadout(bool newBuffer);
    void FeedScope(std::span<const float> response, int16_t bufferIndex);

    std::array<QWidget*, kControlCount> m_widgets{};
    std::array<QButtonGroup*, 3> m_optionGroups{};  // Frame1, Frame3, the window
    GridTextStore m_gridStore;
    GridView* m_grid = nullptr;
    view::WorkbookView* m_view = nullptr;
    double m_dpiX = 96.0;
    double m_dpiY = 96.0;

    WindowSettings m_settings;
    FileBoxBrowsing* m_fileBoxes = nullptr;
    ReadoutStrip* m_strip = nullptr;
    ScopeWindow* m_scope = nullptr;  // a window of its own, owned as a child
    RunResponse m_runResponse;
    ReadoutAverage m_average;
    RunReadout m_lastReadout;

    BufferFollower m_bufferFollower;

    std::function<void(int)> m_end;
    bool m_ended = false;
    int m_exitCode = kExitNormal;
    std::unique_ptr<SpreadsheetWindow> m_spreadsheetWindow;  // outlives the core, its observer
    RecordingDialogs m_dialogs;                              // outlives the core, its dialogs
    std::unique_ptr<FrontPanel> m_core;  // last: destroyed first, before the widgets
};

}  // namespace stimresp::frontpanel
