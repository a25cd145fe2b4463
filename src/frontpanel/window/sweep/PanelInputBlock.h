#pragma once
// While it lives, the panel's controls (its buttons, check and option buttons and boxes) and
// the panel's keys (Enter, Esc) take no mouse clicks, keys or wheel turns: for a sweep that
// drives the panel, so that the user cannot start, stop or retype it halfway. The controls
// stay as they are shown; closing the window still ends the program as usual.
//
// GUI thread only.

#include <QObject>
#include <QPointer>

#include <vector>

class QWidget;

namespace stimresp::frontpanel {

class Acquire;

class PanelInputBlock final : public QObject {
    Q_OBJECT

public:
    explicit PanelInputBlock(Acquire& panel);
    ~PanelInputBlock() override;

    // Input events swallowed so far.
    int Swallowed() const { return m_swallowed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QPointer<QWidget>> m_watched;
    int m_swallowed = 0;
};

}  // namespace stimresp::frontpanel
