#include "spreadsheet/engine/formula/Evaluator.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/AsciiCase.h"
#include "spreadsheet/engine/detail/WorkbookState.h"
#include "spreadsheet/engine/functions/Coercion.h"
#include "spreadsheet/engine/functions/DateSerial.h"
#include "spreadsheet/engine/functions/MathHelpers.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

const Value kEmpty;
const Value kCircular = Value::Error(kCircularError);
const Value kValueError = Value::Error(ErrorCode::Value);
const Value kRefError = Value::Error(ErrorCode::Ref);
const Value kNaError = Value::Error(ErrorCode::NA);

bool IsWholeNumber(double x) {
    return std::fabs(x) < 0x1p53 && x == std::trunc(x);
}

// x + y. As the last operation of a formula, a sum that only the binary residue of its
// operands keeps from 0 is 0: =0.1+0.2-0.3 is 0 in the spreadsheet programs, not
// 5.55E-17. Whole numbers have no residue (2000000000000001-2000000000000000 is 1).
// Inside a formula the residue stays, as in Excel: =1*(0.1+0.2-0.3) keeps it
// (LibreOffice drops it there too).
double Sum(double x, double y, bool last) {
    const double sum = x + y;
    constexpr double kResidue = 0x1p-48;  // relative to each operand
    if (last && x != 0.0 && y != 0.0 && (x < 0.0) != (y < 0.0) &&
        std::fabs(sum) < std::fabs(x) * kResidue && std::fabs(sum) < std::fabs(y) * kResidue &&
        !(IsWholeNumber(x) && IsWholeNumber(y))) {
        return 0.0;
    }
    return sum;
}

// Inlined where the evaluator applies an operator (element by element it is called too).
[[gnu::always_inline]] inline Value Arithmetic(Op op, const Value& a, const Value& b, bool last) {
    double x = 0.0;
    double y = 0.0;
    if (const auto e = ToNumber(a, x)) {
        return Value::Error(*e);
    }
    if (const auto e = ToNumber(b, y)) {
        return Value::Error(*e);
    }
    switch (op) {
        case Op::Add:
            return Value::Number(Sum(x, y, last));
        case Op::Subtract:
            return Value::Number(Sum(x, -y, last));
        case Op::Multiply:
            return Value::Number(x * y);
        case Op::Divide:
            return y == 0.0 ? Value::Error(ErrorCode::Div0) : Value::Number(x / y);
        default:
            return PowerOf(x, y);
    }
}

[[gnu::always_inline]] inline Value Comparison(Op op, const Value& a, const Value& b) {
    int order = 0;
    // Two numbers that are equal, or one of them 0, are in their plain order (as
    // CompareValues puts them, without its call): =IMABS(..)=0 in every row of an analysis.
    if (a.IsNumber() && b.IsNumber() &&
        (a.AsNumber() == b.AsNumber() || a.AsNumber() == 0.0 || b.AsNumber() == 0.0)) {
        order = a.AsNumber() < b.AsNumber() ? -1 : (a.AsNumber() > b.AsNumber() ? 1 : 0);
    } else if (const auto e = CompareValues(a, b, order)) {
        return Value::Error(*e);
    }
    switch (op) {
        case Op::Equal:
            return Value::Boolean(order == 0);
        case Op::NotEqual:
            return Value::Boolean(order != 0);
        case Op::Less:
            return Value::Boolean(order < 0);
        case Op::LessEqual:
            return Value::Boolean(order <= 0);
        case Op::Greater:
            return Value::Boolean(order > 0);
        default:
            return Value::Boolean(order >= 0);
    }
}

Value Concatenation(const Value& a, const Value& b) {
    std::string left;
    std::string right;
    if (const auto e = ToText(a, left)) {
        return Value::Error(*e);
    }
    if (const auto e = ToText(b, right)) {
        return Value::Error(*e);
    }
    return Value::Text(left + right);
}

Value UnaryOperation(Op op, const Value& a) {
    if (op == Op::Plus) {
        return a;
    }
    double x = 0.0;
    if (const auto e = ToNumber(a, x)) {
        return Value::Error(*e);
    }
    return Value::Number(op == Op::Negate ? -x : x / 100.0);
}

bool IsComparison(Op op) {
    return op == Op::Equal || op == Op::NotEqual || op == Op::Less || op == Op::LessEqual ||
           op == Op::Greater || op == Op::GreaterEqual;
}

Value BinaryOperation(Op op, const Value& a, const Value& b) {
    if (op == Op::Concat) {
        return Concatenation(a, b);
    }
    if (IsComparison(op)) {
        return Comparison(op, a, b);
    }
    return Arithmetic(op, a, b, false);
}

}  // namespace

