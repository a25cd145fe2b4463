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

}  // namespace

ResolvedArea ResolveReference(const Token& token, SheetStore& current, CellAddress cell,
                              const WorkbookState& workbook) {
    ResolvedArea resolved;
    SheetStore* sheet = token.sheet == kSameSheet ? &current : workbook.StoreOf(token.sheet);
    if (!sheet) {
        return resolved;
    }
    const auto a = ResolveCorner(token.a, cell);
    if (!a) {
        return resolved;
    }
    const auto b = token.op == Op::Area ? ResolveCorner(token.b, cell) : a;
    if (!b) {
        return resolved;
    }
    resolved.sheet = sheet;
    resolved.area = {{std::min(a->row, b->row), std::min(a->column, b->column)},
                     {std::max(a->row, b->row), std::max(a->column, b->column)}};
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

Value Evaluator::Evaluate(const FormulaTree& tree, SheetStore& sheet, CellAddress cell) {
    if (tree.unparsed) {
        return Value::Error(ErrorCode::Name);
    }
    m_cell = cell;
    m_outOfDate.clear();
    m_stack.clear();
    const std::vector<Token>& tokens = tree.tokens;
    // The formula's last operation, parentheses around it aside.
    size_t lastOperation = tokens.size();
    while (lastOperation > 0 && tokens[lastOperation - 1].op == Op::Paren) {
        --lastOperation;
    }
    --lastOperation;
    auto push = [this](Value value) {
        m_stack.emplace_back();
        m_stack.back().value = std::move(value);
    };
    auto replaceTop = [this](size_t popCount, Value value) {
        for (size_t i = 1; i < popCount; ++i) {
            m_stack.pop_back();
        }
        Operand& top = m_stack.back();
        top.value = std::move(value);
        top.sheet = nullptr;
        top.missing = false;
    };
    size_t pc = 0;
    while (pc < tokens.size()) {
        const Token& token = tokens[pc];
        switch (token.op) {
            case Op::Number:
                push(Value::Number(token.number));
                break;
            case Op::Text:
                push(Value::Text(tree.strings[token.index]));
                break;
            case Op::Boolean:
                push(Value::Boolean(token.number != 0.0));
                break;
            case Op::Error:
                push(Value::Error(static_cast<ErrorCode>(token.index)));
                break;
            case Op::Missing:
                push(Value());
                m_stack.back().missing = true;
                break;
            case Op::Name:
                push(Value::Error(ErrorCode::Name));
                break;
            case Op::Ref:
            case Op::Area: {
                const ResolvedArea resolved = ResolveReference(token, sheet, cell, m_workbook);
                if (!resolved.sheet) {
                    push(kRefError);
                } else {
                    m_stack.emplace_back();
                    m_stack.back().sheet = resolved.sheet;
                    m_stack.back().area = resolved.area;
                }
                break;
            }
            case Op::Negate:
            case Op::Percent: {
                double x = 0.0;
                const auto e = ToNumber(Scalar(m_stack.back()), x);
                replaceTop(1, e ? Value::Error(*e)
                                : Value::Number(token.op == Op::Negate ? -x : x / 100.0));
                break;
            }
            case Op::Plus:
                replaceTop(1, Value(Scalar(m_stack.back())));
                break;
            case Op::Add:
            case Op::Subtract:
            case Op::Multiply:
            case Op::Divide:
            case Op::Power: {
                const size_t n = m_stack.size();
                Value result = Arithmetic(token.op, Scalar(m_stack[n - 2]), Scalar(m_stack[n - 1]),
                                          pc == lastOperation);
                replaceTop(2, std::move(result));
                break;
            }
            case Op::Concat: {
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
                replaceTop(2, std::move(result));
                break;
            }
            case Op::Equal:
            case Op::NotEqual:
            case Op::Less:
            case Op::LessEqual:
            case Op::Greater:
            case Op::GreaterEqual: {
                const size_t n = m_stack.size();
                Value result = Comparison(token.op, Scalar(m_stack[n - 2]), Scalar(m_stack[n - 1]));
                replaceTop(2, std::move(result));
                break;
            }
            case Op::Paren:
            case Op::EndCall:
                break;
            case Op::Call: {
                const size_t argc = token.argc;
                Value result;
                if (token.function == kUnknownFunction) {
                    result = Value::Error(ErrorCode::Name);
                } else {
                    result = Call(FunctionAt(token.function),
                                  m_stack.data() + m_stack.size() - argc, argc);
                }
                if (argc == 0) {
                    push(std::move(result));
                } else {
                    replaceTop(argc, std::move(result));
                }
                break;
            }
            case Op::IfJump: {
                bool condition = false;
                const auto e = ToBoolean(Scalar(m_stack.back()), condition);
                if (e) {
                    replaceTop(1, Value::Error(*e));
                    pc = static_cast<size_t>(token.target2);
                    continue;
                }
                m_stack.pop_back();
                if (!condition) {
                    pc = static_cast<size_t>(token.target);
                    continue;
                }
                break;
            }
            case Op::Jump:
                pc = static_cast<size_t>(token.target);
                continue;
            case Op::IfErrorJump: {
                const Value& top = Scalar(m_stack.back());
                if (!top.IsError()) {
                    replaceTop(1, Value(top));
                    pc = static_cast<size_t>(token.target);
                    continue;
                }
                m_stack.pop_back();
                break;
            }
        }
        ++pc;
    }
    if (m_stack.empty()) {
        return Value::Number(0.0);
    }
    const Value& result = Scalar(m_stack.back());
    if (result.IsEmpty()) {
        return Value::Number(0.0);
    }
    return result;
}

}  // namespace stimresp::spreadsheet::engine::detail
