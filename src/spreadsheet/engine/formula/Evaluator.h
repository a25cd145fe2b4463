#pragma once
// Evaluates one formula tree for one cell with a value stack. A referenced formula cell
// that is out of date reads its old value and is listed in OutOfDateReads(), so that the
// caller (WorkbookState) computes it first and evaluates again. Only what is read counts:
// the branch of an IF that is not taken reads nothing.
//
// An evaluation that needs what the engine does not compute names the reason in
// KeptReason(), and the caller keeps the cell's value instead of the result: a function
// the engine does not have, a name it cannot resolve, a reference into another workbook,
// a formula it could not read, an array formula over several cells or an array beyond
// kMaxArrayValues, a formula cell that is still being computed (a cycle: it reads
// #VALUE! meanwhile), or a formula cell that keeps its value itself (whose reason it
// takes). Internal to the engine.

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/engine/CellAddress.h"
#include "spreadsheet/engine/Value.h"
#include "spreadsheet/engine/detail/SheetStore.h"
#include "spreadsheet/engine/formula/FormulaTree.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

class WorkbookState;

// The value that a cell of a cycle reads while the evaluation goes on.
inline constexpr ErrorCode kCircularError = ErrorCode::Value;

// A resolved reference: the sheet and the area in order; nothing when it falls off the
// sheet or names a sheet that does not exist.
struct ResolvedArea {
    SheetStore* sheet = nullptr;
    RangeAddress area;
};
ResolvedArea ResolveReference(const Token& token, SheetStore& current, CellAddress cell,
                              const WorkbookState& workbook);

class Evaluator final : private CallContext {
public:
    // Room for the arguments of any call (a token's argc is 8 bits), made once.
    explicit Evaluator(WorkbookState& workbook)
        : m_workbook(workbook), m_functions(FunctionTable()), m_stack(64), m_args(256) {}

    Value Evaluate(const FormulaTree& tree, SheetStore& sheet, CellAddress cell);
    struct CellRef {
        SheetStore* sheet;
        int32_t row;
        int32_t column;
    };
    // The out-of-date formula cells the last Evaluate read.
    const std::vector<CellRef>& OutOfDateReads() const { return m_outOfDate; }
    // Why the last Evaluate's result does not count (the id of the first reason met,
    // WorkbookState::KeptReasonText); 0 when it counts.
    uint16_t KeptReason() const { return m_kept; }
    // Whether the last Evaluate read a formula cell that is being computed (a cycle).
    bool MetCycle() const { return m_metCycle; }
    // The values of the last Evaluate of an array formula over several cells, one for
    // each of its cells (the top-left one is what Evaluate returned); nullptr otherwise.
    const ArrayValue* ArrayResult() const { return m_hasArrayResult ? &m_arrayResult : nullptr; }

private:
    struct Operand {
        Value value;
        SheetStore* sheet = nullptr;  // set: a reference to `area`
        RangeAddress area;
        int32_t array = -1;  // >= 0: the array m_arrays[array]; value is its top-left
        bool missing = false;
    };
    // The extent of an operand for array evaluation: a single value is 1 x 1.
    struct Shape {
        int32_t rows = 1;
        int32_t columns = 1;
    };

    // The steps of Evaluate, each on the operand stack. The cheap ones are inlined into
    // its loop (a call for each token costs about a tenth of the evaluation); a function
    // call and a concatenation cost far more than a call.
    [[gnu::always_inline]] void ReserveStack(size_t pushes);
    [[gnu::always_inline]] Operand& PushOperand();
    [[gnu::always_inline]] void Push(Value&& value);
    [[gnu::always_inline]] void ReplaceTop(size_t popCount, Value&& value);
    [[gnu::always_inline]] void PushMissing();
    [[gnu::always_inline]] void PushReference(const Token& token, SheetStore& sheet);
    [[gnu::always_inline]] void ApplyNegateOrPercent(Op op);
    [[gnu::always_inline]] void ApplyArithmetic(Op op, bool last);
    void ApplyConcat();
    [[gnu::always_inline]] void ApplyComparison(Op op);
    [[gnu::always_inline]] void ApplyCall(const Token& token, const FormulaTree& tree);
    [[gnu::always_inline]] size_t IfJump(const Token& token, size_t pc);
    [[gnu::always_inline]] size_t IfErrorJump(const Token& token, size_t pc);
    void PushName(const Token& token, const FormulaTree& tree, SheetStore& sheet, bool array,
                  int depth);
    [[gnu::always_inline]] Value Result(bool arrayFormula);
    // Runs the tokens of tree (a formula's, or a defined name's at depth > 0), leaving
    // its value on the stack; array: every token is evaluated element by element. Inlined
    // into Evaluate, where a formula's own tree runs (depth 0, not array: the compiler
    // drops what only names and array evaluation need), and into PushName.
    [[gnu::always_inline]] void Run(const FormulaTree& tree, SheetStore& sheet, bool array,
                                    int depth);

