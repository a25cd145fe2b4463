#include "frontpanel/window/CaptionWidgets.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace stimresp::frontpanel {

QFont FittedFont(const QFont& base, const QString& text, const QRect& room, int flags) {
    constexpr double kSmallest = 6.0;
    QFont font = base;
    for (double size = base.pointSizeF(); size >= kSmallest; size -= 0.5) {
        font.setPointSizeF(size);
        const QRect needed = QFontMetrics(font).boundingRect(room, flags, text);
        if (needed.width() <= room.width() && needed.height() <= room.height()) {
            break;
        }
    }
    return font;
}

void CaptionButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    constexpr int kFlags = Qt::AlignCenter | Qt::TextWordWrap;
    painter.setFont(FittedFont(font(), caption, contents, kFlags));
    style()->drawItemText(&painter, contents, kFlags, option.palette, isEnabled(), caption,
                          QPalette::ButtonText);
}

void ThreeStateCheckBox::nextCheckState() {
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void ThreeStateCheckBox::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    painter.drawControl(QStyle::CE_CheckBox, option);
    option.text = caption;
    QRect contents = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    contents.setRight(rect().right());
    constexpr int kFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
    painter.setFont(FittedFont(font(), caption, contents, kFlags));
    style()->drawItemText(&painter, contents, kFlags, option.palette, isEnabled(), caption,
                          QPalette::WindowText);
}

}  // namespace stimresp::frontpanel
