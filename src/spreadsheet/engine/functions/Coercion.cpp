#include "spreadsheet/engine/functions/Coercion.h"

#include <algorithm>
#include <cmath>

#include "common/AsciiCase.h"
#include "spreadsheet/engine/ComplexText.h"
#include "spreadsheet/engine/functions/DateSerial.h"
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

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number forms beyond ParseNumberText's: the digits, point and exponent copied into
// plain, which ParseNumberText then reads; the percent sign and the parentheses noted.
std::optional<double> ReadDecoratedNumber(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] == ' ') {
        ++begin;
    }
    while (end > begin && text[end - 1] == ' ') {
        --end;
    }
    std::string_view body = text.substr(begin, end - begin);
    bool parenthesised = false;
    if (body.size() >= 2 && body.front() == '(' && body.back() == ')') {
        parenthesised = true;
        body = body.substr(1, body.size() - 2);
    }
    bool percent = false;
    if (!body.empty() && body.back() == '%') {
        percent = true;
        body.remove_suffix(1);
    }
    std::string plain;
    size_t i = 0;
    bool currency = false;
    bool sign = false;
    // "$", a sign, or both in either order.
    for (int round = 0; round < 2 && i < body.size(); ++round) {
        if (body[i] == '$' && !currency) {
            currency = true;
            ++i;
        } else if ((body[i] == '-' || body[i] == '+') && !sign && !parenthesised) {
            sign = true;
            plain += body[i];
            ++i;
        }
    }
    if (currency && percent) {
        return std::nullopt;
    }
    // The integer digits, commas only between groups of three after the first group.
    size_t groupDigits = 0;
    bool grouped = false;
    bool anyDigit = false;
    for (; i < body.size(); ++i) {
        const char c = body[i];
        if (IsDigit(c)) {
            plain += c;
            ++groupDigits;
            anyDigit = true;
        } else if (c == ',') {
            if (groupDigits == 0 || groupDigits > 3 || (grouped && groupDigits != 3)) {
                return std::nullopt;
            }
            grouped = true;
            groupDigits = 0;
        } else {
            break;
        }
    }
    if (grouped && groupDigits != 3) {
        return std::nullopt;
    }
    if (!anyDigit && (i >= body.size() || body[i] != '.')) {
        return std::nullopt;
    }
    // The rest (a point, fraction digits, an exponent) as ParseNumberText reads it.
    plain.append(body.substr(i));
    if (plain.find_first_of(",$%() ") != std::string::npos) {
        return std::nullopt;
    }
    auto number = ParseNumberText(plain);
    if (!number) {
        return std::nullopt;
    }
    if (percent) {
        *number /= 100.0;
    }
    return parenthesised ? -*number : *number;
}

}  // namespace

std::optional<double> ReadNumberText(std::string_view text) {
    if (const auto plain = ParseNumberText(text)) {
        return plain;
    }
    if (const auto decorated = ReadDecoratedNumber(text)) {
        return decorated;
    }
    if (const auto date = ReadDateTimeText(text, CurrentDateSystem())) {
        return static_cast<double>(date->days) + date->time;
    }
    return std::nullopt;
}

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
            const auto number = ReadNumberText(value.AsText());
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
    suffix = 0;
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
            suffix = reading->hasSuffix ? reading->suffix : 0;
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
