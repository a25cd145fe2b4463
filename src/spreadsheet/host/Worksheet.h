#pragma once
// A worksheet of an open workbook (see Application.h for the lifetime rules).

#include <string>
#include <string_view>

#include "spreadsheet/host/ChartAutomation.h"
#include "spreadsheet/host/Range.h"
#include "spreadsheet/host/detail/SheetRef.h"

namespace stimresp::spreadsheet::host {

class Workbook;

// An embedded chart of a sheet; its Chart is the chart itself.
class ChartObject {
public:
    host::Chart Chart() const { return m_chart; }

private:
    friend class Worksheet;
    explicit ChartObject(host::Chart chart) : m_chart(std::move(chart)) {}
    host::Chart m_chart;
};

class Worksheet {
public:
    const std::string& Name() const;

    // Makes this the active sheet of its workbook and that workbook the active one. A
    // hidden sheet cannot be activated (HostError).
    void Activate();
    bool IsActive() const;

    // kSheetVisible, kSheetHidden or kSheetVeryHidden (kept as hidden). Hiding the last
    // visible sheet is refused; hiding the active sheet activates the next visible one.
    int Visible() const;
    void SetVisible(int visibility);

    // The cell at a 1-based row and column; off-sheet positions are a HostError.
    host::Range Cells(int row, int column) const;
    // The range at an address: "A1", "e2", "$A$2:$B$1025". A malformed or off-sheet
    // address is a HostError quoting it.
    host::Range Range(std::string_view address) const;

    // The embedded charts, 1-based; a position beyond them is a HostError.
    ChartObject ChartObjects(int index) const;
    int ChartObjectCount() const;

    // Saves the sheet's workbook to `path`, which becomes its file.
    void SaveAs(const std::string& path);

    host::Workbook Parent() const;
    engine::Sheet& Engine() const;

private:
    friend class Workbook;
    friend class Range;
    friend class Application;
    friend class Chart;
    explicit Worksheet(detail::SheetRef sheet) : m_sheet(std::move(sheet)) {}
    detail::SheetRef m_sheet;
};

}  // namespace stimresp::spreadsheet::host
