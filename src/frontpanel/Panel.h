#pragma once
// The front panel's controls as the front panel's logic (FrontPanel) sees them. The window
// Acquire implements this with widgets; a panel without a window (HeadlessPanel, the command
// line's measurements) implements it with plain values. Everything the logic does to the
// screen goes through here, so the same code path runs a measurement in both.
//
// Threading contract:
// - The owner's thread creates the panel and the FrontPanel, and calls every member but Post
//   there. FrontPanel calls the panel only on that thread.
// - Post may be called from any thread (the driver's workers). It queues the call for the
//   owner's thread; queued calls run there one at a time, in the order they were posted,
//   between other handlers or nested inside RunEventsUntil and inside a modal dialog.
// - RunEventsUntil runs queued calls (and, in the window, the user's input) on the owner's
//   thread until done() holds or the time limit has passed. done() is asked before waiting
//   and after every call that ran. It may run nested in a call that it runs itself.
// - EndProgram leaves the event loop with the exit code and closes the window; it returns to
//   its caller, which does nothing more (FrontPanel unwinds to its entry point). Calls still
//   queued afterwards may be dropped.
// - Setting a control's value or text never runs a handler; FrontPanel runs its own handlers.
//
// The panel is also the front panel as the spreadsheet analysis sees it (AnalysisPanel): by
// default its status caption is StatusLabel, its layout path FileBoxExcelLink and its three
// check boxes chkMakeExcelVisible, chkHanning and chkSaveAfterUpdate, each read at the moment
// it is asked; a panel with an event loop lets it run in ProcessPendingEvents.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "frontpanel/Controls.h"
#include "frontpanel/GridTextStore.h"
#include "spreadsheet/AnalysisPanel.h"
#include "spreadsheet/engine/WorkbookModel.h"

namespace stimresp::frontpanel {

class Panel : public spreadsheet::AnalysisPanel {
public:
    ~Panel() override = default;

    // The text of a text box, or the caption of a label, button or frame.
    virtual std::string Text(Control control) const = 0;
    virtual void SetText(Control control, std::string_view text) = 0;

    virtual bool IsEnabled(Control control) const = 0;
    virtual void SetEnabled(Control control, bool enabled) = 0;

    // Check boxes: 0 unchecked, 1 checked, 2 greyed. Option buttons: 1 selected, else 0;
    // selecting one clears the others of its group (the buttons of one frame, or those on the
    // window itself).
    virtual int Value(Control control) const = 0;
    virtual void SetValue(Control control, int value) = 0;

    virtual void SetFocus(Control control) = 0;

    // The grid's text store, and the notice that its rows, texts or column widths changed.
    virtual GridTextStore& Grid() = 0;
    virtual void GridChanged() = 0;

    // The decimal separator of the user's locale (for the plain and grid number texts).
    virtual char DecimalSeparator() const = 0;

    // True when done() held, false when the limit passed first.
    virtual bool RunEventsUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds limit) = 0;

    // Any thread.
    virtual void Post(std::function<void()> call) = 0;

    // The one way the program ends.
    virtual void EndProgram(int exitCode) = 0;

    // The workbook window OLE1. CloseLink empties it and lets go of the workbook file;
    // OpenLink links it to the file named in FileBoxExcelLink and shows that workbook (or why
    // it cannot). saved, when given, is that file's content, the workbook an update has just
    // saved there: it is shown as it is and the file is not read. A panel without a window
    // has nothing to show.
    virtual void CloseLink() {}
    virtual void OpenLink(std::unique_ptr<spreadsheet::engine::Workbook> saved) { (void)saved; }

    // AnalysisPanel, over the controls named above.
    void SetStatusCaption(std::string_view caption) override {
        SetText(Control::StatusLabel, caption);
    }
    std::string ExcelLinkText() const override { return Text(Control::FileBoxExcelLink); }
    spreadsheet::CheckBoxValue MakeExcelVisibleValue() const override {
        return CheckValue(Control::chkMakeExcelVisible);
    }
    spreadsheet::CheckBoxValue HanningValue() const override {
        return CheckValue(Control::chkHanning);
    }
    spreadsheet::CheckBoxValue SaveAfterUpdateValue() const override {
        return CheckValue(Control::chkSaveAfterUpdate);
    }

private:
    spreadsheet::CheckBoxValue CheckValue(Control control) const {
        return static_cast<spreadsheet::CheckBoxValue>(Value(control));
    }
};

// Exit codes with which the front panel ends the program.
inline constexpr int kExitNormal = 0;            // Exit, or the window closed
inline constexpr int kExitStartupAbandoned = 1;  // no driver, or no device chosen at start-up
inline constexpr int kExitCriticalError = 2;     // the board reported a critical error
inline constexpr int kExitUnhandledError = 3;    // an error raised by the driver routines

}  // namespace stimresp::frontpanel
