#include "frontpanel/window/RecordingDialogs.h"

namespace stimresp::frontpanel {

common::DialogAnswer RecordingDialogs::Message(std::string_view text, common::DialogButtons buttons,
                                               std::string_view title) {
    common::DialogCall call;
    call.kind = common::DialogCall::Kind::Message;
    call.text = std::string(text);
    call.title = std::string(title);
    call.buttons = buttons;
    m_calls.push_back(std::move(call));
    return m_inner.Message(text, buttons, title);
}

std::string RecordingDialogs::Input(std::string_view prompt, std::string_view title,
                                    std::string_view defaultText) {
    common::DialogCall call;
    call.kind = common::DialogCall::Kind::Input;
    call.text = std::string(prompt);
    call.title = std::string(title);
    call.defaultText = std::string(defaultText);
    m_calls.push_back(std::move(call));
    return m_inner.Input(prompt, title, defaultText);
}

}  // namespace stimresp::frontpanel
