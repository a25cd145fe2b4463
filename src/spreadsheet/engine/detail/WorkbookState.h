#pragma once
// The calculation side of a workbook: sheet ids, defined names, the calculation mode,
// dirty marking through the dependency index, evaluation with an explicit stack, and
// the reasons for which formulas keep their values. Internal.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spreadsheet/engine/CellAddress.h"
#include "spreadsheet/engine/Value.h"
#include "spreadsheet/engine/detail/DependentRuns.h"
#include "spreadsheet/engine/detail/SheetStore.h"

namespace stimresp::spreadsheet::engine {
class Workbook;
enum class CalculationMode : uint8_t;
enum class DateSystem : uint8_t;
}  // namespace stimresp::spreadsheet::engine

namespace stimresp::spreadsheet::engine::detail {

class Evaluator;
struct FormulaTree;
struct Token;

// Formulas name sheets through ids that survive renames. A formula naming a sheet that
// does not exist gets a placeholder id without a store (its references read #REF!); a
// sheet added later under that name takes the placeholder over.
struct SheetSlot {
    std::string name;
    SheetStore* store = nullptr;
};

// A defined name's definition in one scope: the text as given (without "=") and its tree,
// parsed for cell A1 (relative references are relative to the cell that uses the name);
// no tree when the parser refused the text.
struct NameDefinition {
    std::string text;
    std::shared_ptr<const FormulaTree> tree;
};

// Formulas name defined names through ids, like sheets; a name used before (or without)
// being defined has an id and no definition.
struct NameSlot {
    std::string name;  // as first written
    std::optional<NameDefinition> workbookScope;
    std::map<uint32_t, NameDefinition> sheetScope;  // by sheet id
};

// The reasons a formula keeps its value, by id; 0 means none. The fixed ones first.
inline constexpr uint16_t kKeptCircular = 1;        // "circular reference"
inline constexpr uint16_t kKeptExternal = 2;        // "external reference"
inline constexpr uint16_t kKeptUnreadable = 3;      // "unreadable formula"
inline constexpr uint16_t kKeptMultiCellArray = 4;  // "multi-cell array formula"
inline constexpr uint16_t kKeptLargeArray = 5;      // "array of more than 4194304 values"
inline constexpr uint16_t kKeptOther = 6;           // when the table is full
// How deep defined names may refer to each other; deeper (a name defined through
// itself) keeps the formula's value.
inline constexpr int kMaxNameDepth = 16;

class WorkbookState {
public:
    WorkbookState();
    ~WorkbookState();

    uint32_t SheetIdForName(std::string_view name);
    // Ids run from 0 to SheetSlotCount() - 1 (StoreOf is nullptr for a placeholder).
    size_t SheetSlotCount() const { return m_slots.size(); }
    SheetStore* StoreOf(uint32_t sheetId) const {
        return sheetId < m_slots.size() ? m_slots[sheetId].store : nullptr;
    }
    const std::string& SheetName(uint32_t sheetId) const { return m_slots[sheetId].name; }
    // Binds a new sheet to a slot (a placeholder of the same name or a new one).
    uint32_t AttachSheet(SheetStore& store, std::string_view name);
    void RenameSlot(uint32_t sheetId, std::string_view name);

    // Defined names. Ids are case-insensitive (ASCII). The definition a Name token of a
    // formula on the sheet currentSheetId reaches: the one scoped to the sheet it names
    // ("Data!rate": that sheet's only), else the one scoped to currentSheetId, else the
    // workbook's; nullptr when there is none.
    uint32_t NameId(std::string_view name);
    const std::string& NameText(uint32_t nameId) const { return m_names[nameId].name; }
    void DefineName(std::string_view name, std::string_view definition,
                    std::optional<uint32_t> scopeSheetId);
    const NameDefinition* FindName(const Token& token, uint32_t currentSheetId) const;

    // The reasons formulas keep their values: the id of a text (interned), and back.
    uint16_t KeptReasonId(std::string_view text);
    const std::string& KeptReasonText(uint16_t id) const { return m_keptReasons[id]; }
    // Whether some formula holds a kept value.
    bool HasKeptValues() const;

    CalculationMode Mode() const { return m_mode; }
    void SetMode(CalculationMode mode);
    DateSystem Dates() const { return m_dates; }
    void SetDates(DateSystem dates) { m_dates = dates; }

    // Sheet calls these after changing cells.
    void ContentsChanged(SheetStore& store, const RangeAddress& area);
    void FormulaStored(SheetStore& store, int32_t row, int32_t column, CellData& cell);
    // Formulas of store moved (a sort); namesOtherSheets when one of them names a sheet.
    void FormulasMoved(SheetStore& store, bool namesOtherSheets);

