#include "frontpanel/window/SpreadsheetWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "frontpanel/view/WorkbookView.h"

namespace stimresp::frontpanel {
namespace {

// Room for a sheet's grid beside its two charts.
constexpr int kWidth = 1000;
constexpr int kHeight = 700;

}  // namespace

SpreadsheetWindow::SpreadsheetWindow(std::function<QString()> title)
    : m_title(std::move(title)), m_view(std::make_unique<view::WorkbookView>()) {
    m_view->setObjectName(QStringLiteral("SpreadsheetWindow"));
    m_view->setWindowFlag(Qt::Window);
    m_view->resize(kWidth, kHeight);
}

SpreadsheetWindow::~SpreadsheetWindow() {
    m_view->CloseLink();
}

QWidget* SpreadsheetWindow::Window() const {
    return m_view.get();
}

void SpreadsheetWindow::VisibleChanged(bool visible, spreadsheet::engine::Workbook* active) {
    m_view->CloseLink();
    m_shown = nullptr;
    if (!visible) {
        m_view->hide();
        // Its own activation may still be on its way from the window system: the window
        // that was active before asks for it after that.
        if (m_activeBefore != nullptr && m_activeBefore->isVisible()) {
            m_activeBefore->activateWindow();
        }
        return;
    }
    if (QWidget* active = QApplication::activeWindow(); active != m_view.get()) {
        m_activeBefore = active;
    }
    if (m_title) {
        m_view->setWindowTitle(m_title());
    }
    m_view->show();
    m_view->raise();
    m_view->activateWindow();
    if (active != nullptr) {
        m_view->ShowWorkbook(*active);
        m_shown = active;
    }
    DrawNow();
}

void SpreadsheetWindow::WorkbookChanged(spreadsheet::engine::Workbook& workbook) {
    if (m_shown == &workbook) {
        m_view->Refresh();
    } else {
        m_view->ShowWorkbook(workbook);
        m_shown = &workbook;
    }
    DrawNow();
}

void SpreadsheetWindow::WorkbookClosed(spreadsheet::engine::Workbook& workbook) {
    if (m_shown != &workbook) {
        return;
    }
    m_view->CloseLink();
    m_shown = nullptr;
    DrawNow();
}

void SpreadsheetWindow::DrawNow() {
    if (!m_view->isVisible()) {
        return;
    }
    // Only the layouts and the chart items that a redrawn chart let go (Qt Charts frees an
    // axis's items later): the other posted events, the driver's among them, wait for the
    // event loop, as they would while any other handler runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    m_view->repaint();
}

}  // namespace stimresp::frontpanel
