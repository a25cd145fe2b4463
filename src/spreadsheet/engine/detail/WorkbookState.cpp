#include "spreadsheet/engine/detail/WorkbookState.h"

#include <algorithm>

#include "common/AsciiCase.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/engine/formula/Evaluator.h"
#include "spreadsheet/engine/formula/FormulaParser.h"
#include "spreadsheet/engine/formula/FormulaTree.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

const Value kEmptyValue;
constexpr RangeAddress kWholeSheet{{1, 1}, {kMaxRows, kMaxColumns}};

// New listeners wait unsorted until this many have gathered in a column.
constexpr size_t kPendingLimit = 512;
// A rebuild drops listeners of formulas that have gone; it runs when the index has grown
// well beyond its size at the last build.
constexpr size_t kStaleSlack = 100000;

// A function object, so that the sorts inline it.
struct ByFirstRowOrder {
    bool operator()(const Listener& a, const Listener& b) const { return a.rowFirst < b.rowFirst; }
};
constexpr ByFirstRowOrder ByFirstRow;

// Sorts by first row, stably. The listeners of a filled-down block arrive as sorted runs
// and many share a row (an absolute reference such as $N$19), so a counting sort over
// the rows in use does it in linear time; a sparse spread of rows takes std::sort.
void SortByFirstRow(std::vector<Listener>& listeners) {
    if (std::is_sorted(listeners.begin(), listeners.end(), ByFirstRow)) {
        return;
    }
    int32_t lowest = listeners.front().rowFirst;
    int32_t highest = lowest;
    for (const Listener& l : listeners) {
        lowest = std::min(lowest, l.rowFirst);
        highest = std::max(highest, l.rowFirst);
    }
    const size_t span = static_cast<size_t>(highest - lowest) + 1;
    if (span > 4 * listeners.size() + 1024) {
        std::stable_sort(listeners.begin(), listeners.end(), ByFirstRow);
        return;
    }
    std::vector<size_t> start(span + 1, 0);
    for (const Listener& l : listeners) {
        ++start[static_cast<size_t>(l.rowFirst - lowest) + 1];
    }
    for (size_t i = 1; i <= span; ++i) {
        start[i] += start[i - 1];
    }
    std::vector<Listener> sorted(listeners.size());
    for (const Listener& l : listeners) {
        sorted[start[static_cast<size_t>(l.rowFirst - lowest)]++] = l;
    }
    listeners.swap(sorted);
}

bool Overlaps(const Listener& l, const RangeAddress& area) {
    return l.rowFirst <= area.last.row && l.rowLast >= area.first.row &&
           l.columnFirst <= area.last.column && l.columnLast >= area.first.column;
}

void MergePending(ColumnListeners& column) {
    std::sort(column.pending.begin(), column.pending.end(), ByFirstRow);
    const size_t middle = column.shortSorted.size();
    column.shortSorted.insert(column.shortSorted.end(), column.pending.begin(),
                              column.pending.end());
    std::inplace_merge(column.shortSorted.begin(), column.shortSorted.begin() + middle,
                       column.shortSorted.end(), ByFirstRow);
    column.pending.clear();
}

void InsertListener(SheetStore& target, const RangeAddress& area, const Listener& prototype,
                    bool building) {
    Listener listener = prototype;
    listener.rowFirst = area.first.row;
    listener.rowLast = area.last.row;
    listener.columnFirst = area.first.column;
    listener.columnLast = area.last.column;
    ++target.listenerCount;
    if (area.ColumnCount() > kColumnsPerListener) {
        target.wideListeners.push_back(listener);
        return;
    }
    if (static_cast<int32_t>(target.listenerColumns.size()) < area.last.column) {
        target.listenerColumns.resize(area.last.column);
    }
    for (int32_t c = area.first.column; c <= area.last.column; ++c) {
        ColumnListeners& column = target.listenerColumns[c - 1];
        if (area.RowCount() > kShortAreaRows) {
            column.longAreas.push_back(listener);
        } else if (building) {
            column.shortSorted.push_back(listener);
        } else {
            column.pending.push_back(listener);
            if (column.pending.size() > kPendingLimit) {
                MergePending(column);
            }
        }
    }
}

