#pragma once
// A panel without a window: every control is a plain value (text, enabled state, check value),
// starting from the design values of the control table, and the event loop is a CallQueue
// that the owner drains. The workbook window OLE1 only notes which file it is linked to. The
// command line's measurements and the tests of the front panel's logic run FrontPanel over it.
//
// Threading: as Panel. The owner's thread creates it, runs FrontPanel's entry points and
// drains the queue with RunUntil; the driver's workers only Post.

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "frontpanel/CallQueue.h"
#include "frontpanel/Panel.h"

namespace stimresp::frontpanel {

// The values the controls start from: the design values of the control table (the tests
// of the panel's logic), or those a script needs, which has no workbook window to show the
// spreadsheet application in: "Make Excel visible" cleared, so an update with the save
// unticked closes the workbook without asking.
enum class HeadlessDefaults { AsDesigned, ForScript };

class HeadlessPanel final : public Panel {
public:
    explicit HeadlessPanel(HeadlessDefaults defaults = HeadlessDefaults::AsDesigned);

    std::string Text(Control control) const override;
    void SetText(Control control, std::string_view text) override;
    bool IsEnabled(Control control) const override;
    void SetEnabled(Control control, bool enabled) override;
    int Value(Control control) const override;
    void SetValue(Control control, int value) override;
    void SetFocus(Control control) override;
    GridTextStore& Grid() override { return m_grid; }
    void GridChanged() override { ++m_gridChanges; }
    char DecimalSeparator() const override { return decimalSeparator; }
    bool RunEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit) override;
    void Post(std::function<void()> call) override { m_queue.Post(std::move(call)); }
    void EndProgram(int exitCode) override;
    void CloseLink() override { m_linkedWorkbook.clear(); }
    void OpenLink(std::unique_ptr<spreadsheet::engine::Workbook> saved) override;
    // The analysis's waits run the calls queued meanwhile.
    void ProcessPendingEvents() override { m_queue.RunPending(); }

    // Runs queued calls until done() holds or the program has ended; false when nothing
    // arrived within the limit.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
    CallQueue& Queue() { return m_queue; }

    bool Ended() const { return m_ended; }
    int ExitCode() const { return m_exitCode; }
    std::optional<Control> Focus() const { return m_focus; }
    int GridChanges() const { return m_gridChanges; }
    // The file OLE1 was last linked to (FileBoxExcelLink at OpenLink); empty after CloseLink.
    const std::string& LinkedWorkbook() const { return m_linkedWorkbook; }
    int LinksOpened() const { return m_linksOpened; }
    // How many of those were given the workbook an update had just saved.
    int LinksOpenedFromTheSave() const { return m_linksOpenedFromTheSave; }

    char decimalSeparator = '.';
    // Called with every text the status line receives, in order.
    std::function<void(std::string_view)> onStatus;
    // Called once when the program ends.
    std::function<void(int exitCode)> onEnd;

private:
    struct ControlState {
        std::string text;
        bool enabled = true;
        int value = 0;
    };
    ControlState& At(Control control);
    const ControlState& At(Control control) const;

    std::array<ControlState, kControlCount> m_controls;
    GridTextStore m_grid;
    CallQueue m_queue;
    std::optional<Control> m_focus;
    int m_gridChanges = 0;
    std::string m_linkedWorkbook;
    int m_linksOpened = 0;
    int m_linksOpenedFromTheSave = 0;
    bool m_ended = false;
    int m_exitCode = kExitNormal;
};

}  // namespace stimresp::frontpanel