ResolvedArea ResolveReference(const Token& token, SheetStore& current, CellAddress cell,
                              const WorkbookState& workbook) {
    ResolvedArea resolved;
    SheetStore* sheet = token.sheet == kSameSheet ? &current : workbook.StoreOf(token.sheet);
    if (!sheet) {
        return resolved;
    }
    CellAddress a;
    if (!ResolveCorner(token.a, cell, a)) {
        return resolved;
    }
    CellAddress b = a;
    if (token.op == Op::Area && !ResolveCorner(token.b, cell, b)) {
        return resolved;
    }
    resolved.sheet = sheet;
    resolved.area = {{std::min(a.row, b.row), std::min(a.column, b.column)},
                     {std::max(a.row, b.row), std::max(a.column, b.column)}};
    return resolved;
}

void Evaluator::CheckArrayAreas(SheetStore& sheet, const RangeAddress& read) const {
    for (const RangeAddress& area : sheet.arrayAreas) {
        const RangeAddress common{
            {std::max(area.first.row, read.first.row),
             std::max(area.first.column, read.first.column)},
            {std::min(area.last.row, read.last.row), std::min(area.last.column, read.last.column)}};
        if (common.first.row > common.last.row || common.first.column > common.last.column ||
            (common.first == area.first && common.last == area.first)) {
            continue;
        }
        const CellData* anchor = sheet.Find(area.first.row, area.first.column);
        if (!anchor || !anchor->formula || anchor->formula->arrayRows != area.RowCount() ||
            anchor->formula->arrayColumns != area.ColumnCount()) {
            continue;
        }
        if (anchor->state == CalcState::InProgress) {
            Keep(kKeptCircular);
            m_metCycle = true;
        } else if (anchor->state == CalcState::Dirty) {
            m_outOfDate.push_back({&sheet, area.first.row, area.first.column});
        } else if (anchor->kept != 0) {
            Keep(anchor->kept);
        }
    }
}

SheetStore* Evaluator::SheetNamed(std::string_view name) const {
    for (size_t id = 0; id < m_workbook.SheetSlotCount(); ++id) {
        SheetStore* store = m_workbook.StoreOf(static_cast<uint32_t>(id));
        if (store && common::EqualsIgnoringAsciiCase(
                         m_workbook.SheetName(static_cast<uint32_t>(id)), name)) {
            return store;
        }
    }
    return nullptr;
}

uint64_t Evaluator::ValuesEpoch() const {
    return m_workbook.ValuesEpoch();
}

// A formula cell that is not clean or keeps its value, or a cell of a sheet with array
// areas.
const Value& Evaluator::ReadNotableCell(SheetStore& sheet, int32_t row, int32_t column,
                                        const CellData& data) const {
    if (data.formula) {
        if (data.state != CalcState::Clean) {
            if (data.state == CalcState::InProgress) {
                Keep(kKeptCircular);
                m_metCycle = true;
                return kCircular;
            }
            m_outOfDate.push_back({&sheet, row, column});
        } else if (data.kept != 0) {
            Keep(data.kept);
        }
    } else {
        CheckArrayAreas(sheet, CellRange({row, column}));
    }
    return data.value;
}

inline const Value& Evaluator::ReadCell(SheetStore& sheet, int32_t row, int32_t column) const {
    const CellData* data = sheet.Find(row, column);
    if (!data) {
        if (!sheet.arrayAreas.empty()) [[unlikely]] {
            CheckArrayAreas(sheet, CellRange({row, column}));
        }
        return kEmpty;
    }
    if ((data->formula && (data->state != CalcState::Clean || data->kept != 0)) ||
        (!data->formula && !sheet.arrayAreas.empty())) [[unlikely]] {
        return ReadNotableCell(sheet, row, column, *data);
    }
    return data->value;
}

// One value of an operand; a range gives the cell in the formula's row (one column) or
// column (one row), otherwise #VALUE!.
inline const Value& Evaluator::Scalar(const Operand& operand) const {
    if (!operand.sheet) {
        return operand.value;  // an array's value is its top-left element
    }
    const RangeAddress& area = operand.area;
    if (area.first == area.last) {
        return ReadCell(*operand.sheet, area.first.row, area.first.column);
    }
    if (area.first.column == area.last.column && m_cell.row >= area.first.row &&
        m_cell.row <= area.last.row) {
        return ReadCell(*operand.sheet, m_cell.row, area.first.column);
    }
    if (area.first.row == area.last.row && m_cell.column >= area.first.column &&
        m_cell.column <= area.last.column) {
        return ReadCell(*operand.sheet, area.first.row, m_cell.column);
    }
    return kValueError;
}

