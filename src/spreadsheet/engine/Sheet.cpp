#include "spreadsheet/engine/Sheet.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <numeric>

#include "common/AsciiCase.h"
#include "spreadsheet/engine/EngineError.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/engine/detail/SheetStore.h"
#include "spreadsheet/engine/detail/WorkbookState.h"
#include "spreadsheet/engine/formula/FormulaParser.h"
#include "spreadsheet/engine/formula/FormulaRenderer.h"
#include "spreadsheet/engine/functions/Coercion.h"

namespace stimresp::spreadsheet::engine {

using detail::CalcState;
using detail::CellData;
using detail::SheetStore;

namespace {

const Value kEmptyValue;

void CheckCell(CellAddress cell) {
    if (!IsValidCell(cell)) {
        throw EngineError("cell (" + std::to_string(cell.row) + ", " + std::to_string(cell.column) +
                          ") is outside the sheet");
    }
}

void CheckRange(const RangeAddress& range) {
    if (!IsValidRange(range)) {
        throw EngineError("range (" + std::to_string(range.first.row) + ", " +
                          std::to_string(range.first.column) + ") to (" +
                          std::to_string(range.last.row) + ", " +
                          std::to_string(range.last.column) + ") is not a range of the sheet");
    }
}

void CheckCount(const RangeAddress& range, size_t count, const char* operation) {
    const size_t cells =
        static_cast<size_t>(range.RowCount()) * static_cast<size_t>(range.ColumnCount());
    if (count != cells) {
        throw EngineError(std::string(operation) + ": " + std::to_string(count) +
                          " values for the " + std::to_string(cells) + " cells of " +
                          FormatRangeAddress(range));
    }
}

// Calls visit(row, column, index, block) for each cell of range, row by row, left to
// right, where index counts the cells so far and block is the stored block of the cell
// (its CellData at (row - 1) % kBlockRows) or nullptr; visit may store a new block there.
// The blocks are looked up once per column and block of rows.
template <class Visit>
void ForEachCellOfRange(SheetStore& store, const RangeAddress& range, Visit&& visit) {
    const auto width = static_cast<size_t>(range.ColumnCount());
    std::vector<detail::Block*> blocks(width);
    size_t index = 0;
    for (int32_t row = range.first.row; row <= range.last.row;) {
        const size_t b = static_cast<size_t>(row - 1) / detail::kBlockRows;
        const int32_t blockLast =
            std::min(range.last.row, static_cast<int32_t>(b + 1) * detail::kBlockRows);
        for (size_t c = 0; c < width; ++c) {
            blocks[c] = store.FindBlock(range.first.column + static_cast<int32_t>(c), b);
        }
        if (width == 1) {  // a column, the usual case: one block per 256 cells
            for (; row <= blockLast; ++row, ++index) {
                visit(row, range.first.column, index, blocks[0]);
            }
            continue;
        }
        for (; row <= blockLast; ++row) {
            for (size_t c = 0; c < width; ++c, ++index) {
                visit(row, range.first.column + static_cast<int32_t>(c), index, blocks[c]);
            }
        }
    }
}

// <0, 0, >0. Without case first; with matchCase a tie is broken by the first position
// where the case differs, lower case first.
int CompareTexts(std::string_view a, std::string_view b, bool matchCase) {
    const int order = detail::CompareTextsIgnoringCase(a, b);
    if (order != 0 || !matchCase) {
        return order;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return common::AsciiLower(a[i]) == a[i] ? -1 : 1;
        }
    }
    return 0;
}

// Compares two non-empty keys in ascending order.
int CompareKeys(const Value& a, const Value& b, bool matchCase) {
    const int ra = detail::KindOrder(a.Kind());
    const int rb = detail::KindOrder(b.Kind());
    if (ra != rb) {
        return ra < rb ? -1 : 1;
    }
    switch (a.Kind()) {
        case ValueKind::Number:
            return a.AsNumber() < b.AsNumber() ? -1 : (a.AsNumber() > b.AsNumber() ? 1 : 0);
        case ValueKind::Text:
            return CompareTexts(a.AsText(), b.AsText(), matchCase);
        case ValueKind::Boolean:
            return static_cast<int>(a.AsBoolean()) - static_cast<int>(b.AsBoolean());
        default:
            return 0;
    }
}

}  // namespace

