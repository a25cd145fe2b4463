#include "frontpanel/view/SheetModel.h"

#include <QFont>

#include <algorithm>

#include "frontpanel/view/CellText.h"

namespace stimresp::frontpanel::view {

namespace {

namespace engine = spreadsheet::engine;
namespace xlsx = spreadsheet::xlsx;

Qt::Alignment QtAlignment(xlsx::HorizontalAlignment styled, CellAlignment general) {
    switch (styled) {
        case xlsx::HorizontalAlignment::Left:
            return Qt::AlignLeft | Qt::AlignVCenter;
        case xlsx::HorizontalAlignment::Center:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case xlsx::HorizontalAlignment::Right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case xlsx::HorizontalAlignment::General:
            break;
    }
    switch (general) {
        case CellAlignment::Left:
            return Qt::AlignLeft | Qt::AlignVCenter;
        case CellAlignment::Center:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case CellAlignment::Right:
            return Qt::AlignRight | Qt::AlignVCenter;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

const xlsx::CellStyle kPlainStyle;

}  // namespace

SheetModel::SheetModel(QObject* parent) : QAbstractTableModel(parent) {}

void SheetModel::SetSheet(engine::Sheet* sheet, const xlsx::WorkbookPresentation* presentation) {
    beginResetModel();
    m_sheet = sheet;
    m_presentation = presentation;
    m_formats.clear();
    m_rows = 0;
    m_columns = 0;
    if (m_sheet != nullptr) {
        Extent(m_rows, m_columns);
    }
    endResetModel();
}

void SheetModel::Extent(int& rows, int& columns) const {
    rows = kMinimumRows;
    columns = kMinimumColumns;
    if (const auto used = m_sheet->UsedRange()) {
        rows = std::max(rows, used->last.row);
        columns = std::max(columns, used->last.column);
    }
}

void SheetModel::Refresh() {
    if (m_sheet == nullptr) {
        return;
    }
    m_formats.clear();
    int rows = 0;
    int columns = 0;
    Extent(rows, columns);
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
    if (columns > m_columns) {
        beginInsertColumns({}, m_columns, columns - 1);
        m_columns = columns;
        endInsertColumns();
    } else if (columns < m_columns) {
        beginRemoveColumns({}, columns, m_columns - 1);
        m_columns = columns;
        endRemoveColumns();
    }
    // The view repaints what it shows; nothing else is read now.
    emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
}

const NumberFormat& SheetModel::FormatOf(uint32_t style) const {
    auto found = m_formats.find(style);
    if (found == m_formats.end()) {
        const std::string& code =
            m_presentation != nullptr ? m_presentation->Style(style).numberFormat : "General";
        found = m_formats.emplace(style, NumberFormat(code)).first;
    }
    return found->second;
}

QString SheetModel::TextAt(int row, int column) const {
    return data(index(row - 1, column - 1), Qt::DisplayRole).toString();
}

int SheetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int SheetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_columns;
}

QVariant SheetModel::data(const QModelIndex& index, int role) const {
    if (m_sheet == nullptr || !index.isValid()) {
        return {};
    }
    const engine::CellAddress cell{index.row() + 1, index.column() + 1};
    if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole && role != Qt::FontRole &&
        role != Qt::ToolTipRole) {
        return {};
    }
    if (role == Qt::ToolTipRole) {
        const std::string formula = m_sheet->FormulaText(cell);
        return formula.empty() ? QVariant() : QVariant(QString::fromStdString(formula));
    }
    const uint32_t styleIndex = m_sheet->Style(cell);
    const xlsx::CellStyle& style =
        m_presentation != nullptr ? m_presentation->Style(styleIndex) : kPlainStyle;
    if (role == Qt::FontRole) {
        if (!style.bold && !style.italic) {
            return {};
        }
        QFont font;
        font.setBold(style.bold);
        font.setItalic(style.italic);
        return font;
    }
    const CellText shown =
        DisplayText(m_sheet->GetValue(cell), FormatOf(styleIndex), m_sheet->Owner().Dates());
    if (role == Qt::TextAlignmentRole) {
        return static_cast<int>(QtAlignment(style.alignment, shown.alignment));
    }
    return QString::fromStdString(shown.text);
}

QVariant SheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (orientation == Qt::Horizontal) {
        return QString::fromStdString(engine::ColumnName(section + 1));
    }
    return section + 1;
}

}  // namespace stimresp::frontpanel::view
