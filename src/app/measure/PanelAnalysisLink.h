#pragma once
// The front panel's controls as the spreadsheet analysis reads them (AnalysisPanel): its
// status line, the layout's file box and the three check boxes, asked at every read.
// For a measurement without a window that runs the analysis update on the panel's data.
//
// Threading: the panel's owner's thread.

#include <string>
#include <string_view>

#include "frontpanel/Controls.h"
#include "frontpanel/Panel.h"
#include "spreadsheet/AnalysisPanel.h"

namespace stimresp::app::measure {

class PanelAnalysisLink final : public spreadsheet::AnalysisPanel {
public:
    explicit PanelAnalysisLink(frontpanel::Panel& panel) : m_panel(panel) {}

    void SetStatusCaption(std::string_view caption) override {
        m_panel.SetText(frontpanel::Control::StatusLabel, caption);
    }
    std::string ExcelLinkText() const override {
        return m_panel.Text(frontpanel::Control::FileBoxExcelLink);
    }
    spreadsheet::CheckBoxValue MakeExcelVisibleValue() const override {
        return Value(frontpanel::Control::chkMakeExcelVisible);
    }
    spreadsheet::CheckBoxValue HanningValue() const override {
        return Value(frontpanel::Control::chkHanning);
    }
    spreadsheet::CheckBoxValue SaveAfterUpdateValue() const override {
        return Value(frontpanel::Control::chkSaveAfterUpdate);
    }

private:
    spreadsheet::CheckBoxValue Value(frontpanel::Control control) const {
        return static_cast<spreadsheet::CheckBoxValue>(m_panel.Value(control));
    }

    frontpanel::Panel& m_panel;
};

}  // namespace stimresp::app::measure
