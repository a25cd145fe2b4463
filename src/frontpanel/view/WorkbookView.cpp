#include "frontpanel/view/WorkbookView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

#include "frontpanel/view/SheetPage.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::frontpanel::view {

namespace engine = spreadsheet::engine;
namespace xlsx = spreadsheet::xlsx;

WorkbookView::WorkbookView(QWidget* parent)
    : QWidget(parent),
      m_opener([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      m_stack(new QStackedWidget(this)),
      m_message(new QLabel),
      m_tabs(new QTabWidget),
      m_openAction(new QAction(tr("Open in spreadsheet program"), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setDocumentMode(true);
    m_stack->addWidget(m_message);
    m_stack->addWidget(m_tabs);
    m_stack->setCurrentWidget(m_message);
    connect(m_openAction, &QAction::triggered, this, [this] { OpenInSpreadsheetProgram(); });
    UpdateOpenAction();
}

WorkbookView::~WorkbookView() {
    ClearTabs();
}

bool WorkbookView::OpenLink(const std::filesystem::path& path) {
    CloseLink();
    std::unique_ptr<engine::Workbook> workbook;
    try {
        workbook = xlsx::ReadWorkbook(path);
    } catch (const std::exception& error) {
        m_error = QString::fromStdString(error.what());
        ShowMessage(m_error);
        return false;
    }
    Link(path, std::move(workbook));
    return true;
}

void WorkbookView::OpenLink(const std::filesystem::path& path,
                            std::unique_ptr<engine::Workbook> content) {
    CloseLink();
    Link(path, std::move(content));
}

void WorkbookView::Link(const std::filesystem::path& path,
                        std::unique_ptr<engine::Workbook> content) {
    m_owned = std::move(content);
    std::error_code ignored;
    m_file = std::filesystem::absolute(path, ignored);
    Show(m_owned.get());
}

void WorkbookView::CloseLink() {
    ClearTabs();
    m_workbook = nullptr;
    m_owned.reset();
    m_presentation = {};
    m_presentationSource = nullptr;
    m_sheetKeys.clear();
    m_file.clear();
    m_error.clear();
    ShowMessage({});
    UpdateOpenAction();
}

void WorkbookView::ShowWorkbook(engine::Workbook& workbook) {
    CloseLink();
    Show(&workbook);
}

void WorkbookView::Show(engine::Workbook* workbook) {
    m_workbook = workbook;
    m_presentation = xlsx::WorkbookPresentation::Read(*workbook);
    m_presentationSource = workbook->Source().get();
    m_sheetKeys = SheetKeys();
    m_activeSheet = workbook->ActiveSheetIndex();
    BuildTabs(m_activeSheet);
    m_stack->setCurrentWidget(m_tabs);
    UpdateOpenAction();
}

std::vector<WorkbookView::SheetKey> WorkbookView::SheetKeys() const {
    std::vector<SheetKey> keys;
    for (size_t i = 0; i < m_workbook->SheetCount(); ++i) {
        const engine::Sheet& sheet = m_workbook->SheetAt(i);
        keys.push_back({&sheet, sheet.Name(), sheet.Visible()});
    }
    return keys;
}

void WorkbookView::ClearTabs() {
    while (m_tabs->count() > 0) {
        QWidget* page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        delete page;
    }
}

void WorkbookView::BuildTabs(size_t shownSheet) {
    ClearTabs();
    int shownTab = -1;
    for (size_t i = 0; i < m_workbook->SheetCount(); ++i) {
        const engine::Sheet& sheet = m_workbook->SheetAt(i);
        if (!sheet.Visible()) {
            continue;
        }
        auto* page = new SheetPage(*m_workbook, i, m_presentation, this);
        const int tab = m_tabs->addTab(page, QString::fromStdString(sheet.Name()));
        if (i == shownSheet) {
            shownTab = tab;
        }
    }
    if (shownTab >= 0) {
        m_tabs->setCurrentIndex(shownTab);
    }
}

void WorkbookView::Refresh() {
    if (m_workbook == nullptr) {
        return;
    }
    if (m_workbook->Source().get() != m_presentationSource) {
        m_presentation = xlsx::WorkbookPresentation::Read(*m_workbook);
        m_presentationSource = m_workbook->Source().get();
    }
    const size_t active = m_workbook->ActiveSheetIndex();
    const std::vector<SheetKey> keys = SheetKeys();
    if (keys != m_sheetKeys) {
        // Sheets came, went or changed name or visibility: the tabs are made anew, on the
        // sheet that was shown if it is still there.
        size_t shown = active;
        if (active == m_activeSheet) {
            if (auto* page = dynamic_cast<SheetPage*>(m_tabs->currentWidget())) {
                const engine::Sheet* current = m_sheetKeys[page->SheetIndex()].sheet;
                for (size_t i = 0; i < keys.size(); ++i) {
                    if (keys[i].sheet == current) {
                        shown = i;
                    }
                }
            }
        }
        m_sheetKeys = keys;
        m_activeSheet = active;
        BuildTabs(shown);
        return;
    }
    if (active != m_activeSheet) {
        m_activeSheet = active;
        for (int tab = 0; tab < m_tabs->count(); ++tab) {
            if (static_cast<SheetPage*>(m_tabs->widget(tab))->SheetIndex() == active) {
                m_tabs->setCurrentIndex(tab);
            }
        }
    }
    for (SheetPage* page : Pages()) {
        page->Refresh();
    }
}

std::vector<SheetPage*> WorkbookView::Pages() const {
    std::vector<SheetPage*> pages;
    for (int tab = 0; tab < m_tabs->count(); ++tab) {
        pages.push_back(static_cast<SheetPage*>(m_tabs->widget(tab)));
    }
    return pages;
}

SheetPage* WorkbookView::PageOf(const std::string& sheetName) const {
    for (SheetPage* page : Pages()) {
        if (page->Sheet().Name() == sheetName) {
            return page;
        }
    }
    return nullptr;
}

bool WorkbookView::OpenInSpreadsheetProgram() {
    if (m_file.empty() || !m_opener) {
        return false;
    }
    return m_opener(QUrl::fromLocalFile(QString::fromStdString(m_file.string())));
}

void WorkbookView::SetFileOpener(std::function<bool(const QUrl&)> opener) {
    m_opener = std::move(opener);
}

void WorkbookView::UpdateOpenAction() {
    m_openAction->setEnabled(!m_file.empty());
}

void WorkbookView::ShowMessage(const QString& text) {
    m_message->setText(text);
    m_stack->setCurrentWidget(m_message);
}

bool WorkbookView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        OpenInSpreadsheetProgram();
        return false;
    }
    if (event->type() == QEvent::ContextMenu) {
        QMenu menu(this);
        menu.addAction(m_openAction);
        menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace stimresp::frontpanel::view