// Calls f(listener) for every listener of store whose area overlaps area; a listener of a
// multi-column area may come more than once.
template <class F>
void ForEachListener(SheetStore& store, const RangeAddress& area, F&& f) {
    const int32_t lastColumn =
        std::min(area.last.column, static_cast<int32_t>(store.listenerColumns.size()));
    for (int32_t c = area.first.column; c <= lastColumn; ++c) {
        ColumnListeners& column = store.listenerColumns[c - 1];
        if (!column.shortSorted.empty()) {
            Listener key{};
            key.rowFirst = area.first.row - (kShortAreaRows - 1);
            auto it = std::lower_bound(column.shortSorted.begin(), column.shortSorted.end(), key,
                                       ByFirstRow);
            for (; it != column.shortSorted.end() && it->rowFirst <= area.last.row; ++it) {
                if (it->rowLast >= area.first.row) {
                    f(*it);
                }
            }
        }
        for (const Listener& l : column.longAreas) {
            if (l.rowFirst <= area.last.row && l.rowLast >= area.first.row) {
                f(l);
            }
        }
        for (const Listener& l : column.pending) {
            if (l.rowFirst <= area.last.row && l.rowLast >= area.first.row) {
                f(l);
            }
        }
    }
    for (const Listener& l : store.wideListeners) {
        if (Overlaps(l, area)) {
            f(l);
        }
    }
}

template <class F>
void ForEachFormula(SheetStore& store, F&& f) {
    for (int32_t c = 1; c <= static_cast<int32_t>(store.columns.size()); ++c) {
        if (store.columns[c - 1].formulaCount == 0) {
            continue;
        }
        store.ForEachInColumn(c, 1, kMaxRows, [&](int32_t row, CellData& data) {
            if (data.formula) {
                f(row, c, data);
            }
        });
    }
}

// The formula cells of an area of a sheet row by row, so that the formulas of one row,
// which usually read the same few cells, run one after the other. This is the order of
// every calculation (see CalculateRows).
template <class F>
void ForEachFormulaByRow(SheetStore& store, const RangeAddress& area, F&& f) {
    const int32_t firstRow = area.first.row;
    const int32_t lastRow = area.last.row;
    std::vector<int32_t> columns;
    size_t blockCount = 0;
    const int32_t lastColumn =
        std::min(area.last.column, static_cast<int32_t>(store.columns.size()));
    for (int32_t c = area.first.column; c <= lastColumn; ++c) {
        if (store.columns[c - 1].formulaCount > 0) {
            columns.push_back(c);
            blockCount = std::max(blockCount, store.columns[c - 1].blocks.size());
        }
    }
    blockCount = std::min(blockCount, static_cast<size_t>(lastRow - 1) / kBlockRows + 1);
    std::vector<Block*> blocks;
    std::vector<int32_t> blockColumns;
    for (size_t b = static_cast<size_t>(firstRow - 1) / kBlockRows; b < blockCount; ++b) {
        blocks.clear();
        blockColumns.clear();
        for (int32_t c : columns) {
            const auto& column = store.columns[c - 1].blocks;
            if (b < column.size() && column[b]) {
                blocks.push_back(column[b].get());
                blockColumns.push_back(c);
            }
        }
        const int32_t blockRow = static_cast<int32_t>(b) * kBlockRows + 1;
        const int32_t fromOffset = std::max(firstRow - blockRow, 0);
        const int32_t toOffset = std::min(lastRow - blockRow, kBlockRows - 1);
        for (int32_t offset = fromOffset; offset <= toOffset; ++offset) {
            const int32_t row = blockRow + offset;
            for (size_t i = 0; i < blocks.size(); ++i) {
                CellData& data = blocks[i]->cells[offset];
                if (data.formula) {
                    f(row, blockColumns[i], data);
                }
            }
        }
    }
}

}  // namespace

WorkbookState::WorkbookState()
    : m_mode(CalculationMode::Automatic), m_evaluator(std::make_unique<Evaluator>(*this)) {
    for (const char* text :
         {"", "circular reference", "external reference", "unreadable formula",
          "multi-cell array formula", "array of more than 4194304 values", "other reasons"}) {
        KeptReasonId(text);
    }
}

WorkbookState::~WorkbookState() = default;

