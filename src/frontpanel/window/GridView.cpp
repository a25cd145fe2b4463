#include "frontpanel/window/GridView.h"

#include <algorithm>

#include <QAbstractButton>
#include <QEvent>
#include <QHeaderView>
#include <QStyleOptionHeader>
#include <QStylePainter>

namespace stimresp::frontpanel {

GridModel::GridModel(const GridTextStore& store, QObject* parent)
    : QAbstractTableModel(parent), m_store(store) {
    m_dataRows = store.Rows() - 1;
    m_dataColumns = store.Columns() - 1;
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_dataRows;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_dataColumns;
}

QString GridModel::CellText(int row, int column) const {
    if (row < 0 || column < 0 || row >= m_store.Rows() || column >= m_store.Columns()) {
        return {};
    }
    const std::string& text = m_store.Text(
        GridCellIndex(m_store, static_cast<int16_t>(row), static_cast<int16_t>(column)));
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return CellText(index.row() + 1, index.column() + 1);
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return orientation == Qt::Horizontal ? CellText(0, section + 1) : CellText(section + 1, 0);
}

void GridModel::Refresh() {
    const int rows = m_store.Rows() - 1;
    const int columns = m_store.Columns() - 1;
    // Rows are added or removed at the end, as the store does, so the view keeps its place.
    if (rows > m_dataRows) {
        beginInsertRows({}, m_dataRows, rows - 1);
        m_dataRows = rows;
        endInsertRows();
    } else if (rows < m_dataRows) {
        beginRemoveRows({}, rows, m_dataRows - 1);
        m_dataRows = rows;
        endRemoveRows();
    }
    if (columns != m_dataColumns) {
        beginResetModel();
        m_dataColumns = columns;
        endResetModel();
    }
    if (m_dataRows > 0 && m_dataColumns > 0) {
        emit dataChanged(index(0, 0), index(m_dataRows - 1, m_dataColumns - 1));
        emit headerDataChanged(Qt::Vertical, 0, m_dataRows - 1);
    }
    emit headerDataChanged(Qt::Horizontal, 0, std::max(0, m_dataColumns - 1));
}

GridView::GridView(const GridTextStore& store, QWidget* parent)
    : QTableView(parent), m_model(new GridModel(store, this)) {
    setModel(m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_corner = findChild<QAbstractButton*>();
    if (m_corner != nullptr) {
        m_corner->installEventFilter(this);
    }
}

void GridView::Refresh(int firstColumnWidth, const std::array<int, 2>& columnWidths) {
    m_model->Refresh();
    if (firstColumnWidth > 0) {
        verticalHeader()->setFixedWidth(firstColumnWidth);
    }
    for (int column = 0; column < 2 && column < m_model->columnCount(); ++column) {
        if (columnWidths[static_cast<size_t>(column)] > 0) {
            setColumnWidth(column, columnWidths[static_cast<size_t>(column)]);
        }
    }
    if (m_corner != nullptr) {
        m_corner->update();
    }
}

// The corner shows the heading of column 0, drawn as a header section.
bool GridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_corner && event->type() == QEvent::Paint) {
        QStylePainter painter(m_corner);
        QStyleOptionHeader option;
        option.initFrom(m_corner);
        option.rect = m_corner->rect();
        option.text = m_model->CellText(0, 0);
        option.textAlignment = Qt::AlignCenter;
        option.position = QStyleOptionHeader::OnlyOneSection;
        option.state |= QStyle::State_Enabled;
        option.palette.setCurrentColorGroup(QPalette::Active);
        painter.drawControl(QStyle::CE_Header, option);
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

}  // namespace stimresp::frontpanel