CellView::CellView(const Sheet& sheet, const CellData& data, CellAddress address)
    : m_sheet(&sheet),
      m_value(&data.value),
      m_formula(data.formula.get()),
      m_address(address),
      m_style(data.style),
      m_kept(data.kept) {}

std::optional<RangeAddress> CellView::ArrayFormulaArea() const {
    if (!m_formula || m_formula->arrayRows == 0) {
        return std::nullopt;
    }
    return RangeAddress{
        m_address,
        {m_address.row + m_formula->arrayRows - 1, m_address.column + m_formula->arrayColumns - 1}};
}

std::string_view CellView::KeptReason() const {
    if (!m_formula || m_kept == 0) {
        return {};
    }
    return m_sheet->Owner().State().KeptReasonText(m_kept);
}

std::string CellView::FormulaText() const {
    if (!m_formula) {
        return {};
    }
    return detail::RenderFormula(*m_formula, m_address, m_sheet->Owner().State());
}

std::string CellView::FileFormulaText() const {
    if (!m_formula) {
        return {};
    }
    return detail::RenderFormula(*m_formula, m_address, m_sheet->Owner().State(),
                                 detail::FormulaSyntax::File);
}

CellRows::CellRows(const Sheet& sheet) : m_sheet(sheet) {
    for (const auto& column : sheet.Store().columns) {
        m_blockCount = std::max(m_blockCount, column.blocks.size());
    }
    m_offset = detail::kBlockRows;  // the first Next looks for the first block
    m_block = static_cast<size_t>(-1);
}

bool CellRows::Next() {
    const auto& columns = m_sheet.Store().columns;
    for (;;) {
        if (m_offset >= detail::kBlockRows) {
            // The columns with a block of rows here, found once per block.
            ++m_block;
            if (m_block >= m_blockCount) {
                m_cells.clear();
                return false;
            }
            m_present.clear();
            for (size_t c = 0; c < columns.size(); ++c) {
                const auto& blocks = columns[c].blocks;
                if (m_block < blocks.size() && blocks[m_block]) {
                    m_present.push_back(static_cast<int32_t>(c));
                }
            }
            m_offset = m_present.empty() ? detail::kBlockRows : 0;
            continue;
        }
        const int32_t offset = m_offset++;
        const int32_t row = static_cast<int32_t>(m_block) * detail::kBlockRows + offset + 1;
        m_cells.clear();
        for (const int32_t c : m_present) {
            const CellData& data = columns[static_cast<size_t>(c)].blocks[m_block]->cells[offset];
            if (data.Stored()) {
                m_cells.push_back(CellView(m_sheet, data, {row, c + 1}));
            }
        }
        if (!m_cells.empty()) {
            m_row = row;
            return true;
        }
    }
}

Sheet::Sheet(Workbook& workbook, uint32_t sheetId)
    : m_workbook(&workbook), m_store(std::make_unique<SheetStore>()) {
    m_store->sheet = this;
    m_store->sheetId = sheetId;
}

Sheet::~Sheet() = default;

const std::string& Sheet::Name() const {
    return m_workbook->State().SheetName(m_store->sheetId);
}

inline void Sheet::StoreValue(CellAddress cell, Value&& value) {
    CellData* data = m_store->Find(cell.row, cell.column);
    if (!data) {
        if (value.IsEmpty()) {
            return;
        }
        data = &m_store->Ensure(cell.row, cell.column);
    }
    if (data->formula) {
        m_store->SetFormulaOf(*data, cell.column, nullptr);
    }
    data->value = std::move(value);
    data->state = CalcState::Clean;
    data->kept = 0;
    ++m_contentVersion;
}

void Sheet::SetValue(CellAddress cell, Value value) {
    CheckCell(cell);
    StoreValue(cell, std::move(value));
    m_workbook->State().ContentsChanged(*m_store, CellRange(cell));
}