uint32_t WorkbookState::SheetIdForName(std::string_view name) {
    std::optional<uint32_t> placeholder;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (common::EqualsIgnoringAsciiCase(m_slots[i].name, name)) {
            if (m_slots[i].store) {
                return static_cast<uint32_t>(i);
            }
            placeholder = placeholder.value_or(static_cast<uint32_t>(i));
        }
    }
    if (placeholder) {
        return *placeholder;
    }
    m_slots.push_back({std::string(name), nullptr});
    return static_cast<uint32_t>(m_slots.size() - 1);
}

uint32_t WorkbookState::AttachSheet(SheetStore& store, std::string_view name) {
    const size_t slotsBefore = m_slots.size();
    const uint32_t id = SheetIdForName(name);
    m_slots[id].store = &store;
    m_slots[id].name = std::string(name);
    if (id < slotsBefore) {
        // Formulas that named this sheet before it existed now reach it.
        ForgetDependencies();
    }
    return id;
}

void WorkbookState::RenameSlot(uint32_t sheetId, std::string_view name) {
    m_slots[sheetId].name = std::string(name);
}

uint32_t WorkbookState::NameId(std::string_view name) {
    auto [it, added] =
        m_nameIds.try_emplace(common::ToAsciiUpper(name), static_cast<uint32_t>(m_names.size()));
    if (added) {
        m_names.push_back({std::string(name), std::nullopt, {}});
    }
    return it->second;
}

void WorkbookState::DefineName(std::string_view name, std::string_view definition,
                               std::optional<uint32_t> scopeSheetId) {
    NameDefinition parsed;
    parsed.text = std::string(!definition.empty() && definition[0] == '=' ? definition.substr(1)
                                                                          : definition);
    auto result = ParseFormula(parsed.text, {1, 1}, *this, false);
    if (auto* tree = std::get_if<std::shared_ptr<const FormulaTree>>(&result)) {
        parsed.tree = std::move(*tree);
    }
    NameSlot& slot = m_names[NameId(name)];
    if (scopeSheetId) {
        slot.sheetScope[*scopeSheetId] = std::move(parsed);
    } else {
        slot.workbookScope = std::move(parsed);
    }
    // Formulas that use the name may read other cells now.
    ForgetDependencies();
}

const NameDefinition* WorkbookState::FindName(const Token& token, uint32_t currentSheetId) const {
    const NameSlot& slot = m_names[static_cast<size_t>(token.target)];
    const bool sheetNamed = token.sheet != kSameSheet;
    const uint32_t sheetId = sheetNamed ? token.sheet : currentSheetId;
    if (auto it = slot.sheetScope.find(sheetId); it != slot.sheetScope.end()) {
        return &it->second;
    }
    return !sheetNamed && slot.workbookScope ? &*slot.workbookScope : nullptr;
}

uint16_t WorkbookState::KeptReasonId(std::string_view text) {
    if (auto it = m_keptReasonIds.find(std::string(text)); it != m_keptReasonIds.end()) {
        return it->second;
    }
    if (m_keptReasons.size() > UINT16_MAX) {
        return kKeptOther;
    }
    const auto id = static_cast<uint16_t>(m_keptReasons.size());
    m_keptReasons.emplace_back(text);
    m_keptReasonIds.emplace(std::string(text), id);
    return id;
}

bool WorkbookState::HasKeptValues() const {
    for (const SheetSlot& slot : m_slots) {
        if (!slot.store) {
            continue;
        }
        bool kept = false;
        ForEachFormula(*slot.store, [&kept](int32_t, int32_t, const CellData& data) {
            kept = kept || data.kept != 0;
        });
        if (kept) {
            return true;
        }
    }
    return false;
}

void WorkbookState::SetMode(CalculationMode mode) {
    if (mode == m_mode) {
        return;
    }
    ++m_valuesEpoch;
    if (mode == CalculationMode::Manual) {
        // Which formulas automatic mode left out of date is not recorded.
        m_outOfDateUnknown = true;
    } else if (m_changedWhileManual) {
        if (m_calculateEverything) {
            MarkAllFormulas(CalcState::Dirty);
            InvalidateIndexes();
        } else {
            MarkChangedDependents(nullptr);
        }
        m_changes.clear();
        m_changedWhileManual = false;
    }
    m_mode = mode;
}

void WorkbookState::ForgetDependencies() {
    ++m_valuesEpoch;
    InvalidateIndexes();
    m_runs.Clear();
    if (m_mode == CalculationMode::Automatic) {
        MarkAllFormulas(CalcState::Dirty);
    } else {
        m_changedWhileManual = true;
        m_calculateEverything = true;
    }
}

