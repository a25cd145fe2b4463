#pragma once
// Buttons and check boxes whose caption wraps onto further lines when it is wider than the
// control, as the window's long captions need ("Save Current Set of AO Data to Text File" on
// a button 3135 twips wide), and is drawn smaller when even that does not fit the control's
// height. The caption stays the widget's text() and the widget's font() stays as set.
//
// ThreeStateCheckBox shows the greyed state when the program sets it; a click by the user
// only ever toggles between unchecked and checked (greyed goes to checked).
//
// GUI thread only.

#include <QCheckBox>
#include <QFont>
#include <QPushButton>
#include <QRect>
#include <QString>

namespace stimresp::frontpanel {

// The font, down from base in half points to 6 points at the least, in which text drawn with
// the flags (Qt::TextWordWrap or not) fits the room.
QFont FittedFont(const QFont& base, const QString& text, const QRect& room, int flags);

class CaptionButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ThreeStateCheckBox final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace stimresp::frontpanel