void Sheet::SetValues(const RangeAddress& area, std::span<Value> values) {
    CheckRange(area);
    CheckCount(area, values.size(), "SetValues");
    bool stored = false;
    ForEachCellOfRange(*m_store, area,
                       [&](int32_t row, int32_t column, size_t index, detail::Block*& block) {
                           Value& value = values[index];
                           if (!block) {
                               if (value.IsEmpty()) {
                                   return;
                               }
                               block = &m_store->EnsureBlock(
                                   column, static_cast<size_t>(row - 1) / detail::kBlockRows);
                           }
                           CellData& data = block->cells[(row - 1) % detail::kBlockRows];
                           if (data.formula) {
                               m_store->SetFormulaOf(data, column, nullptr);
                           }
                           data.value = std::move(value);
                           data.state = CalcState::Clean;
                           data.kept = 0;
                           stored = true;
                       });
    if (stored) {
        ++m_contentVersion;
    }
    m_workbook->State().ContentsChanged(*m_store, area);
}

void Sheet::GetValues(const RangeAddress& area, std::span<Value> out) {
    CheckRange(area);
    CheckCount(area, out.size(), "GetValues");
    auto& state = m_workbook->State();
    if (!m_store->arrayAreas.empty()) {
        state.ComputeArraysOver(*m_store, area);
    }
    ForEachCellOfRange(*m_store, area,
                       [&](int32_t row, int32_t column, size_t index, detail::Block*& block) {
                           if (!block) {
                               out[index] = Value();
                               return;
                           }
                           const CellData& data = block->cells[(row - 1) % detail::kBlockRows];
                           // A formula out of date is computed as GetValue would; that
                           // writes only formula cells' values, so block stays valid.
                           out[index] = data.formula && data.state != CalcState::Clean
                                            ? state.CurrentValue(*m_store, row, column)
                                            : data.value;
                       });
}

void Sheet::StoreFormula(const RangeAddress& range, std::shared_ptr<const detail::FormulaTree> tree,
                         std::optional<Value> cached) {
    const CellAddress cell = range.first;
    CellData& data = m_store->Ensure(cell.row, cell.column);
    m_store->SetFormulaOf(data, cell.column, std::move(tree));
    data.kept = 0;
    if (cached) {
        data.value = std::move(*cached);
        data.state = CalcState::Clean;
    } else {
        data.value = Value();
        data.state = CalcState::Dirty;
    }
    ++m_contentVersion;
    auto& state = m_workbook->State();
    const bool multiCell = !(range.first == range.last);
    if (multiCell) {
        // Areas whose top-left cell holds another formula now are dropped.
        std::erase_if(m_store->arrayAreas, [this, &range](const RangeAddress& area) {
            const CellData* anchor = m_store->Find(area.first.row, area.first.column);
            return area == range || !anchor || !anchor->formula ||
                   anchor->formula->arrayRows != area.RowCount() ||
                   anchor->formula->arrayColumns != area.ColumnCount();
        });
        m_store->arrayAreas.push_back(range);
    }
    state.FormulaStored(*m_store, cell.row, cell.column, data);
    // Formulas reading the other cells of a multi-cell array formula keep their values now.
    state.ContentsChanged(*m_store, multiCell ? range : CellRange(cell));
}

std::optional<ParseError> Sheet::SetFormula(CellAddress cell, std::string_view text) {
    CheckCell(cell);
    auto parsed = detail::ParseFormula(text, cell, m_workbook->State());
    if (auto* error = std::get_if<ParseError>(&parsed)) {
        return *error;
    }
    StoreFormula(CellRange(cell),
                 std::get<std::shared_ptr<const detail::FormulaTree>>(std::move(parsed)),
                 std::nullopt);
    return std::nullopt;
}

bool Sheet::SetFormulaWithCachedValue(CellAddress cell, std::string_view text, Value cached) {
    CheckCell(cell);
    auto parsed = detail::ParseFormula(text, cell, m_workbook->State(), false);
    std::shared_ptr<const detail::FormulaTree> tree;
    auto* ok = std::get_if<std::shared_ptr<const detail::FormulaTree>>(&parsed);
    if (ok) {
        tree = std::move(*ok);
    } else {
        tree = detail::UnparsedFormula(text);
    }
    StoreFormula(CellRange(cell), std::move(tree), std::move(cached));
    return ok != nullptr;
}

