#include "frontpanel/window/sweep/PanelInputBlock.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLineEdit>

#include "frontpanel/window/Acquire.h"

namespace stimresp::frontpanel {

PanelInputBlock::PanelInputBlock(Acquire& panel) {
    m_watched.emplace_back(&panel);
    for (int i = 0; i < kControlCount; ++i) {
        QWidget* widget = panel.Widget(static_cast<Control>(i));
        if (qobject_cast<QAbstractButton*>(widget) != nullptr ||
            qobject_cast<QLineEdit*>(widget) != nullptr) {
            m_watched.emplace_back(widget);
        }
    }
    for (const QPointer<QWidget>& widget : m_watched) {
        widget->installEventFilter(this);
    }
}

PanelInputBlock::~PanelInputBlock() {
    for (const QPointer<QWidget>& widget : m_watched) {
        if (widget) {
            widget->removeEventFilter(this);
        }
    }
}

bool PanelInputBlock::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
            ++m_swallowed;
            return true;
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace stimresp::frontpanel