bool Evaluator::Walk(const void* self, size_t index, void* state, Args::Visitor visit) {
    const auto* evaluator = static_cast<const Evaluator*>(self);
    const Operand& operand = evaluator->m_callOperands[index];
    if (!operand.sheet) {
        if (operand.missing) {
            return true;
        }
        if (operand.array < 0) {
            return visit(state, operand.value, false);
        }
        // The elements of an array count as the cells of a range do.
        for (const Value& value : evaluator->m_arrays[operand.array].values) {
            if (!value.IsEmpty() && !visit(state, value, true)) {
                return false;
            }
        }
        return true;
    }
    const RangeAddress& area = operand.area;
    if (!operand.sheet->arrayAreas.empty()) [[unlikely]] {
        evaluator->CheckArrayAreas(*operand.sheet, area);
    }
    // Only stored columns hold cells: a whole row (or the whole sheet) visits those.
    const int32_t lastColumn =
        std::min(area.last.column, static_cast<int32_t>(operand.sheet->columns.size()));
    bool go = true;
    for (int32_t column = area.first.column; column <= lastColumn && go; ++column) {
        operand.sheet->ForEachInColumn(
            column, area.first.row, area.last.row, [&](int32_t row, const CellData& data) {
                if (!go) {
                    return;
                }
                if (data.formula) {
                    if (evaluator->m_callSkipsTotals && evaluator->CallsTotals(*data.formula)) {
                        return;
                    }
                    if (data.state == CalcState::InProgress) {
                        evaluator->Keep(kKeptCircular);
                        evaluator->m_metCycle = true;
                        go = visit(state, kCircular, true);
                        return;
                    }
                    if (data.state == CalcState::Dirty) {
                        evaluator->m_outOfDate.push_back({operand.sheet, row, column});
                    } else if (data.kept != 0) {
                        evaluator->Keep(data.kept);
                    }
                }
                if (!data.value.IsEmpty()) {
                    go = visit(state, data.value, true);
                }
            });
    }
    return go;
}

bool Evaluator::CallsTotals(const FormulaTree& tree) const {
    return std::any_of(tree.tokens.begin(), tree.tokens.end(), [&](const Token& token) {
        return token.op == Op::Call && token.function != kUnknownFunction &&
               (m_functions[token.function]->traits & kSkipsTotals) != 0;
    });
}

const Evaluator::ComplexMemo& Evaluator::MemoizeComplex(const Value& text) {
    ComplexMemo& entry = m_complexMemo[++m_complexMemoLatest % kComplexMemoSize];
    entry.text = text;
    entry.chars = text.AsText().data();
    entry.length = text.AsText().size();
    entry.ok = !ToComplex(text, entry.complex, entry.suffix);
    return entry;
}

inline std::optional<ErrorCode> Evaluator::ComplexArgument(const Value& value, ArgValue& arg) {
    if (!value.IsText()) {
        return ToComplex(value, arg.complex, arg.suffix);
    }
    const std::string_view text = value.AsText();
    const ComplexMemo* memo = nullptr;
    // The latest first: a formula reads one text twice in a row.
    for (size_t i = 0; i < kComplexMemoSize && !memo; ++i) {
        const ComplexMemo& entry = m_complexMemo[(m_complexMemoLatest - i) % kComplexMemoSize];
        if (entry.chars == text.data() && entry.length == text.size()) {
            memo = &entry;
        }
    }
    if (!memo) {
        memo = &MemoizeComplex(value);
    }
    if (!memo->ok) {
        return ErrorCode::Num;
    }
    arg.complex = memo->complex;
    arg.suffix = memo->suffix;
    return std::nullopt;
}

