#include "spreadsheet/host/Worksheet.h"

#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/host/HostConstants.h"
#include "spreadsheet/host/HostError.h"
#include "spreadsheet/host/WorkbookAutomation.h"
#include "spreadsheet/host/detail/Instance.h"

namespace stimresp::spreadsheet::host {

namespace {

std::string Quoted(const engine::Sheet& sheet) {
    return "\"" + sheet.Name() + "\"";
}

}  // namespace

const std::string& Worksheet::Name() const {
    return m_sheet.Use("Worksheet.Name").Name();
}

void Worksheet::Activate() {
    engine::Sheet& sheet = m_sheet.Use("Worksheet.Activate");
    if (!sheet.Visible()) {
        throw HostError("Worksheet.Activate: the sheet " + Quoted(sheet) +
                        " is hidden and cannot be activated");
    }
    engine::Workbook& workbook = sheet.Owner();
    workbook.SetActiveSheetIndex(workbook.IndexOf(sheet));
    m_sheet.instance->Activate(m_sheet.entry);
    m_sheet.entry->screenOutOfDate = true;
}

bool Worksheet::IsActive() const {
    engine::Sheet& sheet = m_sheet.Use("Worksheet.Activate");
    const engine::Workbook& workbook = sheet.Owner();
    return m_sheet.instance->ActiveWorkbook() == m_sheet.entry.get() &&
           workbook.ActiveSheetIndex() == workbook.IndexOf(sheet);
}

int Worksheet::Visible() const {
    return m_sheet.Use("Worksheet.Visible").Visible() ? kSheetVisible : kSheetHidden;
}

void Worksheet::SetVisible(int visibility) {
    engine::Sheet& sheet = m_sheet.Change("Worksheet.Visible");
    if (visibility != kSheetVisible && visibility != kSheetHidden &&
        visibility != kSheetVeryHidden) {
        throw HostError("Worksheet.Visible: unknown visibility " + std::to_string(visibility));
    }
    const bool visible = visibility == kSheetVisible;
    if (visible || !sheet.Visible()) {
        sheet.SetVisible(visible);
        return;
    }
    engine::Workbook& workbook = sheet.Owner();
    const size_t index = workbook.IndexOf(sheet);
    const size_t count = workbook.SheetCount();
    // The next visible sheet after this one, wrapping around.
    size_t next = index;
    for (size_t step = 1; step < count; ++step) {
        const size_t candidate = (index + step) % count;
        if (workbook.SheetAt(candidate).Visible()) {
            next = candidate;
            break;
        }
    }
    if (next == index) {
        throw HostError("Worksheet.Visible: " + Quoted(sheet) +
                        " is the only visible sheet of its workbook and cannot be hidden");
    }
    sheet.SetVisible(false);
    if (workbook.ActiveSheetIndex() == index) {
        workbook.SetActiveSheetIndex(next);
    }
}

Range Worksheet::Cells(int row, int column) const {
    m_sheet.Use("Worksheet.Cells");
    const engine::CellAddress cell{row, column};
    if (!engine::IsValidCell(cell)) {
        throw HostError("Worksheet.Cells: (" + std::to_string(row) + ", " + std::to_string(column) +
                        ") is not a cell of the sheet");
    }
    return host::Range(m_sheet, engine::CellRange(cell));
}

Range Worksheet::Range(std::string_view address) const {
    m_sheet.Use("Worksheet.Range");
    const auto area = engine::ParseRangeAddress(address);
    if (!area) {
        throw HostError("Worksheet.Range: \"" + std::string(address) +
                        "\" is not a valid range address");
    }
    return host::Range(m_sheet, *area);
}

ChartObject Worksheet::ChartObjects(int index) const {
    engine::Sheet& sheet = m_sheet.Use("Worksheet.ChartObjects");
    if (index < 1 || static_cast<size_t>(index) > sheet.Charts().size()) {
        throw HostError("Worksheet.ChartObjects: the sheet " + Quoted(sheet) + " has no chart " +
                        std::to_string(index) + " (it has " +
                        std::to_string(sheet.Charts().size()) + ")");
    }
    return ChartObject(host::Chart(m_sheet, static_cast<size_t>(index - 1)));
}

int Worksheet::ChartObjectCount() const {
    return static_cast<int>(m_sheet.Use("Worksheet.ChartObjects").Charts().size());
}

void Worksheet::SaveAs(const std::string& path) {
    Parent().SaveAs(path);
}

Workbook Worksheet::Parent() const {
    m_sheet.Use("Worksheet.Parent");
    return Workbook(m_sheet.instance, m_sheet.entry);
}

engine::Sheet& Worksheet::Engine() const {
    return m_sheet.Use("Worksheet");
}

}  // namespace stimresp::spreadsheet::host
