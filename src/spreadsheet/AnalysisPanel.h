#pragma once
// The front panel as the spreadsheet analysis sees it: the one status line it writes and
// the file box and three check boxes it reads. The window implements it with its widgets,
// the command line without any. Every read asks the control at that moment; nothing is
// cached, so a box ticked while an update runs counts from its next read on.
//
// Called on the window thread, from inside the analysis routines.

#include <cstdint>
#include <string>
#include <string_view>

namespace stimresp::spreadsheet {

// Check-box values as the panel reports them: 0 unchecked, 1 checked, 2 greyed. The
// analysis counts every value other than 0 as set.
using CheckBoxValue = int16_t;

class AnalysisPanel {
public:
    virtual ~AnalysisPanel() = default;

    // StatusLabel.Caption = caption.
    virtual void SetStatusCaption(std::string_view caption) = 0;
    // FileBoxExcelLink.Text: the layout workbook's path.
    virtual std::string ExcelLinkText() const = 0;
    // chkMakeExcelVisible.Value, chkHanning.Value, chkSaveAfterUpdate.Value.
    virtual CheckBoxValue MakeExcelVisibleValue() const = 0;
    virtual CheckBoxValue HanningValue() const = 0;
    virtual CheckBoxValue SaveAfterUpdateValue() const = 0;

    // Lets the window handle its pending events once (the Fourier step's wait for empty
    // output cells). A panel without an event loop does nothing.
    virtual void ProcessPendingEvents() {}
};

}  // namespace stimresp::spreadsheet
