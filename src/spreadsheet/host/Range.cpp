#include "spreadsheet/host/Range.h"

#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/host/HostConstants.h"
#include "spreadsheet/host/HostError.h"
#include "spreadsheet/host/Worksheet.h"
#include "spreadsheet/host/detail/Guard.h"
#include "spreadsheet/host/detail/Instance.h"

namespace stimresp::spreadsheet::host {

namespace {

template <typename F>
void ForEachCell(const engine::RangeAddress& area, F&& visit) {
    for (int32_t row = area.first.row; row <= area.last.row; ++row) {
        for (int32_t column = area.first.column; column <= area.last.column; ++column) {
            visit(engine::CellAddress{row, column});
        }
    }
}

}  // namespace

engine::Value Range::Value() const {
    return Use("Range.Value").GetValue(m_area.first);
}

std::vector<engine::Value> Range::Values() const {
    engine::Sheet& sheet = Use("Range.Value");
    std::vector<engine::Value> values(static_cast<size_t>(RowCount()) *
                                      static_cast<size_t>(ColumnCount()));
    sheet.GetValues(m_area, values);
    return values;
}

void Range::SetValue(const engine::Value& value) {
    engine::Sheet& sheet = m_sheet.Change("Range.Value");
    if (value.IsText() && value.AsText().starts_with('=')) {
        SetValue(value.AsText());
        return;
    }
    detail::Guarded("Range.Value", [&] {
        ForEachCell(m_area, [&](engine::CellAddress cell) { sheet.SetValue(cell, value); });
    });
}

void Range::SetValue(double number) {
    SetValue(engine::Value::Number(number));
}

void Range::SetValue(int number) {
    SetValue(engine::Value::Number(number));
}

void Range::SetValue(std::string_view text) {
    engine::Sheet& sheet = m_sheet.Change("Range.Value");
    if (!text.starts_with('=')) {
        const engine::Value value = text.empty() ? engine::Value() : engine::Value::Text(text);
        ForEachCell(m_area, [&](engine::CellAddress cell) { sheet.SetValue(cell, value); });
        return;
    }
    if (const auto error = sheet.SetFormula(m_area.first, text)) {
        throw HostError("Range.Value: the formula \"" + std::string(text) +
                        "\" is not valid: " + error->message + " (at character " +
                        std::to_string(error->position + 1) + ")");
    }
    ForEachCell(m_area, [&](engine::CellAddress cell) {
        if (!(cell == m_area.first)) {
            sheet.CopyFormula(m_area.first, cell);
        }
    });
}

void Range::SetValue(const Range& source) {
    engine::Sheet& sheet = m_sheet.Change("Range.Value");
    engine::Sheet& from = source.Use("Range.Value");
    detail::Guarded("Range.Value", [&] { sheet.SetValuesFrom(from, source.m_area, m_area); });
}

void Range::SetConstants(std::span<engine::Value> values) {
    engine::Sheet& sheet = m_sheet.Change("Range.Value");
    detail::Guarded("Range.Value", [&] { sheet.SetValues(m_area, values); });
}

void Range::Clear() {
    engine::Sheet& sheet = m_sheet.Change("Range.Clear");
    detail::Guarded("Range.Clear", [&] { sheet.Clear(m_area); });
}

void Range::FillDown() {
    engine::Sheet& sheet = m_sheet.Change("Range.FillDown");
    detail::Guarded("Range.FillDown", [&] { sheet.FillDown(m_area); });
}

void Range::Select() {
    engine::Sheet& sheet = Use("Range.Select");
    if (!Parent().IsActive()) {
        throw HostError("Range.Select: the sheet \"" + sheet.Name() +
                        "\" is not the active sheet; activate it first");
    }
    sheet.SetSelection(m_area);
}

void Range::Sort(const Range& key1, int order1, int header, int orderCustom, bool matchCase,
                 int orientation) {
    engine::Sheet& sheet = m_sheet.Change("Range.Sort");
    if (&key1.Use("Range.Sort") != &sheet) {
        throw HostError("Range.Sort: the key " + key1.Address() + " is not on the sheet \"" +
                        sheet.Name() + "\"");
    }
    const int32_t keyColumn = key1.m_area.first.column;
    if (keyColumn < m_area.first.column || keyColumn > m_area.last.column) {
        throw HostError("Range.Sort: the key " + key1.Address() + " is outside the range " +
                        Address());
    }
    if (order1 != kSortAscending && order1 != kSortDescending) {
        throw HostError("Range.Sort: unknown Order1 " + std::to_string(order1));
    }
    if (header != kSortHeaderNo && header != kSortHeaderYes && header != kSortHeaderGuess) {
        throw HostError("Range.Sort: unknown Header " + std::to_string(header));
    }
    if (orderCustom != kSortOrderNormal) {
        throw HostError("Range.Sort: OrderCustom " + std::to_string(orderCustom) +
                        " (a custom sort list) is not supported");
    }
    if (orientation != kSortTopToBottom) {
        throw HostError("Range.Sort: Orientation " + std::to_string(orientation) +
                        " is not supported; only top to bottom (1) is");
    }
    bool hasHeader = header == kSortHeaderYes;
    if (header == kSortHeaderGuess && RowCount() > 1) {
        const engine::Value first = sheet.GetValue({m_area.first.row, keyColumn});
        const engine::Value second = sheet.GetValue({m_area.first.row + 1, keyColumn});
        hasHeader = first.IsText() && !second.IsText();
    }
    engine::SortOptions options;
    options.keyColumn = keyColumn;
    options.order =
        order1 == kSortDescending ? engine::SortOrder::Descending : engine::SortOrder::Ascending;
    options.hasHeader = hasHeader;
    options.matchCase = matchCase;
    detail::Guarded("Range.Sort", [&] { sheet.Sort(m_area, options); });
}

std::string Range::Address() const {
    return engine::FormatRangeAddress(m_area, true);
}

Worksheet Range::Parent() const {
    Use("Range.Parent");
    return Worksheet(m_sheet);
}

}  // namespace stimresp::spreadsheet::host