inline Value Evaluator::Call(const FunctionDeclaration& spec, Operand* args, size_t argc) {
    bool arrays = false;
    for (size_t i = 0; i < argc; ++i) {
        const Operand& operand = args[i];
        ArgValue& arg = m_args[i];
        arg.missing = operand.missing;
        const ArgKind kind = spec.KindOf(i);
        if (kind == ArgKind::Values) {
            continue;
        }
        if (kind == ArgKind::Reference) {
            arg.reference = {};
            if (operand.sheet) {
                arg.reference = {operand.sheet, operand.area};
                arg.array = nullptr;
                continue;
            }
        }
        if (kind == ArgKind::Array || kind == ArgKind::Reference) {
            // Pointed to once every argument is made: making one may move the others.
            const int32_t array = ArrayOf(operand);
            if (array < 0) {
                return Value::Error(ErrorCode::Value);
            }
            arg.number = array;
            arrays = true;
            continue;
        }
        const Value& value = operand.missing ? kEmpty : Scalar(operand);
        std::optional<ErrorCode> error;
        switch (kind) {
            case ArgKind::Number:
                error = ToNumber(value, arg.number);
                break;
            case ArgKind::Logical:
                error = ToBoolean(value, arg.flag);
                break;
            case ArgKind::Text:
                if (value.IsText()) {
                    arg.value = value;  // shares the characters
                } else {
                    std::string text;
                    error = ToText(value, text);
                    arg.value = Value::Text(text);
                }
                break;
            case ArgKind::Complex:
                error = ComplexArgument(value, arg);
                break;
            case ArgKind::Scalar:
                if (value.IsError()) {
                    error = value.AsError();
                }
                arg.value = value;
                break;
            case ArgKind::Any:
            case ArgKind::Values:
            case ArgKind::Array:
            case ArgKind::Reference:
                arg.value = value;
                break;
        }
        if (error) {
            return Value::Error(*error);
        }
    }
    if (arrays) {
        for (size_t i = 0; i < argc; ++i) {
            const ArgKind kind = spec.KindOf(i);
            if (kind == ArgKind::Array ||
                (kind == ArgKind::Reference && m_args[i].reference.sheet == nullptr)) {
                m_args[i].array = &m_arrays[static_cast<size_t>(m_args[i].number)];
            }
        }
    }
    m_callOperands = args;
    m_callSkipsTotals = (spec.traits & kSkipsTotals) != 0;
    Args callArgs(m_args.data(), argc, this, &Evaluator::Walk);
    callArgs.SetContext(this);
    Value result = spec.impl(callArgs);
    m_callOperands = nullptr;
    return result;
}

// Every token pushes at most one operand (a defined name's tree reserves its own).
inline void Evaluator::ReserveStack(size_t pushes) {
    const auto used = static_cast<size_t>(m_top - m_stack.data());
    if (m_stack.size() - used < pushes) [[unlikely]] {
        m_stack.resize(std::max(2 * m_stack.size(), used + pushes));
        m_top = m_stack.data() + used;
    }
}

inline Evaluator::Operand& Evaluator::PushOperand() {
    Operand& operand = *m_top++;
    operand.sheet = nullptr;
    operand.array = -1;
    operand.missing = false;
    return operand;
}

inline void Evaluator::Push(Value&& value) {
    PushOperand().value = std::move(value);
}

// Pops popCount operands and pushes value in their place.
inline void Evaluator::ReplaceTop(size_t popCount, Value&& value) {
    m_top -= popCount - 1;
    Operand& top = m_top[-1];
    top.value = std::move(value);
    top.sheet = nullptr;
    top.array = -1;
    top.missing = false;
}

inline void Evaluator::PushMissing() {
    Operand& operand = PushOperand();
    operand.value = Value();
    operand.missing = true;
}

// A reference stays a reference on the stack, so that a function can walk its area.
inline void Evaluator::PushReference(const Token& token, SheetStore& sheet) {
    // One cell of this sheet, the reference met most, resolved here.
    if (token.op == Op::Ref && token.sheet == kSameSheet) [[likely]] {
        CellAddress a;
        if (!ResolveCorner(token.a, m_cell, a)) {
            Push(Value(kRefError));
            return;
        }
        Operand& operand = PushOperand();
        operand.value = Value();
        operand.sheet = &sheet;
        operand.area = {a, a};
        return;
    }
    const ResolvedArea resolved = ResolveReference(token, sheet, m_cell, m_workbook);
    if (!resolved.sheet) {
        Push(Value(kRefError));
        return;
    }
    Operand& operand = PushOperand();
    operand.value = Value();
    operand.sheet = resolved.sheet;
    operand.area = resolved.area;
}

// -x and x%; a unary plus (Op::Plus) leaves the value as it is.
inline void Evaluator::ApplyNegateOrPercent(Op op) {
    double x = 0.0;
    const auto e = ToNumber(Scalar(m_top[-1]), x);
    ReplaceTop(1, e ? Value::Error(*e) : Value::Number(op == Op::Negate ? -x : x / 100.0));
}

inline void Evaluator::ApplyArithmetic(Op op, bool last) {
    const Operand* top = &m_top[-1];
    // Read left to right: what is read out of date, and a reason to keep, come in order.
    const Value& a = Scalar(top[-1]);
    const Value& b = Scalar(top[0]);
    Value result = Arithmetic(op, a, b, last);
    ReplaceTop(2, std::move(result));
}

