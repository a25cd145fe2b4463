#include "spreadsheet/engine/functions/Coercion.h"

#include <algorithm>
#include <cmath>

#include "common/AsciiCase.h"
#include "spreadsheet/engine/ComplexText.h"
#include "spreadsheet/engine/functions/MathHelpers.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

// Numbers are compared at 15 significant digits, as the spreadsheet programs compare
// them: =0.1+0.2=0.3 is TRUE although the sum is 0.30000000000000004. Numbers further
// apart than the 15th digit can bridge, and comparisons with 0, keep the plain order.
int CompareNumbers(double a, double b) {
    if (a == b) {
        return 0;
    }
    if (a != 0.0 && b != 0.0 && std::fabs(a - b) <= 1e-13 * std::max(std::fabs(a), std::fabs(b))) {
        a = RoundToFifteenDigits(a);
        b = RoundToFifteenDigits(b);
    }
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int CompareTextsIgnoringCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(common::AsciiLower(a[i]));
        const auto y = static_cast<unsigned char>(common::AsciiLower(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return 0;
}

std::optional<ErrorCode> ToNumberSlow(const Value& value, double& out) {
    switch (value.Kind()) {
        case ValueKind::Number:
            out = value.AsNumber();
            return std::nullopt;
        case ValueKind::Boolean:
            out = value.AsBoolean() ? 1.0 : 0.0;
            return std::nullopt;
        case ValueKind::Empty:
            out = 0.0;
            return std::nullopt;
        case ValueKind::Text: {
            const auto number = ParseNumberText(value.AsText());
            if (!number) {
                return ErrorCode::Value;
            }
            out = *number;
            return std::nullopt;
        }
        case ValueKind::Error:
            return value.AsError();
    }
    return ErrorCode::Value;
}

std::optional<ErrorCode> ToBoolean(const Value& value, bool& out) {
    switch (value.Kind()) {
        case ValueKind::Boolean:
            out = value.AsBoolean();
            return std::nullopt;
        case ValueKind::Number:
            out = value.AsNumber() != 0.0;
            return std::nullopt;
        case ValueKind::Empty:
            out = false;
            return std::nullopt;
        case ValueKind::Text:
            if (common::EqualsIgnoringAsciiCase(value.AsText(), "true")) {
                out = true;
                return std::nullopt;
            }
            if (common::EqualsIgnoringAsciiCase(value.AsText(), "false")) {
                out = false;
                return std::nullopt;
            }
            return ErrorCode::Value;
        case ValueKind::Error:
            return value.AsError();
    }
    return ErrorCode::Value;
}

std::optional<ErrorCode> ToText(const Value& value, std::string& out) {
    switch (value.Kind()) {
        case ValueKind::Text:
            out = value.AsText();
            return std::nullopt;
        case ValueKind::Number:
            out = NumberText(value.AsNumber());
            return std::nullopt;
        case ValueKind::Boolean:
            out = value.AsBoolean() ? "TRUE" : "FALSE";
            return std::nullopt;
        case ValueKind::Empty:
            out.clear();
            return std::nullopt;
        case ValueKind::Error:
            return value.AsError();
    }
    return ErrorCode::Value;
}

std::optional<ErrorCode> ToComplex(const Value& value, std::complex<double>& out, char& suffix) {
    suffix = 'i';
    switch (value.Kind()) {
        case ValueKind::Number:
            out = {value.AsNumber(), 0.0};
            return std::nullopt;
        case ValueKind::Empty:
            out = {0.0, 0.0};
            return std::nullopt;
        case ValueKind::Text: {
            const auto reading = ReadComplex(value.AsText());
            if (!reading) {
                return ErrorCode::Num;
            }
            out = reading->number;
            suffix = reading->suffix;
            return std::nullopt;
        }
        case ValueKind::Boolean:
            return ErrorCode::Value;
        case ValueKind::Error:
            return value.AsError();
    }
    return ErrorCode::Value;
}

std::optional<ErrorCode> CompareValues(const Value& a, const Value& b, int& order) {
    if (a.IsError()) {
        return a.AsError();
    }
    if (b.IsError()) {
        return b.AsError();
    }
    if (a.IsEmpty() && b.IsEmpty()) {
        order = 0;
        return std::nullopt;
    }
    if (a.IsEmpty() || b.IsEmpty()) {
        const Value& other = a.IsEmpty() ? b : a;
        Value blank;
        switch (other.Kind()) {
            case ValueKind::Number:
                blank = Value::Number(0.0);
                break;
            case ValueKind::Text:
                blank = Value::Text("");
                break;
            default:
                blank = Value::Boolean(false);
                break;
        }
        return a.IsEmpty() ? CompareValues(blank, b, order) : CompareValues(a, blank, order);
    }
    const int ra = KindOrder(a.Kind());
    const int rb = KindOrder(b.Kind());
    if (ra != rb) {
        order = ra < rb ? -1 : 1;
        return std::nullopt;
    }
    switch (a.Kind()) {
        case ValueKind::Number:
            order = CompareNumbers(a.AsNumber(), b.AsNumber());
            break;
        case ValueKind::Boolean:
            order = static_cast<int>(a.AsBoolean()) - static_cast<int>(b.AsBoolean());
            break;
        default:
            order = CompareTextsIgnoringCase(a.AsText(), b.AsText());
            break;
    }
    return std::nullopt;
}

}  // namespace stimresp::spreadsheet::engine::detail
