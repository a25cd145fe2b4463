#include "common/Dialogs.h"

namespace stimresp::common {

DialogAnswer ScriptedDialogs::Message(std::string_view text, DialogButtons buttons,
                                      std::string_view title) {
    m_calls.push_back(
        {DialogCall::Kind::Message, std::string(text), std::string(title), buttons, {}});
    if (buttons == DialogButtons::Ok) {
        return DialogAnswer::Ok;
    }
    if (m_yesNo.empty()) {
        return fallbackYesNo;
    }
    DialogAnswer answer = m_yesNo.front();
    m_yesNo.pop_front();
    return answer;
}

std::string ScriptedDialogs::Input(std::string_view prompt, std::string_view title,
                                   std::string_view defaultText) {
    m_calls.push_back({DialogCall::Kind::Input, std::string(prompt), std::string(title),
                       DialogButtons::Ok, std::string(defaultText)});
    if (m_inputs.empty()) {
        return fallbackInput;
    }
    std::string answer = std::move(m_inputs.front());
    m_inputs.pop_front();
    return answer;
}

}  // namespace stimresp::common