inline void Evaluator::ApplyConcat() {
    const Operand* top = &m_top[-1];
    const Value& a = Scalar(top[-1]);
    const Value& b = Scalar(top[0]);
    Value result = Concatenation(a, b);
    ReplaceTop(2, std::move(result));
}

inline void Evaluator::ApplyComparison(Op op) {
    const Operand* top = &m_top[-1];
    const Value& a = Scalar(top[-1]);
    const Value& b = Scalar(top[0]);
    Value result = Comparison(op, a, b);
    ReplaceTop(2, std::move(result));
}

// Files name the functions added since 2010 with a prefix ("_xlfn.STDEV.S"); the reason
// names the function without it.
void Evaluator::KeepUnknownFunction(std::string_view name) {
    for (std::string_view prefix : {"_xlfn.", "_xlws."}) {
        if (name.size() > prefix.size() &&
            common::EqualsIgnoringAsciiCase(name.substr(0, prefix.size()), prefix)) {
            name.remove_prefix(prefix.size());
        }
    }
    Keep(m_workbook.KeptReasonId(common::ToAsciiUpper(name)));
}

inline void Evaluator::FinishCall(size_t argc, Value&& result) {
    if (argc == 0) {
        Push(std::move(result));
    } else {
        ReplaceTop(argc, std::move(result));
    }
    if (m_givenReference) [[unlikely]] {
        Operand& top = m_top[-1];
        top.value = Value();
        top.sheet = m_givenReference->sheet;
        top.area = m_givenReference->area;
        m_givenReference.reset();
    }
}

inline void Evaluator::ApplyCall(const Token& token, const FormulaTree& tree) {
    const size_t argc = token.argc;
    if (token.function == kUnknownFunction) [[unlikely]] {
        KeepUnknownFunction(tree.strings[token.index]);
    }
    Value result = token.function == kUnknownFunction
                       ? Value::Error(ErrorCode::Name)
                       : Call(*m_functions[token.function], m_top - argc, argc);
    FinishCall(argc, std::move(result));
}

bool Evaluator::AnyArrayOperand(size_t count) const {
    for (size_t i = 1; i <= count; ++i) {
        if (m_top[-static_cast<ptrdiff_t>(i)].array >= 0) {
            return true;
        }
    }
    return false;
}

// The cells two references share, on one sheet: #NULL! when they share none.
void Evaluator::ApplyIntersect() {
    const Operand& a = m_top[-2];
    const Operand& b = m_top[-1];
    if (!a.sheet || !b.sheet) {
        const Value& error = a.value.IsError() ? a.value : b.value;
        ReplaceTop(2, Value(error.IsError() ? error : kValueError));
        return;
    }
    if (a.sheet != b.sheet) {
        ReplaceTop(2, Value::Error(ErrorCode::Null));
        return;
    }
    const RangeAddress common{{std::max(a.area.first.row, b.area.first.row),
                               std::max(a.area.first.column, b.area.first.column)},
                              {std::min(a.area.last.row, b.area.last.row),
                               std::min(a.area.last.column, b.area.last.column)}};
    SheetStore* sheet = a.sheet;
    if (common.first.row > common.last.row || common.first.column > common.last.column) {
        ReplaceTop(2, Value::Error(ErrorCode::Null));
        return;
    }
    ReplaceTop(2, Value());
    m_top[-1].sheet = sheet;
    m_top[-1].area = common;
}

void Evaluator::PushArrayConstant(const ArrayValue& array) {
    ArrayValue copy = array;
    Value topLeft = copy.values.front();
    const int32_t index = AddArray(std::move(copy));
    Push(std::move(topLeft));
    m_top[-1].array = index;
}

// IF's jump on its condition; returns the index of the next token.
inline size_t Evaluator::IfJump(const Token& token, size_t pc) {
    const Value& value = Scalar(m_top[-1]);
    // A comparison gives the condition most often.
    bool condition = value.IsBoolean() && value.AsBoolean();
    if (!value.IsBoolean()) {
        if (const auto e = ToBoolean(value, condition)) {
            ReplaceTop(1, Value::Error(*e));
            return static_cast<size_t>(token.target2);
        }
    }
    --m_top;
    return condition ? pc + 1 : static_cast<size_t>(token.target);
}

// IFERROR's jump past its fallback when the value is no error; returns the index of the
// next token.
inline size_t Evaluator::IfErrorJump(const Token& token, size_t pc) {
    const Value& top = Scalar(m_top[-1]);
    if (!top.IsError()) {
        ReplaceTop(1, Value(top));
        return static_cast<size_t>(token.target);
    }
    --m_top;
    return pc + 1;
}

