#pragma once
// The model of a workbook (engine::Workbook): sheets by name and order, the calculation
// mode, and a slot for what the file it came from holds beyond the model. The automation
// face that the analysis drives is host::Workbook (host/WorkbookAutomation.h).
//
// Calculation. In automatic mode (the default of a new workbook) every value a caller
// reads is current: a write marks the formulas that depend on the written cells as out
// of date (through a dependency index of the referenced cells and ranges), and reading
// such a formula computes it and whatever it needs, nothing else. A write costs a lookup
// in that index, not a recalculation. In manual mode writes calculate nothing and
// formulas keep their values until a calculation; switching back to automatic brings
// out-of-date values current on demand.
//
// Two calculations, in either mode. Calculate computes every formula of every sheet.
// CalculateChanged, a spreadsheet's Calculate, computes what is out of date: the formulas
// that depend, directly or through others, on the cells written since the last
// calculation (values, clears, copied values; coalesced into areas as they are written),
// and in automatic mode whatever is out of date. It gives exactly the values and kept
// reasons that Calculate would, cell by cell, and computes every formula itself where
// what changed is not known well enough for that: a workbook not calculated since its
// cached values were accepted (they came from a file and may be stale); formulas stored,
// copied, filled or sorted in manual mode, or any formula stored with a given value; a
// name defined or a sheet added that formulas named before, in manual mode; more
// separate areas written than it keeps track of; and a circular reference that a read in
// automatic mode entered (which cell of a cycle comes first decides which reason each
// cell keeps, and a calculation takes the cells in the order of the sheets and their
// rows).
//
// Kept values. A formula whose evaluation needs what the engine does not compute keeps
// the value it holds instead of getting a computed one, and so does every formula that
// reads it, directly or through others, on any sheet: a function the engine does not
// have (VLOOKUP), a name that is not defined or whose definition the engine cannot read,
// a reference into another workbook, a formula the parser refused, an array formula
// over several cells, an array of more than 4194304 values, and a circular reference
// (every cell of the cycle). The value held is the one the file saved, or the last one
// computed; a formula that never had one (typed, or saved without a value) keeps holding
// nothing rather than a value the engine would invent. Only what an evaluation reads
// counts: =IF(A1>0,1,VLOOKUP(...)) is computed while A1 is positive. The cell's
// KeptReason names the first reason met (a formula reading a kept one takes its reason),
// and HasKeptValues tells a file writer that the values it saves may be stale, so that it
// asks the spreadsheet programs to recalculate the file when they open it. Errors stay
// values: =1/0 is #DIV/0! and =#NAME? is #NAME?, computed like any other value.
// Evaluation uses an explicit stack, so long chains of references neither hang nor
// overflow the stack.
//
// Defined names. DefineName gives a name a definition, for the workbook or for one
// sheet's formulas (which see it before the workbook's); formulas use it bare ("=rate*2",
// "=SUM(data)") or after a sheet name for that sheet's own ("=Data!rate"). A definition is a
// formula text: a constant, a reference ("Data!$A$1:$A$3", the usual form), or anything a
// formula may hold. Relative references in it are relative to A1 and move with the cell
// that uses the name. Names are compared without regard to ASCII case.
//
// Single-threaded: a workbook and its sheets are used from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/engine/EngineError.h"
#include "spreadsheet/engine/Sheet.h"

namespace stimresp::spreadsheet::engine {

namespace detail {
class WorkbookState;
}

enum class CalculationMode : uint8_t { Manual, Automatic };

// How date serials count days. Days1900: 1 is 1 January 1900, and 60 the 29 February 1900
// that the spreadsheet programs' first versions counted (so serials from 61, 1 March 1900,
// on are days since 30 December 1899). Days1904: 0 is 1 January 1904, the system of
// workbooks that say date1904. The serials of one date differ by 1462 between the two.
enum class DateSystem : uint8_t { Days1900, Days1904 };

// What a file layer keeps of the file a workbook was read from (parts the model does not
// hold: styles, themes, drawing formatting). The model never looks inside.
class WorkbookSource {
public:
    virtual ~WorkbookSource() = default;
};

class Workbook {
public:
    Workbook();
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // Appends a sheet. Names are 1 to 31 characters without : \ / ? * [ ], not starting
    // or ending with an apostrophe, unique without regard to case; otherwise EngineError.
    Sheet& AddSheet(std::string_view name);
    // Case-insensitive, as formulas name sheets; nullptr when there is none.
    Sheet* FindSheet(std::string_view name);
    const Sheet* FindSheet(std::string_view name) const;
    size_t SheetCount() const;
    Sheet& SheetAt(size_t index);
    const Sheet& SheetAt(size_t index) const;
    size_t IndexOf(const Sheet& sheet) const;
    // Formulas that name the sheet follow the new name. EngineError as for AddSheet.
    void RenameSheet(Sheet& sheet, std::string_view newName);

    // Defines name (for the workbook, or for the formulas of scope alone) as definition,
    // a formula text with or without its "=". Formulas using the name follow. A
    // definition the parser refuses makes them keep their values. Throws EngineError for
    // an empty name or a scope of another workbook.
    void DefineName(std::string_view name, std::string_view definition,
                    const Sheet* scope = nullptr);

    // Whether some formula keeps its value (see above): true after a calculation that
    // met what the engine does not compute, until those formulas are computed or gone.
    bool HasKeptValues() const;

    // The sheet shown first (0-based); kept for the host and the file layer.
    size_t ActiveSheetIndex() const { return m_activeSheet; }
    void SetActiveSheetIndex(size_t index) { m_activeSheet = index; }

    CalculationMode Calculation() const;
    void SetCalculation(CalculationMode mode);
    // The date system of the date functions and of date texts read as numbers; Days1900
    // for a new workbook. Values already computed stay until the next calculation.
    DateSystem Dates() const;
    void SetDates(DateSystem dates);
    // Computes every formula of every sheet, whatever the mode.
    void Calculate();
    // Computes what changed since the last calculation and what depends on it, whatever
    // the mode; every formula when that is not known (see above).
    void CalculateChanged();
    // In automatic mode, computes the formulas that are out of date, so that afterwards
    // every CachedValue is current; a file writer calls this before saving. In manual
    // mode it does nothing: the values stay those of the last calculation, as saved by
    // the spreadsheet programs in manual mode.
    void CalculateOutOfDate();
    // Declares every cached value current, as a file reader does after loading formulas
    // with the values the file stored (SetFormulaWithCachedValue): nothing is computed
    // until a cell they depend on changes or Calculate runs. Readers load in manual mode
    // and then set the file's mode.
    void AcceptCachedValues();

    const std::shared_ptr<WorkbookSource>& Source() const { return m_source; }
    void SetSource(std::shared_ptr<WorkbookSource> source) { m_source = std::move(source); }

    // For the engine's own calculation code.
    detail::WorkbookState& State() { return *m_state; }

private:
    std::unique_ptr<detail::WorkbookState> m_state;
    std::vector<std::unique_ptr<Sheet>> m_sheets;
    std::shared_ptr<WorkbookSource> m_source;
    size_t m_activeSheet = 0;
};

}  // namespace stimresp::spreadsheet::engine
