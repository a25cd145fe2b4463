#include "spreadsheet/engine/detail/DependentRuns.h"

#include <limits>

#include "spreadsheet/engine/detail/WorkbookState.h"
#include "spreadsheet/engine/formula/FormulaTree.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

constexpr int64_t kNever = std::numeric_limits<int32_t>::min();
constexpr int64_t kAlways = std::numeric_limits<int32_t>::max();

// The row a corner names for the formula of row `row` (off the sheet, too).
int64_t RowOf(const RefCorner& corner, int32_t row) {
    return corner.rowAbsolute ? corner.row : int64_t{row} + corner.row;
}

int64_t ColumnOf(const RefCorner& corner, int32_t column) {
    return corner.columnAbsolute ? corner.column : int64_t{column} + corner.column;
}

bool SameCorner(const RefCorner& x, const RefCorner& y) {
    return x.row == y.row && x.column == y.column && x.rowAbsolute == y.rowAbsolute &&
           x.columnAbsolute == y.columnAbsolute;
}

}  // namespace

void DependentRuns::Clear() {
    m_runs.clear();
    m_sheets.clear();
    m_built = false;
}

void DependentRuns::Build(WorkbookState& workbook) {
    Clear();
    m_sheets.resize(workbook.SheetSlotCount());
    for (uint32_t id = 0; id < workbook.SheetSlotCount(); ++id) {
        SheetStore* store = workbook.StoreOf(id);
        if (!store) {
            continue;
        }
        for (int32_t c = 1; c <= static_cast<int32_t>(store->columns.size()); ++c) {
            if (store->columns[c - 1].formulaCount == 0) {
                continue;
            }
            FormulaRun run{store, nullptr, c, 0, 0};
            auto close = [&] {
                if (run.tree) {
                    m_runs.push_back(run);
                    AddReaders(workbook, static_cast<uint32_t>(m_runs.size() - 1), *run.tree, 0);
                }
            };
            store->ForEachInColumn(c, 1, kMaxRows, [&](int32_t row, const CellData& data) {
                const FormulaTree* tree =
                    data.formula && data.formula->hasReferences ? data.formula.get() : nullptr;
                if (tree == run.tree && tree && row == run.lastRow + 1) {
                    run.lastRow = row;
                    return;
                }
                close();
                run.tree = tree;
                run.firstRow = row;
                run.lastRow = row;
            });
            close();
        }
    }
    for (SheetReaders& sheet : m_sheets) {
        for (ColumnReaders& column : sheet.columns) {
            std::stable_sort(
                column.shortSorted.begin(), column.shortSorted.end(),
                [](const Reader& x, const Reader& y) { return x.rowFirst < y.rowFirst; });
        }
    }
    m_built = true;
}

// The references of tree, and of the definitions of the names it uses (relative to the
// cell that uses them, as the evaluator reads them).
void DependentRuns::AddReaders(WorkbookState& workbook, uint32_t runIndex, const FormulaTree& tree,
                               int depth) {
    const FormulaRun run = m_runs[runIndex];
    Reader previous{};
    const SheetStore* previousTarget = nullptr;
    Reader reader{};
    for (const Token& token : tree.tokens) {
        if (token.op == Op::Name) {
            const NameDefinition* definition = workbook.FindName(token, run.store->sheetId);
            if (definition && definition->tree && depth < kMaxNameDepth) {
                AddReaders(workbook, runIndex, *definition->tree, depth + 1);
            }
            previousTarget = nullptr;
            continue;
        }
        if (token.op != Op::Ref && token.op != Op::Area) {
            continue;
        }
        const SheetStore* target =
            token.sheet == kSameSheet ? run.store : workbook.StoreOf(token.sheet);
        if (!target) {
            continue;
        }
        const RefCorner& b = token.op == Op::Area ? token.b : token.a;
        // The column does not move with the row: off the sheet, it never reads anything.
        const int64_t columnA = ColumnOf(token.a, run.column);
        const int64_t columnB = ColumnOf(b, run.column);
        if (std::min(columnA, columnB) < 1 || std::max(columnA, columnB) > kMaxColumns) {
            continue;
        }
        // Rows move with the row: the first run row reaches the lowest, the last the highest.
        const int64_t rowFirst = std::min(RowOf(token.a, run.firstRow), RowOf(b, run.firstRow));
        const int64_t rowLast = std::max(RowOf(token.a, run.lastRow), RowOf(b, run.lastRow));
        if (rowLast < 1 || rowFirst > kMaxRows) {
            continue;
        }
        reader.rowFirst = static_cast<int32_t>(std::max<int64_t>(rowFirst, 1));
        reader.rowLast = static_cast<int32_t>(std::min<int64_t>(rowLast, kMaxRows));
        reader.columnFirst = static_cast<int32_t>(std::min(columnA, columnB));
        reader.columnLast = static_cast<int32_t>(std::max(columnA, columnB));
        reader.run = runIndex;
        reader.a = token.a;
        reader.b = b;
        // IMABS($E2) twice in one formula reads one area.
        if (previousTarget == target && SameCorner(previous.a, reader.a) &&
            SameCorner(previous.b, reader.b)) {
            continue;
        }
        Add(*target, reader);
        previous = reader;
        previousTarget = target;
    }
}

void DependentRuns::Add(const SheetStore& target, const Reader& reader) {
    SheetReaders& sheet = m_sheets[target.sheetId];
    if (reader.columnLast - reader.columnFirst + 1 > kColumnsPerReader) {
        sheet.wide.push_back(reader);
        return;
    }
    if (static_cast<int32_t>(sheet.columns.size()) < reader.columnLast) {
        sheet.columns.resize(reader.columnLast);
    }
    const bool isShort = reader.rowLast - reader.rowFirst < kShortReaderRows;
    for (int32_t c = reader.columnFirst; c <= reader.columnLast; ++c) {
        ColumnReaders& column = sheet.columns[c - 1];
        (isShort ? column.shortSorted : column.longAreas).push_back(reader);
    }
}

// The row of a corner, from the row r of the run's formula, is a constant or r + d; both
// grow with r, so the lower end of a reference (the smaller of its corners) is at most
// `last` for r up to some row, and its upper end at least `first` from some row on.
bool DependentRuns::RowsReading(const Reader& reader, const FormulaRun& run, int32_t first,
                                int32_t last, int32_t& from, int32_t& to) {
    // r such that the corner's row <= last: r <= UpTo; the corner's row >= first: r >= From.
    auto upTo = [last](const RefCorner& c) -> int64_t {
        if (c.rowAbsolute) {
            return c.row <= last ? kAlways : kNever;
        }
        return int64_t{last} - c.row;
    };
    auto onFrom = [first](const RefCorner& c) -> int64_t {
        if (c.rowAbsolute) {
            return c.row >= first ? kNever : kAlways;
        }
        return int64_t{first} - c.row;
    };
    const int64_t high = std::min<int64_t>(run.lastRow, std::max(upTo(reader.a), upTo(reader.b)));
    const int64_t low =
        std::max<int64_t>(run.firstRow, std::min(onFrom(reader.a), onFrom(reader.b)));
    if (low > high) {
        return false;
    }
    from = static_cast<int32_t>(low);
    to = static_cast<int32_t>(high);
    return true;
}

}  // namespace stimresp::spreadsheet::engine::detail
