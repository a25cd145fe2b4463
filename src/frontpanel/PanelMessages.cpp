#include "frontpanel/PanelMessages.h"

namespace stimresp::frontpanel {

Flow PanelMessages::Tell(std::string_view text, std::string_view title) {
    m_dialogs.Message(text, common::DialogButtons::Ok, title);
    return Now();
}

std::optional<common::DialogAnswer> PanelMessages::Ask(std::string_view text,
                                                       common::DialogButtons buttons,
                                                       std::string_view title) {
    const common::DialogAnswer answer = m_dialogs.Message(text, buttons, title);
    if (m_ended) {
        return std::nullopt;
    }
    return answer;
}

std::optional<std::string> PanelMessages::AskText(std::string_view prompt, std::string_view title,
                                                  std::string_view defaultText) {
    std::string answer = m_dialogs.Input(prompt, title, defaultText);
    if (m_ended) {
        return std::nullopt;
    }
    return answer;
}

}  // namespace stimresp::frontpanel
