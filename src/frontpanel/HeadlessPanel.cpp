#include "frontpanel/HeadlessPanel.h"

namespace stimresp::frontpanel {

HeadlessPanel::HeadlessPanel(HeadlessDefaults defaults) {
    for (const ControlSpec& spec : ControlTable()) {
        ControlState& state = At(spec.id);
        state.text = std::string(spec.caption);
        state.enabled = spec.enabled;
        state.value = spec.value;
    }
    if (defaults == HeadlessDefaults::ForScript) {
        At(Control::chkMakeExcelVisible).value = 0;
    }
}

HeadlessPanel::ControlState& HeadlessPanel::At(Control control) {
    return m_controls.at(static_cast<size_t>(control));
}

const HeadlessPanel::ControlState& HeadlessPanel::At(Control control) const {
    return m_controls.at(static_cast<size_t>(control));
}

std::string HeadlessPanel::Text(Control control) const {
    return At(control).text;
}

void HeadlessPanel::SetText(Control control, std::string_view text) {
    At(control).text = std::string(text);
    if (control == Control::StatusLabel && onStatus) {
        onStatus(text);
    }
}

bool HeadlessPanel::IsEnabled(Control control) const {
    return At(control).enabled;
}

void HeadlessPanel::SetEnabled(Control control, bool enabled) {
    At(control).enabled = enabled;
}

int HeadlessPanel::Value(Control control) const {
    return At(control).value;
}

void HeadlessPanel::SetValue(Control control, int value) {
    const ControlSpec& spec = Spec(control);
    if (spec.kind == ControlKind::OptionButton && value != 0) {
        // One selected option per group: the buttons of one frame, or those on the window.
        for (const ControlSpec& other : ControlTable()) {
            if (other.kind == ControlKind::OptionButton && other.container == spec.container) {
                At(other.id).value = 0;
            }
        }
        value = 1;
    }
    At(control).value = value;
}

void HeadlessPanel::SetFocus(Control control) {
    m_focus = control;
}

bool HeadlessPanel::RunEventsUntil(const std::function<bool()>& done,
                                   std::chrono::milliseconds limit) {
    return m_queue.RunUntil([&] { return m_ended || done(); }, limit) && done();
}

bool HeadlessPanel::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return m_queue.RunUntil([&] { return m_ended || done(); }, limit);
}

void HeadlessPanel::OpenLink(std::unique_ptr<spreadsheet::engine::Workbook> saved) {
    m_linkedWorkbook = Text(Control::FileBoxExcelLink);
    ++m_linksOpened;
    m_linksOpenedFromTheSave += saved ? 1 : 0;
}

void HeadlessPanel::EndProgram(int exitCode) {
    if (m_ended) {
        return;
    }
    m_ended = true;
    m_exitCode = exitCode;
    if (onEnd) {
        onEnd(exitCode);
    }
}

}  // namespace stimresp::frontpanel
