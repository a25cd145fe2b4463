// Information family: tests of a value's kind. The IS functions take any value, errors
// included, and never return an error themselves, except ISEVEN and ISODD, which want a
// number (empty is 0; a text or a boolean is #VALUE!; the fraction is dropped) and ISFORMULA,
// which wants a reference (#VALUE! for a value).
// TYPE: 1 number (and empty), 2 text, 4 boolean, 16 error, 64 array or range of several
// cells. ERROR.TYPE: 1 to 7 for #NULL! ... #N/A, #N/A for what is no error.
#include <cmath>

#include "spreadsheet/engine/detail/SheetStore.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

Value IsError(const Args& a) {
    return Value::Boolean(a.Scalar(0).IsError());
}
Value IsErr(const Args& a) {
    const Value& v = a.Scalar(0);
    return Value::Boolean(v.IsError() && v.AsError() != ErrorCode::NA);
}
Value IsNa(const Args& a) {
    const Value& v = a.Scalar(0);
    return Value::Boolean(v.IsError() && v.AsError() == ErrorCode::NA);
}
Value IsNumber(const Args& a) {
    return Value::Boolean(a.Scalar(0).IsNumber());
}
Value IsText(const Args& a) {
    return Value::Boolean(a.Scalar(0).IsText());
}
Value IsLogical(const Args& a) {
    return Value::Boolean(a.Scalar(0).IsBoolean());
}
Value IsBlank(const Args& a) {
    return Value::Boolean(a.Scalar(0).IsEmpty());
}
Value Na(const Args&) {
    return ErrorResult(ErrorCode::NA);
}
Value IsNonText(const Args& a) {
    return Value::Boolean(!a.Scalar(0).IsText());
}
Value IsRef(const Args& a) {
    return Value::Boolean(a.IsReference(0));
}
// Whether the top-left cell of the reference holds a formula; an error given is itself.
Value IsFormula(const Args& a) {
    if (!a.IsReference(0)) {
        const Value& v = a.Array(0).values.front();
        return v.IsError() ? v : ErrorResult(ErrorCode::Value);
    }
    const AreaReference& reference = a.Reference(0);
    const CellData* cell =
        reference.sheet->Find(reference.area.first.row, reference.area.first.column);
    return Value::Boolean(cell != nullptr && cell->formula != nullptr);
}
template <bool kEven>
Value Parity(const Args& a) {
    const Value& v = a.Scalar(0);
    if (v.IsBoolean() || v.IsText()) {
        return ErrorResult(ErrorCode::Value);
    }
    const double x = v.IsNumber() ? v.AsNumber() : 0.0;
    const bool even = std::fmod(std::trunc(x), 2.0) == 0.0;
    return Value::Boolean(even == kEven);
}
Value Type(const Args& a) {
    const ArrayValue& array = a.Array(0);
    if (array.values.size() > 1) {
        return Value::Number(64);
    }
    switch (array.values.front().Kind()) {
        case ValueKind::Empty:
        case ValueKind::Number:
            return Value::Number(1);
        case ValueKind::Text:
            return Value::Number(2);
        case ValueKind::Boolean:
            return Value::Number(4);
        case ValueKind::Error:
            return Value::Number(16);
    }
    return Value::Number(1);
}
Value ErrorType(const Args& a) {
    const Value& v = a.Scalar(0);
    if (!v.IsError()) {
        return ErrorResult(ErrorCode::NA);
    }
    return Value::Number(static_cast<double>(v.AsError()) + 1.0);
}

constexpr FunctionDeclaration kInformation[] = {
    {"ISERROR", 1, 1, "a", IsError},
    {"ISERR", 1, 1, "a", IsErr},
    {"ISNA", 1, 1, "a", IsNa},
    {"ISNUMBER", 1, 1, "a", IsNumber},
    {"ISTEXT", 1, 1, "a", IsText},
    {"ISLOGICAL", 1, 1, "a", IsLogical},
    {"ISBLANK", 1, 1, "a", IsBlank},
    {"NA", 0, 0, "a", Na},
    {"ISNONTEXT", 1, 1, "a", IsNonText},
    {"ISREF", 1, 1, "r", IsRef},
    {"ISFORMULA", 1, 1, "r", IsFormula},
    {"ISEVEN", 1, 1, "s", Parity<true>},
    {"ISODD", 1, 1, "s", Parity<false>},
    {"TYPE", 1, 1, "m", Type},
    {"ERROR.TYPE", 1, 1, "a", ErrorType},
};

}  // namespace

std::span<const FunctionDeclaration> InformationFunctions() {
    return kInformation;
}

}  // namespace stimresp::spreadsheet::engine::detail