bool Evaluator::IsMultiple(const Operand& operand) const {
    return operand.array >= 0 || (operand.sheet && !(operand.area.first == operand.area.last));
}

Evaluator::Shape Evaluator::ShapeOf(const Operand& operand) const {
    if (operand.array >= 0) {
        const ArrayValue& array = m_arrays[operand.array];
        return {array.rows, array.columns};
    }
    if (operand.sheet) {
        return {operand.area.RowCount(), operand.area.ColumnCount()};
    }
    return {};
}

const Value& Evaluator::ElementOf(const Operand& operand, Shape shape, int32_t row,
                                  int32_t column) const {
    row = shape.rows == 1 ? 0 : row;
    column = shape.columns == 1 ? 0 : column;
    if (row >= shape.rows || column >= shape.columns) {
        return kNaError;
    }
    if (operand.array >= 0) {
        return m_arrays[operand.array].At(row, column);
    }
    if (operand.sheet) {
        return ReadCell(*operand.sheet, operand.area.first.row + row,
                        operand.area.first.column + column);
    }
    return operand.missing ? kEmpty : operand.value;
}

bool Evaluator::ArrayFits(int64_t rows, int64_t columns) const {
    if (rows * columns > kMaxArrayValues) {
        Keep(kKeptLargeArray);
        return false;
    }
    return true;
}

int32_t Evaluator::AddArray(ArrayValue&& array) {
    m_arrays.push_back(std::move(array));
    return static_cast<int32_t>(m_arrays.size() - 1);
}

// The operand holds the array's top-left element as its value, which is what a place
// that wants one value reads (Scalar).
void Evaluator::PushArrayInPlaceOf(size_t popCount, ArrayValue&& array) {
    Value topLeft = array.values.front();
    const int32_t index = AddArray(std::move(array));
    ReplaceTop(popCount, std::move(topLeft));
    m_top[-1].array = index;
}

int32_t Evaluator::ArrayOf(const Operand& operand) {
    if (operand.array >= 0) {
        return operand.array;
    }
    const Shape shape = ShapeOf(operand);
    if (!ArrayFits(shape.rows, shape.columns)) {
        return -1;
    }
    ArrayValue array;
    array.rows = shape.rows;
    array.columns = shape.columns;
    array.values.reserve(static_cast<size_t>(shape.rows) * static_cast<size_t>(shape.columns));
    for (int32_t r = 0; r < shape.rows; ++r) {
        for (int32_t c = 0; c < shape.columns; ++c) {
            array.values.push_back(ElementOf(operand, shape, r, c));
        }
    }
    return AddArray(std::move(array));
}

void Evaluator::ApplyArrayUnary(Op op) {
    const Operand& a = m_top[-1];
    if (!IsMultiple(a)) {
        ReplaceTop(1, UnaryOperation(op, Scalar(a)));
        return;
    }
    const Shape shape = ShapeOf(a);
    if (!ArrayFits(shape.rows, shape.columns)) {
        ReplaceTop(1, Value(kValueError));
        return;
    }
    ArrayValue result;
    result.rows = shape.rows;
    result.columns = shape.columns;
    result.values.reserve(static_cast<size_t>(shape.rows) * static_cast<size_t>(shape.columns));
    for (int32_t r = 0; r < shape.rows; ++r) {
        for (int32_t c = 0; c < shape.columns; ++c) {
            result.values.push_back(UnaryOperation(op, ElementOf(a, shape, r, c)));
        }
    }
    PushArrayInPlaceOf(1, std::move(result));
}

// Two arrays combine element by element over the larger extent of each side ({1;2;3}+10
// is {11;12;13}, {1;2}*{10,20} is {10,20;20,40}).
void Evaluator::ApplyArrayBinary(Op op, bool last) {
    const Operand& a = m_top[-2];
    const Operand& b = m_top[-1];
    if (!IsMultiple(a) && !IsMultiple(b)) {
        if (op == Op::Concat) {
            ApplyConcat();
        } else if (IsComparison(op)) {
            ApplyComparison(op);
        } else {
            ApplyArithmetic(op, last);
        }
        return;
    }
    const Shape sa = ShapeOf(a);
    const Shape sb = ShapeOf(b);
    const int32_t rows = std::max(sa.rows, sb.rows);
    const int32_t columns = std::max(sa.columns, sb.columns);
    if (!ArrayFits(rows, columns)) {
        ReplaceTop(2, Value(kValueError));
        return;
    }
    ArrayValue result;
    result.rows = rows;
    result.columns = columns;
    result.values.reserve(static_cast<size_t>(rows) * static_cast<size_t>(columns));
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const Value& x = ElementOf(a, sa, r, c);
            const Value& y = ElementOf(b, sb, r, c);
            result.values.push_back(BinaryOperation(op, x, y));
        }
    }
    PushArrayInPlaceOf(2, std::move(result));
}

