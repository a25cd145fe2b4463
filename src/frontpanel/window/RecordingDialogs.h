#pragma once
// The window's dialogs with a record: every message box and input box goes on to the dialogs
// given (the Qt boxes, or a test's script) and is recorded as it was asked, so that a caller
// driving the panel (a sweep run from the window) can tell that a step of its showed a box.
//
// Threading: the GUI thread, as the dialogs it wraps.

#include <vector>

#include "common/Dialogs.h"

namespace stimresp::frontpanel {

class RecordingDialogs final : public common::Dialogs {
public:
    explicit RecordingDialogs(common::Dialogs& inner) : m_inner(inner) {}

    common::DialogAnswer Message(std::string_view text, common::DialogButtons buttons,
                                 std::string_view title) override;
    std::string Input(std::string_view prompt, std::string_view title,
                      std::string_view defaultText) override;

    // Every box asked so far, in order (the answers are the inner dialogs').
    const std::vector<common::DialogCall>& Calls() const { return m_calls; }

private:
    common::Dialogs& m_inner;
    std::vector<common::DialogCall> m_calls;
};

}  // namespace stimresp::frontpanel
