#pragma once
// What a visible spreadsheet application shows its user. An application given an observer
// (Application's constructor) tells it when its window opens and closes and, while it is
// visible, when the workbook it shows has changed and when a workbook is closed for good;
// the front panel shows the live workbook in a window of its own from these notices. An
// application that is never made visible tells its observer nothing.
//
// Called on the thread that uses the application, from inside the host calls named below.
// The observer only reads the workbook it is given; it does not call the application.

namespace stimresp::spreadsheet::engine {
class Workbook;
}

namespace stimresp::spreadsheet::host {

class ApplicationObserver {
public:
    virtual ~ApplicationObserver() = default;

    // Visible set to true, with the active workbook (null when none is open); or the
    // window closed (visible false, active null): Visible set to false, Quit, or the last
    // handle on an instance that never quit let go.
    virtual void VisibleChanged(bool visible, engine::Workbook* active) = 0;

    // While visible: the workbook changed since it was last shown. Told when a workbook
    // is opened or added (it is then the active one), by Application::UpdateScreen, and
    // by Workbook::Close before it asks whether to save.
    virtual void WorkbookChanged(engine::Workbook& workbook) = 0;

    // While visible: the workbook is closed; it is freed when this returns.
    virtual void WorkbookClosed(engine::Workbook& workbook) = 0;
};

}  // namespace stimresp::spreadsheet::host