std::optional<ParseError> Sheet::SetArrayFormula(const RangeAddress& range, std::string_view text) {
    CheckRange(range);
    auto parsed = detail::ParseFormula(text, range.first, m_workbook->State(), true,
                                       {range.RowCount(), range.ColumnCount()});
    if (auto* error = std::get_if<ParseError>(&parsed)) {
        return *error;
    }
    StoreFormula(range, std::get<std::shared_ptr<const detail::FormulaTree>>(std::move(parsed)),
                 std::nullopt);
    return std::nullopt;
}

void Sheet::SetArrayFormulaWithCachedValue(const RangeAddress& range, std::string_view text,
                                           Value cached) {
    CheckRange(range);
    auto parsed = detail::ParseFormula(text, range.first, m_workbook->State(), false,
                                       {range.RowCount(), range.ColumnCount()});
    std::shared_ptr<const detail::FormulaTree> tree;
    if (auto* ok = std::get_if<std::shared_ptr<const detail::FormulaTree>>(&parsed)) {
        tree = std::move(*ok);
    } else {
        tree = detail::UnparsedFormula(text);
    }
    StoreFormula(range, std::move(tree), std::move(cached));
}

bool Sheet::CopyFormula(CellAddress from, CellAddress to, std::optional<Value> cached) {
    CheckCell(from);
    CheckCell(to);
    const CellData* source = m_store->Find(from.row, from.column);
    if (!source || !source->formula) {
        return false;
    }
    StoreFormula(CellRange(to), source->formula, std::move(cached));
    return true;
}

bool Sheet::CopyFormulaDown(CellAddress from, CellAddress first, std::span<Value> cached) {
    CheckCell(from);
    CheckCell(first);
    if (cached.empty()) {
        return HasFormula(from);
    }
    const CellAddress last{first.row + static_cast<int32_t>(cached.size() - 1), first.column};
    CheckCell(last);
    const CellData* source = m_store->Find(from.row, from.column);
    if (!source || !source->formula) {
        return false;
    }
    auto& state = m_workbook->State();
    if (state.Mode() != CalculationMode::Manual) {
        // Each stored formula joins the dependency index and marks what reads its cell.
        for (size_t i = 0; i < cached.size(); ++i) {
            StoreFormula(CellRange({first.row + static_cast<int32_t>(i), first.column}),
                         source->formula, std::move(cached[i]));
        }
        return true;
    }
    // In manual mode what StoreFormula reports of a formula stored with its value depends
    // on the tree alone and is the same for every cell of the run, and a change notice
    // only notes that the cells changed: once each for the run ends the same.
    const std::shared_ptr<const detail::FormulaTree> tree = source->formula;
    size_t i = 0;
    for (int32_t row = first.row; row <= last.row;) {
        const size_t b = static_cast<size_t>(row - 1) / detail::kBlockRows;
        detail::Block& block = m_store->EnsureBlock(first.column, b);
        const int32_t blockLast =
            std::min(last.row, static_cast<int32_t>(b + 1) * detail::kBlockRows);
        for (; row <= blockLast; ++row, ++i) {
            CellData& data = block.cells[static_cast<size_t>(row - 1) % detail::kBlockRows];
            if (data.formula != tree) {
                m_store->SetFormulaOf(data, first.column, tree);
            }
            data.kept = 0;
            data.value = std::move(cached[i]);
            data.state = CalcState::Clean;
        }
    }
    m_contentVersion += cached.size();
    CellData& lastData = *m_store->Find(last.row, last.column);
    state.FormulaStored(*m_store, last.row, last.column, lastData);
    state.ContentsChanged(*m_store, RangeAddress{first, last});
    return true;
}

Value Sheet::GetValue(CellAddress cell) {
    CheckCell(cell);
    return m_workbook->State().CurrentValue(*m_store, cell.row, cell.column);
}

const Value& Sheet::CachedValue(CellAddress cell) const {
    CheckCell(cell);
    const CellData* data = m_store->Find(cell.row, cell.column);
    return data ? data->value : kEmptyValue;
}

bool Sheet::HasFormula(CellAddress cell) const {
    CheckCell(cell);
    const CellData* data = m_store->Find(cell.row, cell.column);
    return data && data->formula;
}

std::string Sheet::FormulaText(CellAddress cell) const {
    CheckCell(cell);
    const CellData* data = m_store->Find(cell.row, cell.column);
    if (!data || !data->formula) {
        return {};
    }
    return detail::RenderFormula(*data->formula, cell, m_workbook->State());
}