void WorkbookState::InvalidateIndex(SheetStore& store) {
    if (store.indexBuilt) {
        store.indexBuilt = false;
        store.listenerColumns.clear();
        store.wideListeners.clear();
        store.listenerCount = 0;
    }
}

void WorkbookState::InvalidateIndexes() {
    for (SheetSlot& slot : m_slots) {
        if (slot.store) {
            InvalidateIndex(*slot.store);
        }
    }
}

void WorkbookState::InvalidateIndexesReferencedBy(SheetStore& dependent, const FormulaTree& tree) {
    if (tree.usesNames) {
        InvalidateIndexes();
        return;
    }
    for (const Token& token : tree.tokens) {
        if (token.op == Op::Ref || token.op == Op::Area) {
            SheetStore* target = token.sheet == kSameSheet ? &dependent : StoreOf(token.sheet);
            if (target) {
                InvalidateIndex(*target);
            }
        }
    }
}

void WorkbookState::EnsureIndex(SheetStore& store) {
    if (store.indexBuilt && store.listenerCount <= 2 * store.listenerCountAtBuild + kStaleSlack) {
        return;
    }
    BuildIndex(store);
}

void WorkbookState::BuildIndex(SheetStore& target) {
    target.listenerColumns.clear();
    target.wideListeners.clear();
    target.listenerCount = 0;
    for (SheetSlot& slot : m_slots) {
        SheetStore* store = slot.store;
        if (!store) {
            continue;
        }
        ForEachFormula(*store, [&](int32_t row, int32_t column, CellData& data) {
            if (store != &target && !data.formula->namesOtherSheet) {
                return;
            }
            AddListeners(*store, row, column, *data.formula, false, &target);
        });
    }
    for (ColumnListeners& column : target.listenerColumns) {
        SortByFirstRow(column.shortSorted);
    }
    target.indexBuilt = true;
    target.listenerCountAtBuild = target.listenerCount;
}

void WorkbookState::AddListeners(SheetStore& dependent, int32_t row, int32_t column,
                                 const FormulaTree& tree, bool onlyBuilt, SheetStore* onlyTarget) {
    if (!tree.hasReferences) {
        return;
    }
    Listener prototype{};
    prototype.dependentSheet = &dependent;
    prototype.dependentRow = row;
    prototype.dependentColumn = column;
    ResolvedArea previous;
    ForEachReferencedArea(tree, dependent, {row, column}, 0, [&](const ResolvedArea& resolved) {
        if ((onlyTarget && resolved.sheet != onlyTarget) ||
            (onlyBuilt && !resolved.sheet->indexBuilt)) {
            return;
        }
        if (resolved.sheet == previous.sheet && resolved.area == previous.area) {
            return;
        }
        previous = resolved;
        InsertListener(*resolved.sheet, resolved.area, prototype, onlyTarget != nullptr);
    });
}

// Calls f(ResolvedArea) for every area on a sheet that the formula of cell refers to,
// through the defined names it uses too.
template <class F>
void WorkbookState::ForEachReferencedArea(const FormulaTree& tree, SheetStore& dependent,
                                          CellAddress cell, int depth, F&& f) {
    for (const Token& token : tree.tokens) {
        if (token.op == Op::Name) {
            const NameDefinition* definition = FindName(token, dependent.sheetId);
            if (definition && definition->tree && depth < kMaxNameDepth) {
                ForEachReferencedArea(*definition->tree, dependent, cell, depth + 1, f);
            }
            continue;
        }
        if (token.op != Op::Ref && token.op != Op::Area) {
            continue;
        }
        const ResolvedArea resolved = ResolveReference(token, dependent, cell, *this);
        if (resolved.sheet) {
            f(resolved);
        }
    }
}

void WorkbookState::ContentsChanged(SheetStore& store, const RangeAddress& area) {
    ++m_valuesEpoch;
    if (m_mode == CalculationMode::Manual) {
        m_changedWhileManual = true;
        if (!m_calculateEverything) {
            NoteChange(store, area);
        }
        return;
    }
    MarkDependents(store, area);
    if (!store.arrayAreas.empty()) {
        MarkArraysWrittenInto(store, area);
    }
    // Volatile formulas are out of date after every change, as in the spreadsheet
    // programs: what they read (INDIRECT's target) is not in the dependency index.
    MarkVolatileFormulas(nullptr);
}

