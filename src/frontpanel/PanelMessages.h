#pragma once
// The front panel's message boxes, and whether the program has ended. A box lets the event
// loop run while it is open (the window's modal dialogs), so a driver event handled meanwhile
// may end the program: every box therefore tells its caller whether to go on. Once the program
// has ended, a handler returns at once and touches neither the panel nor the requests.
//
// Owner's thread only.

#include <optional>
#include <string>
#include <string_view>

#include "common/Dialogs.h"

namespace stimresp::frontpanel {

inline constexpr std::string_view kTitleError = "Error";

// What a step that may end the program leaves to its caller.
enum class [[nodiscard]] Flow{
    GoOn,
    Ended,  // the program has ended: return at once
};

class PanelMessages {
public:
    explicit PanelMessages(common::Dialogs& dialogs) : m_dialogs(dialogs) {}

    // A box with an OK button.
    Flow Tell(std::string_view text, std::string_view title);
    // The answer; nothing when the program ended while the box was open.
    std::optional<common::DialogAnswer> Ask(std::string_view text, common::DialogButtons buttons,
                                            std::string_view title);
    // The text entered; nothing when the program ended while the box was open.
    std::optional<std::string> AskText(std::string_view prompt, std::string_view title,
                                       std::string_view defaultText);

    bool Ended() const { return m_ended; }
    Flow Now() const { return m_ended ? Flow::Ended : Flow::GoOn; }
    void SetEnded() { m_ended = true; }

    common::Dialogs& Dialogs() const { return m_dialogs; }

private:
    common::Dialogs& m_dialogs;
    bool m_ended = false;
};

}  // namespace stimresp::frontpanel
