#pragma once
// The modal dialogs of the program: a message box (OK, or Yes and No) and a text-input
// box. Every part that asks the user something goes through this interface, so the same
// routine runs in the window (Qt boxes), in tests and on the command line (scripted
// answers). Implementations are called on the thread that owns the user interface; the
// call returns when the box is closed.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stimresp::common {

// The title of every box that has no title of its own, and the source of library errors.
inline constexpr std::string_view kApplicationTitle = "Stimulus Response";

enum class DialogButtons { Ok, YesNo };
enum class DialogAnswer { Ok, Yes, No };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows text with the buttons and the title; returns the button pressed (Ok for an
    // OK box, whatever closed it).
    virtual DialogAnswer Message(std::string_view text, DialogButtons buttons,
                                 std::string_view title) = 0;

    // Asks for a line of text with a prompt, a title and a default answer. Returns the
    // text entered, or "" when the box was cancelled (as an input box does).
    virtual std::string Input(std::string_view prompt, std::string_view title,
                              std::string_view defaultText) = 0;
};

// One call made on a ScriptedDialogs, as it was asked.
struct DialogCall {
    enum class Kind { Message, Input } kind = Kind::Message;
    std::string text;  // the message, or the input prompt
    std::string title;
    DialogButtons buttons = DialogButtons::Ok;  // Message only
    std::string defaultText;                    // Input only
};

// Answers from a script, in order, and records every call. A message box with an OK
// button takes no answer from the script. When the script has no answer left, a Yes/No
// box gets `fallbackYesNo` and an input box gets `fallbackInput`; the command line uses
// this to answer every question the same way.
class ScriptedDialogs final : public Dialogs {
public:
    ScriptedDialogs() = default;

    void AnswerYes() { m_yesNo.push_back(DialogAnswer::Yes); }
    void AnswerNo() { m_yesNo.push_back(DialogAnswer::No); }
    void AnswerInput(std::string text) { m_inputs.push_back(std::move(text)); }

    DialogAnswer fallbackYesNo = DialogAnswer::No;
    std::string fallbackInput;

    DialogAnswer Message(std::string_view text, DialogButtons buttons,
                         std::string_view title) override;
    std::string Input(std::string_view prompt, std::string_view title,
                      std::string_view defaultText) override;

    const std::vector<DialogCall>& Calls() const { return m_calls; }
    // Answers given to the script that were never asked for.
    size_t UnusedAnswers() const { return m_yesNo.size() + m_inputs.size(); }

private:
    std::deque<DialogAnswer> m_yesNo;
    std::deque<std::string> m_inputs;
    std::vector<DialogCall> m_calls;
};

}  // namespace stimresp::common