    // Array evaluation: the operators and calls of tokens marked `array`.
    void ApplyArrayUnary(Op op);
    void ApplyArrayBinary(Op op, bool last);
    void ApplyArrayCall(const Token& token, const FormulaTree& tree);
    bool IsMultiple(const Operand& operand) const;
    Shape ShapeOf(const Operand& operand) const;
    // Element (row, column) of an operand of that shape: a 1-row or 1-column operand
    // repeats along that side, beyond a longer side it is #N/A.
    const Value& ElementOf(const Operand& operand, Shape shape, int32_t row, int32_t column) const;
    // False (and the formula keeps its value) when an array of rows x columns is too large.
    bool ArrayFits(int64_t rows, int64_t columns) const;
    int32_t AddArray(ArrayValue&& array);
    void PushArrayInPlaceOf(size_t popCount, ArrayValue&& array);
    void KeepUnknownFunction(std::string_view name);
    // The operand as an array in m_arrays (an array operand is its own); -1 when too large.
    int32_t ArrayOf(const Operand& operand);

    void Keep(uint16_t reason) const override {
        if (m_kept == 0) {
            m_kept = reason;
        }
    }
    // A read of cells inside the area of an array formula over several cells (but its
    // top-left one) depends on that formula: out of date, it is computed first.
    void CheckArrayAreas(SheetStore& sheet, const RangeAddress& read) const;

    // CallContext, for the function that runs.
    const Value& Cell(SheetStore& sheet, int32_t row, int32_t column) const override {
        return ReadCell(sheet, row, column);
    }
    CellAddress FormulaCell() const override { return m_cell; }
    SheetStore& FormulaSheet() const override { return *m_sheet; }
    SheetStore* SheetNamed(std::string_view name) const override;
    void GiveReference(const AreaReference& reference) const override {
        m_givenReference = reference;
    }
    uint64_t ValuesEpoch() const override;
    size_t OutOfDateReadCount() const override { return m_outOfDate.size(); }
    bool MetCycleSoFar() const override { return m_metCycle; }
    uint16_t KeptSoFar() const override { return m_kept; }
    std::shared_ptr<void>& CacheSlot(int kind) const override {
        return m_caches[static_cast<size_t>(kind) % m_caches.size()];
    }
    // The result of a call in place of its operands: a value, or the reference the
    // function gave.
    [[gnu::always_inline]] void FinishCall(size_t argc, Value&& result);
    bool AnyArrayOperand(size_t count) const;
    void ApplyIntersect();
    void PushArrayConstant(const ArrayValue& array);
    void MakeArrayResult(int32_t rows, int32_t columns);

    [[gnu::always_inline]] const Value& Scalar(const Operand& operand) const;
    const Value& ReadCell(SheetStore& sheet, int32_t row, int32_t column) const;
    const Value& ReadNotableCell(SheetStore& sheet, int32_t row, int32_t column,
                                 const CellData& data) const;
    [[gnu::always_inline]] Value Call(const FunctionDeclaration& spec, Operand* args, size_t argc);
    static bool Walk(const void* self, size_t index, void* state, Args::Visitor visit);
    // Whether a formula calls a function with the kSkipsTotals trait (SUBTOTAL), whose
    // cell a call of such a function does not count.
    bool CallsTotals(const FormulaTree& tree) const;

    // The reading of a complex-number argument, from the memo below when it holds the text.
    [[gnu::always_inline]] std::optional<ErrorCode> ComplexArgument(const Value& value,
                                                                    ArgValue& arg);

    // The complex-number texts read last, with what they read as (a reading depends on
    // the text alone): the analysis reads each transform cell four times (IMABS twice,
    // IMREAL, IMAGINARY) and the formulas of one row read two of them, so each text is
    // read once. An entry holds a copy of the text value, which keeps its characters where
    // they are: a text whose characters are at the same place, with the same length, is
    // the same text, found without comparing them (a copy of a cell's value shares them).
    struct ComplexMemo {
        Value text;                   // a text; empty while unused
        const char* chars = nullptr;  // text's characters and length, compared first
        size_t length = 0;
        std::complex<double> complex;
        char suffix = 'i';
        bool ok = false;
    };
    // Reads a text into the memo, in place of its oldest entry.
    const ComplexMemo& MemoizeComplex(const Value& text);
    static constexpr size_t kComplexMemoSize = 4;  // a power of two
    std::array<ComplexMemo, kComplexMemoSize> m_complexMemo;
    size_t m_complexMemoLatest = 0;  // modulo the size

    WorkbookState& m_workbook;
    std::span<const FunctionDeclaration* const> m_functions;  // FunctionAt's table
    CellAddress m_cell;
    SheetStore* m_sheet = nullptr;
    mutable std::optional<AreaReference> m_givenReference;
    mutable std::array<std::shared_ptr<void>, 4> m_caches;
    ArrayValue m_arrayResult;
    bool m_hasArrayResult = false;
    // The operand stack: the operands below m_top. It grows where a tree starts (Run), so
    // that a step pushes without a check. A slot above m_top holds what was popped until
    // it is pushed again.
    std::vector<Operand> m_stack;
    Operand* m_top = nullptr;
    std::vector<ArgValue> m_args;
    std::vector<ArrayValue> m_arrays;  // the arrays of the current evaluation
    const Operand* m_callOperands = nullptr;
    bool m_callSkipsTotals = false;  // the function called has the kSkipsTotals trait
    mutable std::vector<CellRef> m_outOfDate;
    mutable uint16_t m_kept = 0;
    mutable bool m_metCycle = false;
};

}  // namespace stimresp::spreadsheet::engine::detail