RangeAddress WorkbookState::AreaOfFormula(const FormulaTree& tree, int32_t row, int32_t column) {
    if (int64_t{tree.arrayRows} * tree.arrayColumns > 1) {
        return {{row, column}, {row + tree.arrayRows - 1, column + tree.arrayColumns - 1}};
    }
    return CellRange({row, column});
}

void WorkbookState::MarkVolatileFormulas(std::vector<Change>* cells) {
    for (SheetSlot& slot : m_slots) {
        SheetStore* store = slot.store;
        if (!store || store->volatileFormulas == 0) {
            continue;
        }
        ++m_valuesEpoch;
        for (int32_t c = 1; c <= static_cast<int32_t>(store->columns.size()); ++c) {
            if (store->columns[c - 1].volatileCount == 0) {
                continue;
            }
            store->ForEachInColumn(c, 1, kMaxRows, [&](int32_t row, CellData& data) {
                if (!data.formula || !data.formula->isVolatile) {
                    return;
                }
                const RangeAddress area = AreaOfFormula(*data.formula, row, c);
                if (m_mode == CalculationMode::Automatic) {
                    if (data.state == CalcState::Clean) {
                        data.state = CalcState::Dirty;
                        MarkDependents(*store, area);
                    }
                    return;
                }
                data.state = CalcState::Dirty;
                m_changedWhileManual = true;
                RecordChange(*store, area);
                if (cells) {
                    cells->push_back({store, area});
                }
            });
        }
    }
}

void WorkbookState::StoreArrayElements(SheetStore& store, int32_t row, int32_t column) {
    const ArrayValue* result = m_evaluator->ArrayResult();
    if (!result) {
        return;
    }
    for (int32_t r = 0; r < result->rows; ++r) {
        for (int32_t c = 0; c < result->columns; ++c) {
            if (r == 0 && c == 0) {
                continue;
            }
            CellData& cell = store.Ensure(row + r, column + c);
            // A formula inside the area (written there after the array formula) stays.
            if (!cell.formula) {
                cell.value = result->At(r, c);
            }
        }
    }
}

namespace {

bool Intersect(const RangeAddress& a, const RangeAddress& b) {
    return a.first.row <= b.last.row && a.last.row >= b.first.row &&
           a.first.column <= b.last.column && a.last.column >= b.first.column;
}

bool Encloses(const RangeAddress& outer, const RangeAddress& inner) {
    return outer.Contains(inner.first) && outer.Contains(inner.last);
}

// Whether into grows to hold area and nothing else: the same columns and rows that
// overlap or follow on, or the same rows and columns that do.
bool Coalesce(RangeAddress& into, const RangeAddress& area) {
    if (Encloses(into, area)) {
        return true;
    }
    const bool sameColumns =
        into.first.column == area.first.column && into.last.column == area.last.column;
    if (sameColumns && area.first.row <= into.last.row + 1 && area.last.row + 1 >= into.first.row) {
        into.first.row = std::min(into.first.row, area.first.row);
        into.last.row = std::max(into.last.row, area.last.row);
        return true;
    }
    const bool sameRows = into.first.row == area.first.row && into.last.row == area.last.row;
    if (sameRows && area.first.column <= into.last.column + 1 &&
        area.last.column + 1 >= into.first.column) {
        into.first.column = std::min(into.first.column, area.first.column);
        into.last.column = std::max(into.last.column, area.last.column);
        return true;
    }
    return false;
}

void Grow(std::optional<RangeAddress>& span, const RangeAddress& area) {
    if (!span) {
        span = area;
        return;
    }
    span->first = {std::min(span->first.row, area.first.row),
                   std::min(span->first.column, area.first.column)};
    span->last = {std::max(span->last.row, area.last.row),
                  std::max(span->last.column, area.last.column)};
}

// Cell writes come in runs down a column, several columns a row at a time (a write of
// columns A, C and D row after row coalesces into three areas): a change merges into one
// of the last few recorded.
constexpr size_t kCoalesceLookBack = 8;
// Beyond this many separate areas the next calculation computes every formula.
constexpr size_t kMaxChanges = 16384;

}  // namespace