// A function under array evaluation: called once for each element when an argument that
// wants one value is given several (the arguments combine as the operators' do).
void Evaluator::ApplyArrayCall(const Token& token, const FormulaTree& tree) {
    const size_t argc = token.argc;
    if (token.function == kUnknownFunction || argc == 0) {
        ApplyCall(token, tree);
        return;
    }
    const FunctionDeclaration& spec = *m_functions[token.function];
    Operand* args = m_top - argc;
    int32_t rows = 1;
    int32_t columns = 1;
    bool lifted = false;
    for (size_t i = 0; i < argc; ++i) {
        const ArgKind kind = spec.KindOf(i);
        if (kind != ArgKind::Values && kind != ArgKind::Array && kind != ArgKind::Reference &&
            IsMultiple(args[i])) {
            const Shape shape = ShapeOf(args[i]);
            rows = std::max(rows, shape.rows);
            columns = std::max(columns, shape.columns);
            lifted = true;
        }
    }
    if (!lifted) {
        ApplyCall(token, tree);
        return;
    }
    if (!ArrayFits(rows, columns)) {
        ReplaceTop(argc, Value(kValueError));
        return;
    }
    std::vector<Operand> element(args, args + argc);
    ArrayValue result;
    result.rows = rows;
    result.columns = columns;
    result.values.reserve(static_cast<size_t>(rows) * static_cast<size_t>(columns));
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            for (size_t i = 0; i < argc; ++i) {
                const ArgKind kind = spec.KindOf(i);
                if (kind != ArgKind::Values && kind != ArgKind::Array &&
                    kind != ArgKind::Reference && IsMultiple(args[i])) {
                    element[i] = Operand();
                    element[i].value = ElementOf(args[i], ShapeOf(args[i]), r, c);
                }
            }
            result.values.push_back(Call(spec, element.data(), argc));
            if (m_givenReference) {
                // A reference of each element: its value.
                const AreaReference given = *m_givenReference;
                m_givenReference.reset();
                result.values.back() =
                    given.area.first == given.area.last
                        ? ReadCell(*given.sheet, given.area.first.row, given.area.first.column)
                        : kValueError;
            }
        }
    }
    PushArrayInPlaceOf(argc, std::move(result));
}

// A defined name in its place: the value or the reference its definition gives, for this
// cell (relative references in a definition are relative to the cell that uses it).
void Evaluator::PushName(const Token& token, const FormulaTree& tree, SheetStore& sheet, bool array,
                         int depth) {
    const NameDefinition* definition = m_workbook.FindName(token, sheet.sheetId);
    if (!definition || !definition->tree || depth >= kMaxNameDepth) {
        const std::string& name = tree.strings[token.index];
        Keep(m_workbook.KeptReasonId((definition ? "defined name " : "unknown name ") + name));
        Push(Value::Error(ErrorCode::Name));
        return;
    }
    Run(*definition->tree, sheet, array, depth + 1);
}

// The value of the last operand; a formula that gives nothing (an empty cell, no tokens)
// gives 0. An array formula in one cell shows the top-left element of its array.
inline Value Evaluator::Result(bool arrayFormula) {
    if (m_top == m_stack.data()) {
        return Value::Number(0.0);
    }
    Operand& top = m_top[-1];
    if (!top.sheet && !top.value.IsEmpty()) {
        return std::move(top.value);  // the operand is done with
    }
    const Value& result = arrayFormula && top.sheet
                              ? ReadCell(*top.sheet, top.area.first.row, top.area.first.column)
                              : Scalar(top);
    if (result.IsEmpty()) {
        return Value::Number(0.0);
    }
    return result;
}

Value Evaluator::Evaluate(const FormulaTree& tree, SheetStore& sheet, CellAddress cell) {
    const DateSystemScope dates(m_workbook.Dates());
    m_kept = 0;
    m_metCycle = false;
    m_cell = cell;
    m_outOfDate.clear();
    m_top = m_stack.data();
    m_arrays.clear();
    if (tree.unparsed) {
        Keep(kKeptUnreadable);
        return Value();
    }
    m_sheet = &sheet;
    m_hasArrayResult = false;
    Run(tree, sheet, false, 0);
    if (int64_t{tree.arrayRows} * tree.arrayColumns > 1) {
        MakeArrayResult(tree.arrayRows, tree.arrayColumns);
        return m_arrayResult.values.front();
    }
    return Result(tree.arrayRows > 0);
}