std::string_view Sheet::KeptReason(CellAddress cell) const {
    CheckCell(cell);
    const CellData* data = m_store->Find(cell.row, cell.column);
    if (!data || !data->formula || data->kept == 0) {
        return {};
    }
    return m_workbook->State().KeptReasonText(data->kept);
}

uint32_t Sheet::Style(CellAddress cell) const {
    CheckCell(cell);
    const CellData* data = m_store->Find(cell.row, cell.column);
    return data ? data->style : 0;
}

void Sheet::SetStyle(CellAddress cell, uint32_t style) {
    CheckCell(cell);
    CellData* data = m_store->Find(cell.row, cell.column);
    if (!data) {
        if (style == 0) {
            return;
        }
        data = &m_store->Ensure(cell.row, cell.column);
    }
    if (data->style != style) {
        data->style = style;
        ++m_contentVersion;
    }
}

void Sheet::Clear(const RangeAddress& range) {
    CheckRange(range);
    for (int32_t column = range.first.column;
         column <= range.last.column && column <= static_cast<int32_t>(m_store->columns.size());
         ++column) {
        auto& blocks = m_store->columns[column - 1].blocks;
        const size_t bFirst = static_cast<size_t>(range.first.row - 1) / detail::kBlockRows;
        const size_t bLast = static_cast<size_t>(range.last.row - 1) / detail::kBlockRows;
        for (size_t b = bFirst; b <= bLast && b < blocks.size(); ++b) {
            if (!blocks[b]) {
                continue;
            }
            const int32_t blockRow = static_cast<int32_t>(b) * detail::kBlockRows + 1;
            const int32_t from = std::max(range.first.row, blockRow);
            const int32_t to = std::min(range.last.row, blockRow + detail::kBlockRows - 1);
            for (int32_t row = from; row <= to; ++row) {
                CellData& data = blocks[b]->cells[row - blockRow];
                if (data.formula) {
                    m_store->SetFormulaOf(data, column, nullptr);
                }
                data = CellData();
            }
            const bool blockEmpty = std::none_of(blocks[b]->cells.begin(), blocks[b]->cells.end(),
                                                 [](const CellData& d) { return d.Stored(); });
            if (blockEmpty) {
                blocks[b].reset();
            }
        }
        while (!blocks.empty() && !blocks.back()) {
            blocks.pop_back();
        }
    }
    ++m_contentVersion;
    m_workbook->State().ContentsChanged(*m_store, range);
}

void Sheet::ClearContents(const RangeAddress& range) {
    CheckRange(range);
    for (int32_t column = range.first.column; column <= range.last.column; ++column) {
        m_store->ForEachInColumn(column, range.first.row, range.last.row,
                                 [&](int32_t, CellData& data) {
                                     if (data.formula) {
                                         m_store->SetFormulaOf(data, column, nullptr);
                                     }
                                     data.value = Value();
                                     data.state = CalcState::Clean;
                                     data.kept = 0;
                                 });
    }
    ++m_contentVersion;
    m_workbook->State().ContentsChanged(*m_store, range);
}

void Sheet::FillDown(const RangeAddress& range) {
    CheckRange(range);
    if (range.RowCount() < 2) {
        return;
    }
    auto& state = m_workbook->State();
    for (int32_t column = range.first.column; column <= range.last.column; ++column) {
        const CellData* sourcePtr = m_store->Find(range.first.row, column);
        const CellData source = sourcePtr ? *sourcePtr : CellData();
        if (!source.Stored()) {
            Clear({{range.first.row + 1, column}, {range.last.row, column}});
            continue;
        }
        for (int32_t row = range.first.row + 1; row <= range.last.row; ++row) {
            CellData& data = m_store->Ensure(row, column);
            m_store->SetFormulaOf(data, column, source.formula);
            data.style = source.style;
            data.kept = 0;
            if (source.formula) {
                data.value = Value();
                data.state = CalcState::Dirty;
                state.FormulaStored(*m_store, row, column, data);
            } else {
                data.value = source.value;
                data.state = CalcState::Clean;
            }
        }
    }
    ++m_contentVersion;
    state.ContentsChanged(*m_store, {{range.first.row + 1, range.first.column}, range.last});
}

