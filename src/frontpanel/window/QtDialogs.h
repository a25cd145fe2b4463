#pragma once
// The program's dialogs as Qt message and input boxes: modal to the whole application, no
// icon, the title given. A carriage return in a text starts a new line.
//
// GUI thread only. The boxes run their own event loop while open, so queued calls (the
// driver's events) are handled meanwhile.

#include <QPointer>
#include <QWidget>

#include "common/Dialogs.h"

namespace stimresp::frontpanel {

class QtDialogs final : public common::Dialogs {
public:
    // The boxes are centred on parent while it is visible.
    void SetParent(QWidget* parent) { m_parent = parent; }

    common::DialogAnswer Message(std::string_view text, common::DialogButtons buttons,
                                 std::string_view title) override;
    std::string Input(std::string_view prompt, std::string_view title,
                      std::string_view defaultText) override;

private:
    QWidget* Parent() const;

    QPointer<QWidget> m_parent;
};

// Text for a Qt box: UTF-8 to QString, a lone carriage return (or CR LF) as one line break.
QString DialogText(std::string_view text);

}  // namespace stimresp::frontpanel
