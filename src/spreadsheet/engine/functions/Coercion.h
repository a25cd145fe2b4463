#pragma once
// The coercions of formula operands, written once for operators and function arguments.
// Each returns the error that stops the coercion, or nothing. Internal to the engine.

#include <complex>
#include <optional>
#include <string>
#include <string_view>

#include "spreadsheet/engine/Value.h"

namespace stimresp::spreadsheet::engine::detail {

// A text read as a number wherever formulas turn a text into a number (arithmetic, numeric
// arguments, texts given directly to SUM): what ParseNumberText reads, and beside it the
// forms the spreadsheet programs read: a percent sign after the number ("50%" is 0.5),
// thousands separators in groups of three before the point ("1,000", "12,345.5"), a "$"
// before the digits, before or after their sign ("$4.00", "-$4", "$-4"), parentheses
// around a number for its negative ("(5)", "($1,000)"), and the date and time texts of
// ReadDateTimeText (DateSerial.h) as their serials in the current date system
// ("2024-01-15" is 45306, "12:30" 0.520833...). Blanks around are allowed.
std::optional<double> ReadNumberText(std::string_view text);

// Number; TRUE 1, FALSE 0; a number text (ReadNumberText); empty 0; other text #VALUE!;
// errors as they are.
std::optional<ErrorCode> ToNumberSlow(const Value& value, double& out);
inline std::optional<ErrorCode> ToNumber(const Value& value, double& out) {
    if (value.IsNumber()) {
        out = value.AsNumber();
        return std::nullopt;
    }
    return ToNumberSlow(value, out);
}
// Boolean; a number is TRUE unless 0; "TRUE"/"FALSE" in any case; empty FALSE; other
// text #VALUE!.
std::optional<ErrorCode> ToBoolean(const Value& value, bool& out);
// Text; a number as NumberText writes it; "TRUE"/"FALSE"; empty "".
std::optional<ErrorCode> ToText(const Value& value, std::string& out);
// A complex-number text or a number; empty 0; a malformed text #NUM!; a boolean #VALUE!.
// suffix: the text's 'i' or 'j', 0 for a number without one ("5", an empty cell).
std::optional<ErrorCode> ToComplex(const Value& value, std::complex<double>& out, char& suffix);

// The order of kinds wherever values of different kinds are put in order (the comparison
// operators, sorting): numbers, texts, booleans, errors, then empty.
constexpr int KindOrder(ValueKind kind) {
    switch (kind) {
        case ValueKind::Number:
            return 0;
        case ValueKind::Text:
            return 1;
        case ValueKind::Boolean:
            return 2;
        case ValueKind::Error:
            return 3;
        case ValueKind::Empty:
            return 4;
    }
    return 4;
}

// Texts in the order of their bytes with A-Z read as a-z, a prefix first: <0, 0, >0.
int CompareTextsIgnoringCase(std::string_view a, std::string_view b);

// Comparison of the = < > operators: numbers < texts < booleans; numbers at 15
// significant digits; texts without case;
// an empty operand is 0, "" or FALSE after the other side (two empties are equal).
// Errors: the left one first.
std::optional<ErrorCode> CompareValues(const Value& a, const Value& b, int& order);

}  // namespace stimresp::spreadsheet::engine::detail