// gcc 12 at -O3 reports -Warray-bounds in the destructor of the #N/A temporaries below,
// for a text it cannot hold (an error value has no text): a false positive of that
// compiler, silenced for this function alone.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
void Sheet::SetValuesFrom(Sheet& source, const RangeAddress& from, const RangeAddress& to) {
    CheckRange(from);
    CheckRange(to);
    const bool broadcast = from.RowCount() == 1 && from.ColumnCount() == 1;
    std::vector<Value> values;
    values.reserve(static_cast<size_t>(to.RowCount()) * static_cast<size_t>(to.ColumnCount()));
    for (int32_t r = 0; r < to.RowCount(); ++r) {
        for (int32_t c = 0; c < to.ColumnCount(); ++c) {
            if (broadcast) {
                values.push_back(source.GetValue(from.first));
            } else if (r < from.RowCount() && c < from.ColumnCount()) {
                values.push_back(source.GetValue({from.first.row + r, from.first.column + c}));
            } else {
                values.push_back(Value::Error(ErrorCode::NA));
            }
        }
    }
    size_t i = 0;
    for (int32_t r = 0; r < to.RowCount(); ++r) {
        for (int32_t c = 0; c < to.ColumnCount(); ++c) {
            StoreValue({to.first.row + r, to.first.column + c}, std::move(values[i++]));
        }
    }
    m_workbook->State().ContentsChanged(*m_store, to);
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif

void Sheet::Sort(const RangeAddress& range, const SortOptions& options) {
    CheckRange(range);
    if (options.keyColumn < range.first.column || options.keyColumn > range.last.column) {
        throw EngineError("the sort key column " + ColumnName(options.keyColumn) +
                          " is outside the range " + FormatRangeAddress(range, true));
    }
    const int32_t firstRow = range.first.row + (options.hasHeader ? 1 : 0);
    // Rows below the last stored block of the range's columns are empty: they sort last
    // and stay where they are, so only the rows above take part.
    const int32_t lastColumn =
        std::min(range.last.column, static_cast<int32_t>(m_store->columns.size()));
    int32_t lastRow = 0;
    for (int32_t column = range.first.column; column <= lastColumn; ++column) {
        const auto& blocks = m_store->columns[column - 1].blocks;
        for (size_t b = blocks.size(); b-- > 0;) {
            if (blocks[b]) {
                lastRow = std::max(lastRow, static_cast<int32_t>(b + 1) * detail::kBlockRows);
                break;
            }
        }
    }
    lastRow = std::min(lastRow, range.last.row);
    if (firstRow >= lastRow) {
        return;
    }
    const int32_t count = lastRow - firstRow + 1;
    std::vector<Value> keys;
    keys.reserve(count);
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        keys.push_back(GetValue({row, options.keyColumn}));
    }
    std::vector<int32_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    const bool descending = options.order == SortOrder::Descending;
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
        const Value& a = keys[x];
        const Value& b = keys[y];
        if (a.IsEmpty() || b.IsEmpty()) {
            return !a.IsEmpty() && b.IsEmpty();
        }
        const int c = CompareKeys(a, b, options.matchCase);
        return descending ? c > 0 : c < 0;
    });
    if (std::is_sorted(order.begin(), order.end())) {
        return;
    }
    std::vector<CellData> moved(count);
    bool namesOtherSheets = false;
    for (int32_t column = range.first.column; column <= lastColumn; ++column) {
        for (int32_t i = 0; i < count; ++i) {
            CellData* data = m_store->Find(firstRow + i, column);
            moved[i] = data ? std::move(*data) : CellData();
            if (data) {
                *data = CellData();
            }
        }
        for (int32_t i = 0; i < count; ++i) {
            CellData& source = moved[order[i]];
            if (!source.Stored()) {
                continue;
            }
            CellData& data = m_store->Ensure(firstRow + i, column);
            data = std::move(source);
            if (data.formula) {
                data.state = CalcState::Dirty;
                namesOtherSheets = namesOtherSheets || data.formula->namesOtherSheet;
            }
        }
    }
    ++m_contentVersion;
    auto& state = m_workbook->State();
    state.FormulasMoved(*m_store, namesOtherSheets);
    state.ContentsChanged(*m_store, {{firstRow, range.first.column}, {lastRow, range.last.column}});
}

