#pragma once
// The cells of one worksheet as a table model: the sheet from A1 to the last used cell
// (at least a screenful), each cell's text as a spreadsheet shows it (its value in the
// number format of its style; formulas by their values), aligned and in the font its
// style says; the formula text as the tool tip. Nothing is copied: the texts are made as
// the view asks for the cells it paints, so a sheet of 16384 rows costs what a screenful
// does.
//
// Values are read through Sheet::GetValue: in automatic calculation a formula that is out
// of date is computed when it is shown, as a spreadsheet does; in manual calculation the
// values of the last calculation are shown. Window thread only; the sheet and the
// presentation must outlive the model or be replaced through SetSheet first.

#include <QAbstractTableModel>

#include <unordered_map>

#include "frontpanel/view/CellText.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/WorkbookPresentation.h"

namespace stimresp::frontpanel::view {

class SheetModel : public QAbstractTableModel {
public:
    // An empty sheet still shows this many rows and columns, as a spreadsheet does.
    static constexpr int kMinimumRows = 40;
    static constexpr int kMinimumColumns = 10;

    explicit SheetModel(QObject* parent = nullptr);

    // nullptr empties the model.
    void SetSheet(spreadsheet::engine::Sheet* sheet,
                  const spreadsheet::xlsx::WorkbookPresentation* presentation);
    // The sheet's current extent and cells: rows and columns are added or removed as the
    // used range changed, and every shown cell is read again when it is next painted.
    void Refresh();

    // The text shown for a cell (1-based), for tests and tool code.
    QString TextAt(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const NumberFormat& FormatOf(uint32_t style) const;
    void Extent(int& rows, int& columns) const;

    spreadsheet::engine::Sheet* m_sheet = nullptr;
    const spreadsheet::xlsx::WorkbookPresentation* m_presentation = nullptr;
    int m_rows = 0;
    int m_columns = 0;
    mutable std::unordered_map<uint32_t, NumberFormat> m_formats;  // parsed once per style
};

}  // namespace stimresp::frontpanel::view
