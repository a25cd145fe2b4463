#pragma once
// One sheet of the workbook view: its cells in a grid and its charts in a strip beside
// it (right of the grid in a wide view, below it in a tall one), one chart above the
// other in chart-object order. A sheet without charts is all grid. Columns are as wide
// as the texts of their first 60 rows (at least a default column of 9 digits, at most
// 420 pixels); the widths a file keeps are not read.
//
// The charts are drawn when the page is first shown and again on each Refresh while it
// is shown; a page that is hidden only notes that it is out of date and catches up when
// it is shown, so refreshing a workbook costs the shown sheet only. Window thread only.

#include <QWidget>

#include <vector>

#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/xlsx/WorkbookPresentation.h"

class QSplitter;
class QTableView;

namespace stimresp::frontpanel::view {

class SheetChartView;
class SheetModel;

class SheetPage : public QWidget {
public:
    // The workbook and the presentation must outlive the page. inputFilter, when given,
    // is installed as event filter on the grid's viewport and on every chart view, so
    // that the owner sees their double clicks and context-menu requests.
    SheetPage(spreadsheet::engine::Workbook& workbook, size_t sheetIndex,
              const spreadsheet::xlsx::WorkbookPresentation& presentation,
              QObject* inputFilter = nullptr, QWidget* parent = nullptr);

    spreadsheet::engine::Sheet& Sheet() const;
    size_t SheetIndex() const { return m_sheetIndex; }

    // Reads the sheet again: the grid's extent and cells, and the charts if the page is
    // shown (otherwise when it is next shown).
    void Refresh();

    QTableView* Grid() const { return m_grid; }
    SheetModel* Model() const { return m_model; }
    // In chart-object order; empty for a sheet without charts.
    const std::vector<SheetChartView*>& Charts() const { return m_charts; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void MakeChartViews();
    void DrawCharts();
    void FitColumns();

    spreadsheet::engine::Workbook& m_workbook;
    size_t m_sheetIndex;
    const spreadsheet::xlsx::WorkbookPresentation& m_presentation;
    QObject* m_inputFilter;
    QSplitter* m_splitter;
    QTableView* m_grid;
    SheetModel* m_model;
    QWidget* m_chartStrip = nullptr;
    std::vector<SheetChartView*> m_charts;
    bool m_chartsCurrent = false;
    int m_fittedColumns = 0;
};

}  // namespace stimresp::frontpanel::view