void Sheet::ForEachCell(const std::function<void(const CellView&)>& visit) const {
    for (CellRows rows(*this); rows.Next();) {
        for (const CellView& cell : rows.Cells()) {
            visit(cell);
        }
    }
}

std::optional<RangeAddress> Sheet::UsedRange() const {
    // The first and last stored cell of each column, from its first and last block.
    std::optional<RangeAddress> used;
    for (size_t c = 0; c < m_store->columns.size(); ++c) {
        const auto& blocks = m_store->columns[c].blocks;
        int32_t first = 0;
        int32_t last = 0;
        for (size_t b = 0; b < blocks.size() && first == 0; ++b) {
            for (int32_t offset = 0; blocks[b] && offset < detail::kBlockRows; ++offset) {
                if (blocks[b]->cells[offset].Stored()) {
                    first = static_cast<int32_t>(b) * detail::kBlockRows + offset + 1;
                    break;
                }
            }
        }
        for (size_t b = blocks.size(); b-- > 0 && last == 0;) {
            for (int32_t offset = detail::kBlockRows; blocks[b] && offset-- > 0;) {
                if (blocks[b]->cells[offset].Stored()) {
                    last = static_cast<int32_t>(b) * detail::kBlockRows + offset + 1;
                    break;
                }
            }
        }
        if (first == 0) {
            continue;
        }
        const auto column = static_cast<int32_t>(c) + 1;
        if (!used) {
            used = RangeAddress{{first, column}, {last, column}};
            continue;
        }
        used->first.row = std::min(used->first.row, first);
        used->last.row = std::max(used->last.row, last);
        used->last.column = column;
    }
    return used;
}

uint64_t Sheet::FormulaValuesDigest() const {
    uint64_t hash = 14695981039346656037ull;
    auto word = [&hash](uint64_t value) {
        hash = (hash ^ value) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 29;
    };
    auto cell = [&word](uint64_t row, uint64_t column, const Value& value) {
        word((row << 24 | column) << 4 | static_cast<uint64_t>(value.Kind()));
        switch (value.Kind()) {
            case ValueKind::Number:
                word(std::bit_cast<uint64_t>(value.AsNumber()));
                break;
            case ValueKind::Text:
                word(std::hash<std::string_view>{}(value.AsText()));
                break;
            case ValueKind::Boolean:
                word(value.AsBoolean() ? 1 : 0);
                break;
            case ValueKind::Error:
                word(static_cast<uint64_t>(value.AsError()));
                break;
            case ValueKind::Empty:
                break;
        }
    };
    for (size_t c = 0; c < m_store->columns.size(); ++c) {
        const detail::Column& column = m_store->columns[c];
        if (column.formulaCount == 0) {
            continue;
        }
        for (size_t b = 0; b < column.blocks.size(); ++b) {
            if (!column.blocks[b]) {
                continue;
            }
            for (int32_t offset = 0; offset < detail::kBlockRows; ++offset) {
                const CellData& data = column.blocks[b]->cells[offset];
                if (data.formula) {
                    cell(b * detail::kBlockRows + static_cast<uint64_t>(offset) + 1, c, data.value);
                }
            }
        }
    }
    // The other cells of an array formula's area hold its result too, and a calculation
    // writes them without a formula of their own.
    for (const RangeAddress& area : m_store->arrayAreas) {
        for (int32_t row = area.first.row; row <= area.last.row; ++row) {
            for (int32_t column = area.first.column; column <= area.last.column; ++column) {
                const CellData* data = m_store->Find(row, column);
                if (data && !data->formula) {
                    cell(static_cast<uint64_t>(row), static_cast<uint64_t>(column - 1),
                         data->value);
                }
            }
        }
    }
    return hash;
}

bool Sheet::HasFormulasNamingSheets() const {
    for (size_t c = 0; c < m_store->columns.size(); ++c) {
        const detail::Column& column = m_store->columns[c];
        if (column.formulaCount == 0) {
            continue;
        }
        for (const auto& block : column.blocks) {
            for (int32_t offset = 0; block && offset < detail::kBlockRows; ++offset) {
                const auto& formula = block->cells[offset].formula;
                if (formula && formula->namesOtherSheet) {
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace stimresp::spreadsheet::engine
