// Logic family. IF and IFERROR are compiled to jumps by the parser (only the returned
// argument is evaluated), except under array evaluation, where they are calls.
//
// AND, OR and XOR: in references only booleans and numbers count (text and empty cells
// are skipped); given directly, "TRUE"/"FALSE" texts count and other texts are #VALUE!;
// with nothing to count the result is #VALUE!. Errors propagate.
//
// IFNA, IFS and SWITCH evaluate every argument (they are plain calls), but pick as the
// spreadsheet programs do: an error in a branch that is not taken, or in a condition
// after the first true one, is not the result.
#include "spreadsheet/engine/functions/Coercion.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

// Folds the logical values of all arguments; nothing when there was none.
template <class Fold>
Value FoldLogical(const Args& a, bool start, Fold fold) {
    bool result = start;
    bool any = false;
    std::optional<ErrorCode> error;
    for (size_t i = 0; i < a.Count() && !error; ++i) {
        if (a.Missing(i)) {
            // An omitted argument is FALSE: AND(TRUE,) is FALSE.
            result = fold(result, false);
            any = true;
            continue;
        }
        a.Visit(i, [&](const Value& v, bool fromReference) {
            if (v.IsError()) {
                error = v.AsError();
                return false;
            }
            if (fromReference && (v.IsText() || v.IsEmpty())) {
                return true;
            }
            bool flag = false;
            if (const auto e = ToBoolean(v, flag)) {
                error = *e;
                return false;
            }
            result = fold(result, flag);
            any = true;
            return true;
        });
    }
    if (error) {
        return ErrorResult(*error);
    }
    return any ? Value::Boolean(result) : ErrorResult(ErrorCode::Value);
}

Value And(const Args& a) {
    return FoldLogical(a, true, [](bool x, bool y) { return x && y; });
}
Value Or(const Args& a) {
    return FoldLogical(a, false, [](bool x, bool y) { return x || y; });
}
Value Xor(const Args& a) {
    return FoldLogical(a, false, [](bool x, bool y) { return x != y; });
}
Value Not(const Args& a) {
    return Value::Boolean(!a.Logical(0));
}
Value True(const Args&) {
    return Value::Boolean(true);
}
Value False(const Args&) {
    return Value::Boolean(false);
}
// IF and IFERROR as calls, under array evaluation: every argument is evaluated (for each
// element), and the call picks one. IF(c, x) gives FALSE where c is false.
Value If(const Args& a) {
    if (a.Logical(0)) {
        return a.Scalar(1);
    }
    return a.Count() > 2 ? a.Scalar(2) : Value::Boolean(false);
}
Value IfError(const Args& a) {
    return a.Scalar(0).IsError() ? a.Scalar(1) : a.Scalar(0);
}
Value IfNa(const Args& a) {
    const Value& v = a.Scalar(0);
    return v.IsError() && v.AsError() == ErrorCode::NA ? a.Scalar(1) : v;
}
// Conditions and values in pairs: the value of the first true condition; none true is
// #N/A, a condition that is no logical value (text) #VALUE!. A last condition without
// its value is never met.
Value Ifs(const Args& a) {
    for (size_t i = 0; i + 1 < a.Count(); i += 2) {
        bool condition = false;
        if (const auto error = ToBoolean(a.Scalar(i), condition)) {
            return ErrorResult(*error);
        }
        if (condition) {
            return a.Scalar(i + 1);
        }
    }
    return ErrorResult(ErrorCode::NA);
}
// SWITCH(expression, value1, result1, ..., [default]): the result of the first value
// equal to the expression (of the same kind, texts without case: "1" is not 1; an empty
// expression is the text ""); the default, or #N/A without one. A value that is an error
// matches nothing.
Value Switch(const Args& a) {
    const Value& given = a.Scalar(0);
    if (given.IsError()) {
        return given;
    }
    const Value expression = given.IsEmpty() ? Value::Text("") : given;
    size_t i = 1;
    for (; i + 1 < a.Count(); i += 2) {
        const Value& candidate = a.Scalar(i).IsEmpty() ? Value::Text("") : a.Scalar(i);
        int order = 0;
        if (candidate.Kind() == expression.Kind() && !CompareValues(expression, candidate, order) &&
            order == 0) {
            return a.Scalar(i + 1);
        }
    }
    return i < a.Count() ? a.Scalar(i) : ErrorResult(ErrorCode::NA);
}

constexpr FunctionDeclaration kLogic[] = {
    {"IF", 2, 3, "baa", If, FunctionForm::If},
    {"IFERROR", 2, 2, "aa", IfError, FunctionForm::IfError},
    {"AND", 1, kVariadic, "v", And},
    {"OR", 1, kVariadic, "v", Or},
    {"XOR", 1, kVariadic, "v", Xor},
    {"IFNA", 2, 2, "aa", IfNa},
    {"IFS", 2, kVariadic, "a", Ifs},
    {"SWITCH", 3, kVariadic, "a", Switch},
    {"NOT", 1, 1, "b", Not},
    {"TRUE", 0, 0, "a", True},
    {"FALSE", 0, 0, "a", False},
};

}  // namespace

std::span<const FunctionDeclaration> LogicFunctions() {
    return kLogic;
}

}  // namespace stimresp::spreadsheet::engine::detail
