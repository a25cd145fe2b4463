#pragma once
// Evaluates one formula tree for one cell with a value stack. A referenced formula cell
// that is still being computed is part of a cycle and reads #VALUE!; one that is out of
// date reads its old value and is listed in OutOfDateReads(), so that the caller
// (WorkbookState) computes it first and evaluates again. Only what is read counts: the
// branch of an IF that is not taken reads nothing. Internal to the engine.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/engine/CellAddress.h"
#include "spreadsheet/engine/Value.h"
#include "spreadsheet/engine/detail/SheetStore.h"
#include "spreadsheet/engine/formula/FormulaTree.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

class WorkbookState;

// The value that a cell of a cycle reads.
inline constexpr ErrorCode kCircularError = ErrorCode::Value;

// A resolved reference: the sheet and the area in order; nothing when it falls off the
// sheet or names a sheet that does not exist.
struct ResolvedArea {
    SheetStore* sheet = nullptr;
    RangeAddress area;
};
ResolvedArea ResolveReference(const Token& token, SheetStore& current, CellAddress cell,
                              const WorkbookState& workbook);

class Evaluator {
public:
    explicit Evaluator(const WorkbookState& workbook) : m_workbook(workbook) {}

    Value Evaluate(const FormulaTree& tree, SheetStore& sheet, CellAddress cell);
    struct CellRef {
        SheetStore* sheet;
        int32_t row;
        int32_t column;
    };
    // The out-of-date formula cells the last Evaluate read.
    const std::vector<CellRef>& OutOfDateReads() const { return m_outOfDate; }

private:
    struct Operand {
        Value value;
        SheetStore* sheet = nullptr;  // set: a reference to `area`
        RangeAddress area;
        bool missing = false;
    };

    // The steps of Evaluate, each on the operand stack. The cheap ones are inlined into
    // its loop (a call for each token costs about a tenth of the evaluation); a function
    // call and a concatenation cost far more than a call.
    [[gnu::always_inline]] void Push(Value value);
    [[gnu::always_inline]] void ReplaceTop(size_t popCount, Value value);
    [[gnu::always_inline]] void PushMissing();
    [[gnu::always_inline]] void PushReference(const Token& token, SheetStore& sheet);
    [[gnu::always_inline]] void ApplyNegateOrPercent(Op op);
    [[gnu::always_inline]] void ApplyArithmetic(Op op, bool last);
    void ApplyConcat();
    [[gnu::always_inline]] void ApplyComparison(Op op);
    void ApplyCall(const Token& token);
    [[gnu::always_inline]] size_t IfJump(const Token& token, size_t pc);
    [[gnu::always_inline]] size_t IfErrorJump(const Token& token, size_t pc);
    [[gnu::always_inline]] Value Result() const;

    const Value& Scalar(const Operand& operand) const;
    const Value& ReadCell(SheetStore& sheet, int32_t row, int32_t column) const;
    Value Call(const FunctionDeclaration& spec, Operand* args, size_t argc);
    static bool Walk(const void* self, size_t index, void* state, Args::Visitor visit);

    std::optional<ErrorCode> ComplexArgument(const Value& value, ArgValue& arg);

    // Complex-number texts read lately, by the address of the text: the analysis reads
    // each transform cell four times (IMABS twice, IMREAL, IMAGINARY). An entry counts
    // only when its text is still the same.
    struct ComplexMemo {
        const std::string* source = nullptr;
        std::string text;
        ArgValue reading;
        bool ok = false;
    };
    static constexpr size_t kComplexMemoSize = 16;
    std::array<ComplexMemo, kComplexMemoSize> m_complexMemo;

    const WorkbookState& m_workbook;
    CellAddress m_cell;
    std::vector<Operand> m_stack;
    std::vector<ArgValue> m_args;
    const Operand* m_callOperands = nullptr;
    mutable std::vector<CellRef> m_outOfDate;
};

}  // namespace stimresp::spreadsheet::engine::detail