void WorkbookState::NoteChange(SheetStore& store, const RangeAddress& area) {
    // A write into the other cells of a multi-cell array formula is undone when the
    // formula is computed again, as a full calculation does.
    for (const RangeAddress& array : store.arrayAreas) {
        if (!Intersect(array, area) || Encloses(area, array)) {
            continue;
        }
        CellData* anchor = store.Find(array.first.row, array.first.column);
        if (anchor && anchor->formula &&
            AreaOfFormula(*anchor->formula, array.first.row, array.first.column) == array) {
            anchor->state = CalcState::Dirty;
            m_arraysWrittenInto.push_back({&store, array});
            RecordChange(store, array);
        }
    }
    RecordChange(store, area);
}

void WorkbookState::MarkArraysWrittenInto(SheetStore& store, const RangeAddress& area) {
    for (size_t i = 0; i < store.arrayAreas.size(); ++i) {
        const RangeAddress array = store.arrayAreas[i];
        if (!Intersect(array, area) || Encloses(area, array)) {
            continue;
        }
        CellData* anchor = store.Find(array.first.row, array.first.column);
        if (anchor && anchor->formula && anchor->state == CalcState::Clean &&
            AreaOfFormula(*anchor->formula, array.first.row, array.first.column) == array) {
            anchor->state = CalcState::Dirty;
            MarkDependents(store, array);
        }
    }
}

void WorkbookState::RecordChange(SheetStore& store, const RangeAddress& area) {
    if (m_calculateEverything) {
        return;
    }
    const size_t from =
        m_changes.size() > kCoalesceLookBack ? m_changes.size() - kCoalesceLookBack : 0;
    for (size_t i = m_changes.size(); i-- > from;) {
        if (m_changes[i].store == &store && Coalesce(m_changes[i].area, area)) {
            return;
        }
    }
    if (m_changes.size() >= kMaxChanges) {
        m_calculateEverything = true;
        m_changes.clear();
        return;
    }
    m_changes.push_back({&store, area});
}

void WorkbookState::FormulaStored(SheetStore& store, int32_t row, int32_t column, CellData& cell) {
    ++m_valuesEpoch;
    m_runs.Clear();
    // A formula stored with the value a file gave it may not hold what it computes.
    if (cell.state == CalcState::Clean) {
        m_calculateEverything = true;
    }
    if (m_mode == CalculationMode::Manual) {
        // The indexes it would join are rebuilt when next needed, which is cheaper than
        // keeping them up to date through a bulk write. Calculate computes everything:
        // finding what a bulk write of formulas reads would cost about as much.
        m_changedWhileManual = true;
        m_calculateEverything = true;
        InvalidateIndexesReferencedBy(store, *cell.formula);
        return;
    }
    AddListeners(store, row, column, *cell.formula, true, nullptr);
}

void WorkbookState::FormulasMoved(SheetStore& store, bool namesOtherSheets) {
    ++m_valuesEpoch;
    m_runs.Clear();
    if (namesOtherSheets) {
        InvalidateIndexes();
    } else {
        InvalidateIndex(store);
    }
    if (m_mode == CalculationMode::Manual) {
        m_changedWhileManual = true;
        m_calculateEverything = true;
    }
}

void WorkbookState::MarkDependents(SheetStore& store, const RangeAddress& area) {
    m_marks.clear();
    auto visit = [this](const Listener& l) {
        CellData* data = l.dependentSheet->Find(l.dependentRow, l.dependentColumn);
        if (data && data->formula && data->state == CalcState::Clean) {
            data->state = CalcState::Dirty;
            m_marks.push_back({l.dependentSheet, l.dependentRow, l.dependentColumn});
        }
    };
    EnsureIndex(store);
    ForEachListener(store, area, visit);
    while (!m_marks.empty()) {
        const Pending p = m_marks.back();
        m_marks.pop_back();
        EnsureIndex(*p.store);
        const CellData* data = p.store->Find(p.row, p.column);
        ForEachListener(*p.store, AreaOfFormula(*data->formula, p.row, p.column), visit);
    }
}