// The values of an array formula's cells from its last operand: an array or a range
// element by element (one row or one column repeated along the other side, #N/A beyond
// a longer side), a single value in every cell; an empty cell read gives 0.
void Evaluator::MakeArrayResult(int32_t rows, int32_t columns) {
    m_hasArrayResult = true;
    m_arrayResult.rows = rows;
    m_arrayResult.columns = columns;
    m_arrayResult.values.clear();
    m_arrayResult.values.reserve(static_cast<size_t>(rows) * static_cast<size_t>(columns));
    if (m_top == m_stack.data()) {
        m_arrayResult.values.assign(static_cast<size_t>(rows) * static_cast<size_t>(columns),
                                    Value::Number(0.0));
        return;
    }
    const Operand& top = m_top[-1];
    const Shape shape = ShapeOf(top);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const Value& value = ElementOf(top, shape, r, c);
            m_arrayResult.values.push_back(value.IsEmpty() ? Value::Number(0.0) : value);
        }
    }
}

inline void Evaluator::Run(const FormulaTree& tree, SheetStore& sheet, bool array, int depth) {
    const std::vector<Token>& tokens = tree.tokens;
    const size_t count = tokens.size();
    ReserveStack(count);
    // The residue rule of Sum() is for the formula's own last operation.
    const size_t lastOperation = depth == 0 ? tree.lastOperation : count;
    size_t pc = 0;
    while (pc < count) {
        const Token& token = tokens[pc];
        switch (token.op) {
            case Op::Number:
                Push(Value::Number(token.number));
                break;
            case Op::Text:
                Push(Value::Text(tree.strings[token.index]));
                break;
            case Op::Boolean:
                Push(Value::Boolean(token.number != 0.0));
                break;
            case Op::Error:
                Push(Value::Error(static_cast<ErrorCode>(token.index)));
                break;
            case Op::Missing:
                PushMissing();
                break;
            case Op::Name:
                PushName(token, tree, sheet, token.array || array, depth);
                break;
            case Op::External:
                Keep(kKeptExternal);
                Push(Value(kRefError));
                break;
            case Op::Array:
                PushArrayConstant(tree.arrays[static_cast<size_t>(token.index)]);
                break;
            case Op::Intersect:
                ApplyIntersect();
                break;
            case Op::Ref:
            case Op::Area:
                PushReference(token, sheet);
                break;
            case Op::Negate:
            case Op::Percent:
            case Op::Plus:
                if (token.array || array || m_top[-1].array >= 0) [[unlikely]] {
                    ApplyArrayUnary(token.op);
                } else if (token.op == Op::Plus) {
                    ReplaceTop(1, Value(Scalar(m_top[-1])));
                } else {
                    ApplyNegateOrPercent(token.op);
                }
                break;
            case Op::Add:
            case Op::Subtract:
            case Op::Multiply:
            case Op::Divide:
            case Op::Power:
                if (token.array || array || m_top[-1].array >= 0 || m_top[-2].array >= 0)
                    [[unlikely]] {
                    ApplyArrayBinary(token.op, pc == lastOperation);
                } else {
                    ApplyArithmetic(token.op, pc == lastOperation);
                }
                break;
            case Op::Concat:
                if (token.array || array || m_top[-1].array >= 0 || m_top[-2].array >= 0)
                    [[unlikely]] {
                    ApplyArrayBinary(token.op, false);
                } else {
                    ApplyConcat();
                }
                break;
            case Op::Equal:
            case Op::NotEqual:
            case Op::Less:
            case Op::LessEqual:
            case Op::Greater:
            case Op::GreaterEqual:
                if (token.array || array || m_top[-1].array >= 0 || m_top[-2].array >= 0)
                    [[unlikely]] {
                    ApplyArrayBinary(token.op, false);
                } else {
                    ApplyComparison(token.op);
                }
                break;
            case Op::Paren:
            case Op::EndCall:
                break;
            case Op::Call:
                // An array constant or an array a function gave is taken element by
                // element in any formula: =SUM(ABS({-1,2})) is 3.
                if (token.array || array || AnyArrayOperand(token.argc)) [[unlikely]] {
                    ApplyArrayCall(token, tree);
                } else {
                    ApplyCall(token, tree);
                }
                break;
            case Op::IfJump:
                pc = IfJump(token, pc);
                continue;
            case Op::Jump:
                pc = static_cast<size_t>(token.target);
                continue;
            case Op::IfErrorJump:
                pc = IfErrorJump(token, pc);
                continue;
        }
        ++pc;
    }
}

}  // namespace stimresp::spreadsheet::engine::detail
