#pragma once
// The grid MSFlexGrid1: a table view over the front panel's grid text store. Row 0 of the
// store (the headings) is the view's horizontal header, column 0 (the sample numbers) its
// vertical header, and cell (0, 0) is drawn in the corner, so the heading row and the first
// column stay in place while the data scroll. Rows have one fixed height, so 32767 rows
// scroll without measuring any of them.
//
// GUI thread only. The store is owned by the window and outlives the view.

#include <array>

#include <QAbstractTableModel>
#include <QTableView>

#include "frontpanel/GridTextStore.h"

namespace stimresp::frontpanel {

class GridModel final : public QAbstractTableModel {
public:
    GridModel(const GridTextStore& store, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The store's text of a grid cell (row 0 and column 0 included).
    QString CellText(int row, int column) const;
    // The store changed: rows added or removed, texts rewritten.
    void Refresh();

private:
    const GridTextStore& m_store;
    int m_dataRows = 0;
    int m_dataColumns = 0;
};

class GridView final : public QTableView {
public:
    GridView(const GridTextStore& store, QWidget* parent);

    GridModel& Model() { return *m_model; }
    // Rows and texts from the store, column widths in pixels (column 0 is the row header).
    void Refresh(int firstColumnWidth, const std::array<int, 2>& columnWidths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    GridModel* m_model;
    QWidget* m_corner = nullptr;
};

}  // namespace stimresp::frontpanel