// Marks the formulas that read what changed, and those that read them, out of date, run
// by run (DependentRuns.h).
void WorkbookState::MarkChangedDependents(std::vector<std::optional<RangeAddress>>* spans) {
    if (!m_runs.Built()) {
        m_runs.Build(*this);
    }
    std::vector<Change> work = std::move(m_changes);
    m_changes.clear();
    while (!work.empty()) {
        const Change change = work.back();
        work.pop_back();
        m_runs.ForEachReader(
            *change.store, change.area, [&](const FormulaRun& run, int32_t from, int32_t to) {
                // The stretches of cells marked now are what changes next.
                int32_t first = 0;
                int32_t last = -1;
                auto flush = [&] {
                    if (first > last) {
                        return;
                    }
                    RangeAddress marked{{first, run.column}, {last, run.column}};
                    // An array formula's value occupies its whole area.
                    marked.last = AreaOfFormula(*run.tree, last, run.column).last;
                    work.push_back({run.store, marked});
                    if (spans) {
                        Grow((*spans)[run.store->sheetId], marked);
                    }
                };
                run.store->ForEachInColumn(run.column, from, to, [&](int32_t row, CellData& data) {
                    if (data.formula.get() != run.tree || data.state != CalcState::Clean) {
                        return;
                    }
                    data.state = CalcState::Dirty;
                    if (row != last + 1) {
                        flush();
                        first = row;
                    }
                    last = row;
                });
                flush();
            });
    }
}

void WorkbookState::MarkAllFormulas(CalcState state) {
    ++m_valuesEpoch;
    for (SheetSlot& slot : m_slots) {
        if (slot.store) {
            ForEachFormula(*slot.store,
                           [state](int32_t, int32_t, CellData& data) { data.state = state; });
        }
    }
}

// Computes one formula cell and whatever out-of-date formula it reads, depth first with
// an explicit stack. A cell is evaluated directly; when that read out-of-date formulas,
// they are pushed and the cell is evaluated again once they are done (each such round
// brings at least one cell up to date, so this ends). A cell stays InProgress until it
// is done; reading an InProgress cell means a cycle. A cell whose evaluation, with all it
// read up to date, needed what the engine does not compute (a cycle among them) keeps its
// value, with the reason met first in the order of its reads.
void WorkbookState::Compute(SheetStore& store, int32_t row, int32_t column) {
    m_work.clear();
    m_work.push_back({&store, row, column});
    while (!m_work.empty()) {
        const Pending p = m_work.back();
        CellData* data = p.store->Find(p.row, p.column);
        if (!data || !data->formula || data->state == CalcState::Clean) {
            m_work.pop_back();
            continue;
        }
        data->state = CalcState::InProgress;
        Value value = m_evaluator->Evaluate(*data->formula, *p.store, {p.row, p.column});
        m_metCycle = m_metCycle || m_evaluator->MetCycle();
        const auto& reads = m_evaluator->OutOfDateReads();
        if (!reads.empty()) {
            for (const auto& read : reads) {
                m_work.push_back({read.sheet, read.row, read.column});
            }
            continue;
        }
        ++m_formulasComputed;
        if (const uint16_t kept = m_evaluator->KeptReason()) {
            data->kept = kept;
            data->state = CalcState::Clean;
            m_work.pop_back();
            continue;
        }
        data->value = std::move(value);
        data->kept = 0;
        data->state = CalcState::Clean;
        StoreArrayElements(*p.store, p.row, p.column);
        m_work.pop_back();
    }
}

void WorkbookState::ComputeArraysOver(SheetStore& store, const RangeAddress& area) {
    if (m_mode != CalculationMode::Automatic) {
        return;
    }
    for (size_t i = 0; i < store.arrayAreas.size(); ++i) {
        const RangeAddress array = store.arrayAreas[i];
        if (!Intersect(array, area)) {
            continue;
        }
        const CellData* anchor = store.Find(array.first.row, array.first.column);
        if (anchor && anchor->formula && anchor->state != CalcState::Clean &&
            AreaOfFormula(*anchor->formula, array.first.row, array.first.column) == array) {
            m_metCycle = false;
            Compute(store, array.first.row, array.first.column);
            if (m_metCycle) {
                m_calculateEverything = true;
            }
        }
    }
}

