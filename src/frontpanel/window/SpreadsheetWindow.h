#pragma once
// The visible spreadsheet: a top-level workbook window that shows the live workbook of a
// spreadsheet operation whose application is made visible ("Make Excel visible" ticked
// during an update). It opens when the application is shown, follows the workbook step by
// step as the operation changes it (each step is drawn at once, while the operation still
// runs), is the window over which the questions of the operation open (the save question
// on Close), empties when the workbook is closed and closes when the application quits,
// handing the activation back to the window that had it.
// An application that is never made visible never opens it.
//
// Window thread only: the notices come from inside the operation, which runs on it. The
// window only reads the workbook it is given, and lets go of it before it is freed.

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "spreadsheet/host/ApplicationObserver.h"

class QWidget;

namespace stimresp::frontpanel {

namespace view {
class WorkbookView;
}

class SpreadsheetWindow final : public spreadsheet::host::ApplicationObserver {
public:
    // title() gives the window's title when it opens.
    explicit SpreadsheetWindow(std::function<QString()> title);
    ~SpreadsheetWindow() override;
    SpreadsheetWindow(const SpreadsheetWindow&) = delete;
    SpreadsheetWindow& operator=(const SpreadsheetWindow&) = delete;

    // The top-level window (hidden until an application is shown) and its view.
    QWidget* Window() const;
    view::WorkbookView& View() const { return *m_view; }

    void VisibleChanged(bool visible, spreadsheet::engine::Workbook* active) override;
    void WorkbookChanged(spreadsheet::engine::Workbook& workbook) override;
    void WorkbookClosed(spreadsheet::engine::Workbook& workbook) override;

private:
    // Lays out and paints the window now; the operation does not return to the event loop
    // between its steps.
    void DrawNow();

    std::function<QString()> m_title;
    std::unique_ptr<view::WorkbookView> m_view;  // the window itself
    spreadsheet::engine::Workbook* m_shown = nullptr;
    QPointer<QWidget> m_activeBefore;  // the window that was active when it opened
};

}  // namespace stimresp::frontpanel
