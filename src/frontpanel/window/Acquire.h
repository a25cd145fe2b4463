#pragma once
// The window Acquire: the front panel as Qt widgets. Every control of the control table is a
// widget whose objectName is the control's name, placed at its position and size (twips
// through the screen's logical DPI, 1440 a inch). The window implements Panel with those
// widgets and hands every click, lost focus and driver event to its FrontPanel, which holds
// all the logic.
//
// Keys: Enter clicks the focused button, or cmdStart when the focus is not on a button; Esc
// clicks cmdExit. Closing the window runs Exit.
//
// Threading: GUI thread only, except Post (any thread), which queues the call on the window's
// event loop. The driver's events therefore run on the GUI thread, one at a time.

#include <array>
#include <functional>
#include <memory>

#include <QWidget>

#include "common/Dialogs.h"
#include "frontpanel/FrontPanel.h"
#include "frontpanel/Panel.h"

class QButtonGroup;

namespace stimresp::frontpanel {

class GridView;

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

    std::array<QWidget*, kControlCount> m_widgets{};
    std::array<QButtonGroup*, 3> m_optionGroups{};  // Frame1, Frame3, the window
    GridTextStore m_gridStore;
    GridView* m_grid = nullptr;
    double m_dpiX = 96.0;
    double m_dpiY = 96.0;

    std::function<void(int)> m_end;
    bool m_ended = false;
    int m_exitCode = kExitNormal;
    std::unique_ptr<FrontPanel> m_core;  // last: destroyed first, before the widgets
};

}  // namespace stimresp::frontpanel