const Value& WorkbookState::CurrentValue(SheetStore& store, int32_t row, int32_t column) {
    CellData* data = store.Find(row, column);
    if ((!data || !data->formula) && !store.arrayAreas.empty()) [[unlikely]] {
        // One of the other cells of an array formula: the formula writes it.
        ComputeArraysOver(store, CellRange({row, column}));
        data = store.Find(row, column);
    }
    if (!data) {
        return kEmptyValue;
    }
    if (m_mode == CalculationMode::Automatic && data->formula && data->state != CalcState::Clean) {
        m_metCycle = false;
        Compute(store, row, column);
        // A cycle entered from the cell read first keeps other values and reasons than
        // one entered in the order of a calculation (see CalculateRows).
        if (m_metCycle) {
            m_calculateEverything = true;
        }
    }
    return data->value;
}

// Computes the formulas of an area of the sheet that are not clean, in the order of
// their rows. Every calculation takes the formulas of every sheet in this
// order, so that a cycle is entered at the same cell whatever else is computed: which
// cell of a cycle is met first decides which keeps which reason.
void WorkbookState::CalculateRows(SheetStore& store, const RangeAddress& area) {
    ForEachFormulaByRow(store, area, [&](int32_t row, int32_t column, CellData& data) {
        if (data.state == CalcState::Clean) {
            return;
        }
        // Most cells read only cells that are done: evaluate at once, and go through
        // Compute's stack only when something read was out of date.
        data.state = CalcState::InProgress;
        Value value = m_evaluator->Evaluate(*data.formula, store, {row, column});
        if (!m_evaluator->OutOfDateReads().empty()) {
            Compute(store, row, column);
            return;
        }
        ++m_formulasComputed;
        if (const uint16_t kept = m_evaluator->KeptReason()) {
            data.kept = kept;
            data.state = CalcState::Clean;
        } else {
            data.value = std::move(value);
            data.kept = 0;
            data.state = CalcState::Clean;
            StoreArrayElements(store, row, column);
        }
    });
}

void WorkbookState::CalculateAll() {
    MarkAllFormulas(CalcState::Dirty);
    for (SheetSlot& slot : m_slots) {
        if (slot.store) {
            CalculateRows(*slot.store, kWholeSheet);
        }
    }
    CalculationDone();
}

void WorkbookState::CalculationDone() {
    m_changes.clear();
    m_arraysWrittenInto.clear();
    m_changedWhileManual = false;
    m_calculateEverything = false;
    m_outOfDateUnknown = false;
}

void WorkbookState::CalculateChanged() {
    ++m_valuesEpoch;
    std::vector<Change> volatileCells;
    MarkVolatileFormulas(&volatileCells);
    if (m_calculateEverything) {
        CalculateAll();
        return;
    }
    // The dependents of what changed become out of date; formulas that were out of date
    // already (left so by automatic mode) are found by looking at every one.
    const bool lookAtEveryFormula = m_outOfDateUnknown || m_mode == CalculationMode::Automatic;
    std::vector<std::optional<RangeAddress>> marked(m_slots.size());
    MarkChangedDependents(&marked);
    for (const Change& cell : volatileCells) {
        Grow(marked[cell.store->sheetId], cell.area);
    }
    for (const Change& array : m_arraysWrittenInto) {
        Grow(marked[array.store->sheetId], array.area);
    }
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (SheetStore* store = m_slots[i].store) {
            if (lookAtEveryFormula) {
                CalculateRows(*store, kWholeSheet);
            } else if (marked[i]) {
                CalculateRows(*store, *marked[i]);
            }
        }
    }
    CalculationDone();
}

void WorkbookState::CalculateOutOfDate() {
    if (m_mode != CalculationMode::Automatic) {
        return;
    }
    for (SheetSlot& slot : m_slots) {
        if (slot.store) {
            SheetStore& store = *slot.store;
            ForEachFormulaByRow(store, kWholeSheet,
                                [&](int32_t row, int32_t column, CellData& data) {
                                    if (data.state != CalcState::Clean) {
                                        Compute(store, row, column);
                                    }
                                });
        }
    }
}

void WorkbookState::AcceptCachedValues() {
    ++m_valuesEpoch;
    for (SheetSlot& slot : m_slots) {
        if (slot.store) {
            ForEachFormula(*slot.store, [](int32_t, int32_t, CellData& data) {
                data.state = CalcState::Clean;
                data.kept = 0;
            });
        }
    }
    m_changedWhileManual = false;
    // The values are the file's, which may not be what the formulas compute.
    m_changes.clear();
    m_calculateEverything = true;
}

}  // namespace stimresp::spreadsheet::engine::detail
