#include "spreadsheet/engine/formula/Evaluator.h"

#include <cmath>

#include "spreadsheet/engine/detail/WorkbookState.h"
#include "spreadsheet/engine/functions/Coercion.h"
#include "spreadsheet/engine/functions/MathHelpers.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

const Value kEmpty;
const Value kCircular = Value::Error(kCircularError);
const Value kValueError = Value::Error(ErrorCode::Value);
const Value kRefError = Value::Error(ErrorCode::Ref);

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

Value Arithmetic(Op op, const Value& a, const Value& b, bool last) {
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

Value Comparison(Op op, const Value& a, const Value& b) {
    int order = 0;
    if (const auto e = CompareValues(a, b, order)) {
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

// The index of the formula's last operation, parentheses around it aside (tokens.size()
// minus one past them, which matches no token when there are none).
size_t LastOperation(const std::vector<Token>& tokens) {
    size_t last = tokens.size();
    while (last > 0 && tokens[last - 1].op == Op::Paren) {
        --last;
    }
    return last - 1;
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

const Value& Evaluator::ReadCell(SheetStore& sheet, int32_t row, int32_t column) const {
    const CellData* data = sheet.Find(row, column);
    if (!data) {
        return kEmpty;
    }
    if (data->formula && data->state != CalcState::Clean) {
        if (data->state == CalcState::InProgress) {
            return kCircular;
        }
        m_outOfDate.push_back({&sheet, row, column});
    }
    return data->value;
}

// One value of an operand; a range gives the cell in the formula's row (one column) or
// column (one row), otherwise #VALUE!.
const Value& Evaluator::Scalar(const Operand& operand) const {
    if (!operand.sheet) {
        return operand.value;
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
        return visit(state, operand.value, false);
    }
    const RangeAddress& area = operand.area;
    bool go = true;
    for (int32_t column = area.first.column; column <= area.last.column && go; ++column) {
        operand.sheet->ForEachInColumn(
            column, area.first.row, area.last.row, [&](int32_t row, const CellData& data) {
                if (!go) {
                    return;
                }
                if (data.formula && data.state == CalcState::InProgress) {
                    go = visit(state, kCircular, true);
                    return;
                }
                if (data.formula && data.state == CalcState::Dirty) {
                    evaluator->m_outOfDate.push_back({operand.sheet, row, column});
                }
                if (!data.value.IsEmpty()) {
                    go = visit(state, data.value, true);
                }
            });
    }
    return go;
}

std::optional<ErrorCode> Evaluator::ComplexArgument(const Value& value, ArgValue& arg) {
    if (!value.IsText()) {
        return ToComplex(value, arg.complex, arg.suffix);
    }
    const std::string& text = value.AsText();
    ComplexMemo& memo = m_complexMemo[(reinterpret_cast<uintptr_t>(&text) >> 5) % kComplexMemoSize];
    if (memo.source != &text || memo.text != text) {
        memo.source = &text;
        memo.text = text;
        memo.ok = !ToComplex(value, memo.reading.complex, memo.reading.suffix);
    }
    if (!memo.ok) {
        return ErrorCode::Num;
    }
    arg.complex = memo.reading.complex;
    arg.suffix = memo.reading.suffix;
    return std::nullopt;
}

Value Evaluator::Call(const FunctionDeclaration& spec, Operand* args, size_t argc) {
    if (m_args.size() < argc) {
        m_args.resize(argc);
    }
    for (size_t i = 0; i < argc; ++i) {
        const Operand& operand = args[i];
        ArgValue& arg = m_args[i];
        arg.missing = operand.missing;
        const ArgKind kind = spec.KindOf(i);
        if (kind == ArgKind::Values) {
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
            case ArgKind::Text: {
                std::string text;
                error = ToText(value, text);
                arg.value = Value::Text(std::move(text));
                break;
            }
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
                arg.value = value;
                break;
        }
        if (error) {
            return Value::Error(*error);
        }
    }
    m_callOperands = args;
    Value result = spec.impl(Args(m_args.data(), argc, this, &Evaluator::Walk));
    m_callOperands = nullptr;
    return result;
}

inline void Evaluator::Push(Value value) {
    m_stack.emplace_back();
    m_stack.back().value = std::move(value);
}

// Pops popCount operands and pushes value in their place.
inline void Evaluator::ReplaceTop(size_t popCount, Value value) {
    for (size_t i = 1; i < popCount; ++i) {
        m_stack.pop_back();
    }
    Operand& top = m_stack.back();
    top.value = std::move(value);
    top.sheet = nullptr;
    top.missing = false;
}

inline void Evaluator::PushMissing() {
    m_stack.emplace_back();
    m_stack.back().missing = true;
}

// A reference stays a reference on the stack, so that a function can walk its area.
inline void Evaluator::PushReference(const Token& token, SheetStore& sheet) {
    const ResolvedArea resolved = ResolveReference(token, sheet, m_cell, m_workbook);
    if (!resolved.sheet) {
        Push(kRefError);
        return;
    }
    m_stack.emplace_back();
    m_stack.back().sheet = resolved.sheet;
    m_stack.back().area = resolved.area;
}

// -x and x%; a unary plus (Op::Plus) leaves the value as it is.
inline void Evaluator::ApplyNegateOrPercent(Op op) {
    double x = 0.0;
    const auto e = ToNumber(Scalar(m_stack.back()), x);
    ReplaceTop(1, e ? Value::Error(*e) : Value::Number(op == Op::Negate ? -x : x / 100.0));
}

inline void Evaluator::ApplyArithmetic(Op op, bool last) {
    const size_t n = m_stack.size();
    Value result = Arithmetic(op, Scalar(m_stack[n - 2]), Scalar(m_stack[n - 1]), last);
    ReplaceTop(2, std::move(result));
}

inline void Evaluator::ApplyConcat() {
    const size_t n = m_stack.size();
    std::string left;
    std::string right;
    Value result;
    if (const auto e = ToText(Scalar(m_stack[n - 2]), left)) {
        result = Value::Error(*e);
    } else if (const auto e2 = ToText(Scalar(m_stack[n - 1]), right)) {
        result = Value::Error(*e2);
    } else {
        result = Value::Text(left + right);
    }
    ReplaceTop(2, std::move(result));
}

inline void Evaluator::ApplyComparison(Op op) {
    const size_t n = m_stack.size();
    Value result = Comparison(op, Scalar(m_stack[n - 2]), Scalar(m_stack[n - 1]));
    ReplaceTop(2, std::move(result));
}

inline void Evaluator::ApplyCall(const Token& token) {
    const size_t argc = token.argc;
    Value result;
    if (token.function == kUnknownFunction) {
        result = Value::Error(ErrorCode::Name);
    } else {
        result = Call(FunctionAt(token.function), m_stack.data() + m_stack.size() - argc, argc);
    }
    if (argc == 0) {
        Push(std::move(result));
    } else {
        ReplaceTop(argc, std::move(result));
    }
}

// IF's jump on its condition; returns the index of the next token.
inline size_t Evaluator::IfJump(const Token& token, size_t pc) {
    bool condition = false;
    if (const auto e = ToBoolean(Scalar(m_stack.back()), condition)) {
        ReplaceTop(1, Value::Error(*e));
        return static_cast<size_t>(token.target2);
    }
    m_stack.pop_back();
    return condition ? pc + 1 : static_cast<size_t>(token.target);
}

// IFERROR's jump past its fallback when the value is no error; returns the index of the
// next token.
inline size_t Evaluator::IfErrorJump(const Token& token, size_t pc) {
    const Value& top = Scalar(m_stack.back());
    if (!top.IsError()) {
        ReplaceTop(1, Value(top));
        return static_cast<size_t>(token.target);
    }
    m_stack.pop_back();
    return pc + 1;
}

// The value of the last operand; a formula that gives nothing (an empty cell, no tokens)
// gives 0.
inline Value Evaluator::Result() const {
    if (m_stack.empty()) {
        return Value::Number(0.0);
    }
    const Value& result = Scalar(m_stack.back());
    if (result.IsEmpty()) {
        return Value::Number(0.0);
    }
    return result;
}

Value Evaluator::Evaluate(const FormulaTree& tree, SheetStore& sheet, CellAddress cell) {
    if (tree.unparsed) {
        return Value::Error(ErrorCode::Name);
    }
    m_cell = cell;
    m_outOfDate.clear();
    m_stack.clear();
    const std::vector<Token>& tokens = tree.tokens;
    const size_t lastOperation = LastOperation(tokens);
    size_t pc = 0;
    while (pc < tokens.size()) {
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
            case Op::Name:  // no name is defined
                Push(Value::Error(ErrorCode::Name));
                break;
            case Op::Ref:
            case Op::Area:
                PushReference(token, sheet);
                break;
            case Op::Negate:
            case Op::Percent:
                ApplyNegateOrPercent(token.op);
                break;
            case Op::Plus:
                ReplaceTop(1, Value(Scalar(m_stack.back())));
                break;
            case Op::Add:
            case Op::Subtract:
            case Op::Multiply:
            case Op::Divide:
            case Op::Power:
                ApplyArithmetic(token.op, pc == lastOperation);
                break;
            case Op::Concat:
                ApplyConcat();
                break;
            case Op::Equal:
            case Op::NotEqual:
            case Op::Less:
            case Op::LessEqual:
            case Op::Greater:
            case Op::GreaterEqual:
                ApplyComparison(token.op);
                break;
            case Op::Paren:
            case Op::EndCall:
                break;
            case Op::Call:
                ApplyCall(token);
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
    return Result();
}

}  // namespace stimresp::spreadsheet::engine::detail
