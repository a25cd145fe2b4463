#include "frontpanel/view/SheetPage.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "frontpanel/view/SheetChartView.h"
#include "frontpanel/view/SheetModel.h"

namespace stimresp::frontpanel::view {

namespace {

// Column widths follow the texts of the first rows, between a default column and a wide one.
constexpr int kFitRows = 60;
constexpr int kMaximumColumnWidth = 420;

}  // namespace

SheetPage::SheetPage(spreadsheet::engine::Workbook& workbook, size_t sheetIndex,
                     const spreadsheet::xlsx::WorkbookPresentation& presentation,
                     QObject* inputFilter, QWidget* parent)
    : QWidget(parent),
      m_workbook(workbook),
      m_sheetIndex(sheetIndex),
      m_presentation(presentation),
      m_inputFilter(inputFilter),
      m_splitter(new QSplitter(this)),
      m_grid(new QTableView),
      m_model(new SheetModel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    m_model->SetSheet(&Sheet(), &m_presentation);
    m_grid->setModel(m_model);
    m_grid->setWordWrap(false);
    m_grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Fixed row heights: the grid never asks 16384 rows for their size.
    QHeaderView* rows = m_grid->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->horizontalHeader()->setDefaultSectionSize(
        m_grid->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 9 + 8);
    if (m_inputFilter != nullptr) {
        m_grid->viewport()->installEventFilter(m_inputFilter);
    }
    m_splitter->addWidget(m_grid);
    m_splitter->setChildrenCollapsible(false);
    FitColumns();
    MakeChartViews();
}

spreadsheet::engine::Sheet& SheetPage::Sheet() const {
    return m_workbook.SheetAt(m_sheetIndex);
}

void SheetPage::MakeChartViews() {
    const size_t count = Sheet().Charts().size();
    if (count == m_charts.size()) {
        return;
    }
    delete m_chartStrip;
    m_chartStrip = nullptr;
    m_charts.clear();
    if (count == 0) {
        return;
    }
    m_chartStrip = new QWidget;
    auto* strip = new QVBoxLayout(m_chartStrip);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(2);
    for (size_t i = 0; i < count; ++i) {
        auto* view = new SheetChartView;
        if (m_inputFilter != nullptr) {
            view->viewport()->installEventFilter(m_inputFilter);
        }
        strip->addWidget(view);
        m_charts.push_back(view);
    }
    m_splitter->addWidget(m_chartStrip);
    m_splitter->setStretchFactor(0, 2);
    m_splitter->setStretchFactor(1, 3);
    m_chartsCurrent = false;
}

void SheetPage::DrawCharts() {
    const spreadsheet::engine::Sheet& sheet = Sheet();
    for (size_t i = 0; i < m_charts.size(); ++i) {
        m_charts[i]->Show(sheet.Charts()[i], m_workbook, m_presentation.Chart(m_sheetIndex, i));
    }
    m_chartsCurrent = true;
}

void SheetPage::FitColumns() {
    const int columns = m_model->columnCount();
    const int rows = std::min(m_model->rowCount(), kFitRows);
    QHeaderView* header = m_grid->horizontalHeader();
    const int minimum = header->defaultSectionSize();
    QFont bold = m_grid->font();
    bold.setBold(true);
    const QFontMetrics plainMetrics(m_grid->font());
    const QFontMetrics boldMetrics(bold);
    for (int column = m_fittedColumns; column < columns; ++column) {
        int width = minimum;
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = m_model->index(row, column);
            const QString text = m_model->data(index, Qt::DisplayRole).toString();
            if (text.isEmpty()) {
                continue;
            }
            const bool isBold = m_model->data(index, Qt::FontRole).value<QFont>().bold();
            width =
                std::max(width, (isBold ? boldMetrics : plainMetrics).horizontalAdvance(text) + 10);
        }
        header->resizeSection(column, std::min(width, kMaximumColumnWidth));
    }
    m_fittedColumns = columns;
}

void SheetPage::Refresh() {
    m_model->Refresh();
    FitColumns();
    MakeChartViews();
    m_chartsCurrent = false;
    if (isVisible()) {
        DrawCharts();
    }
}

void SheetPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_chartsCurrent) {
        DrawCharts();
    }
}

void SheetPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Charts beside a wide grid, below a tall one.
    const QSize size = event->size();
    m_splitter->setOrientation(size.width() >= size.height() ? Qt::Horizontal : Qt::Vertical);
}

}  // namespace stimresp::frontpanel::view