    // The current value of a cell (computed first when automatic and out of date).
    const Value& CurrentValue(SheetStore& store, int32_t row, int32_t column);
    // In automatic mode, computes the out-of-date array formulas over several cells whose
    // areas meet area, so that the values of their cells are current.
    void ComputeArraysOver(SheetStore& store, const RangeAddress& area);
    // Workbook::Calculate: every formula.
    void CalculateAll();
    // Workbook::CalculateChanged: what changed since the last calculation and what
    // depends on it, or every formula where that is not known.
    void CalculateChanged();
    void CalculateOutOfDate();
    void AcceptCachedValues();
    // How many formula computations have finished so far, for tests and benchmarks.
    uint64_t FormulasComputed() const { return m_formulasComputed; }
    // Changes whenever a value may have changed other than by a calculation bringing a
    // formula up to date: a write, a formula stored or moved, a calculation starting, a
    // mode switched. What a function learnt of cells (a lookup's index) holds while it
    // stays the same.
    uint64_t ValuesEpoch() const { return m_valuesEpoch; }

private:
    void EnsureIndex(SheetStore& store);
    void BuildIndex(SheetStore& store);
    void AddListeners(SheetStore& dependent, int32_t row, int32_t column, const FormulaTree& tree,
                      bool onlyBuilt, SheetStore* onlyTarget);
    template <class F>
    void ForEachReferencedArea(const FormulaTree& tree, SheetStore& dependent, CellAddress cell,
                               int depth, F&& f);
    void MarkDependents(SheetStore& store, const RangeAddress& area);
    // Records a change made in manual mode for CalculateChanged (with the multi-cell
    // array formulas it touches); RecordChange coalesces it with those recorded.
    void NoteChange(SheetStore& store, const RangeAddress& area);
    void RecordChange(SheetStore& store, const RangeAddress& area);
    // Automatic mode: the array formulas over several cells that a write into their
    // other cells changed become out of date (they write those cells again).
    void MarkArraysWrittenInto(SheetStore& store, const RangeAddress& area);
    // spans, when given (by sheet id), grow to hold the cells marked.
    void MarkChangedDependents(std::vector<std::optional<RangeAddress>>* spans);
    void CalculateRows(SheetStore& store, const RangeAddress& area);
    // After a calculation: every value is what its formula computes.
    void CalculationDone();
    void MarkAllFormulas(CalcState state);
    // What any formula reads may have changed (a sheet or a name came to be): the indexes
    // and runs go, and every formula is out of date (automatic mode) or computed by the
    // next calculation (manual mode).
    void ForgetDependencies();
    void InvalidateIndexes();
    void InvalidateIndex(SheetStore& store);
    void InvalidateIndexesReferencedBy(SheetStore& dependent, const FormulaTree& tree);
    void Compute(SheetStore& store, int32_t row, int32_t column);
    // After an array formula over several cells was computed at (row, column): its other
    // cells take their values from the evaluation.
    void StoreArrayElements(SheetStore& store, int32_t row, int32_t column);
    // The cells a formula's value occupies: its own, or an array formula's area.
    static RangeAddress AreaOfFormula(const FormulaTree& tree, int32_t row, int32_t column);

    std::deque<SheetSlot> m_slots;  // a deque: Sheet::Name() hands out references to names
    std::deque<NameSlot> m_names;
    std::unordered_map<std::string, uint32_t> m_nameIds;  // by upper-case name
    std::vector<std::string> m_keptReasons;               // by id; [0] is unused
    std::unordered_map<std::string, uint16_t> m_keptReasonIds;
    CalculationMode m_mode;
    DateSystem m_dates{};  // Days1900
    bool m_changedWhileManual = false;

    // What CalculateChanged needs. The areas written in manual mode since the last
    // calculation, coalesced (each a sheet's area). Their dependents are found run by run
    // (m_runs) when it runs, which is sound while no formula was stored or moved and no
    // name or sheet changed what formulas read; any of those, values read from a file,
    // too many areas, and a cycle met by a read in automatic mode (its cells then hold
    // what the order of the reads gave) set m_calculateEverything: the next calculation
    // computes every formula.
    struct Change {
        SheetStore* store;
        RangeAddress area;
    };
    std::vector<Change> m_changes;
    // Multi-cell array formulas whose other cells were written in manual mode: computed
    // by the next calculation, which writes those cells again.
    std::vector<Change> m_arraysWrittenInto;
    // The formulas calling volatile functions become out of date, with what depends on
    // them: in automatic mode marked at once, otherwise recorded as changes (and, with
    // cells, listed for the calculation to compute).
    void MarkVolatileFormulas(std::vector<Change>* cells);
    bool m_calculateEverything = false;
    // Automatic mode left formulas out of date that no change recorded names.
    bool m_outOfDateUnknown = false;
    // Set by Compute when an evaluation read a formula cell being computed.
    bool m_metCycle = false;
    uint64_t m_formulasComputed = 0;
    uint64_t m_valuesEpoch = 0;
    DependentRuns m_runs;
    std::unique_ptr<Evaluator> m_evaluator;
    struct Pending {
        SheetStore* store;
        int32_t row;
        int32_t column;
    };
    std::vector<Pending> m_work;
    std::vector<Pending> m_marks;
};

}  // namespace stimresp::spreadsheet::engine::detail
