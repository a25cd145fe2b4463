/*
 * Builds and frees the text payload of cell values, compares values, and converts numbers and
 * error codes to and from their written forms. A non-empty text lives in one malloc block that
 * Value::Text fills and FreeText releases, while an empty text has no block. Error codes and their
 * spellings map to each other through one table, and DescribeValue combines these conversions to
 * render a value of any kind.
 */
#include "spreadsheet/engine/Value.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace stimresp::spreadsheet::engine {

namespace {

// Indexed by the numeric value of ErrorCode in both directions, so the order here must match the
// enumerators.
constexpr std::array<std::string_view, 7> kErrorTexts = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                                         "#NAME?", "#NUM!",   "#N/A"};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string_view ErrorText(ErrorCode code) {
    return kErrorTexts[static_cast<size_t>(code)];
}

// The match is exact, including case: "#N/A" is found, "#n/a" gives nothing.
std::optional<ErrorCode> ParseErrorText(std::string_view text) {
    for (size_t i = 0; i < kErrorTexts.size(); ++i) {
        if (kErrorTexts[i] == text) {
            return static_cast<ErrorCode>(i);
        }
    }
    return std::nullopt;
}

Value Value::Text(std::string_view text) {
    Value v;
    v.m_kind = ValueKind::Text;
    v.m_payload.text = nullptr;
    if (text.empty()) {
        return v;
    }
    // The block keeps its length as uint32_t, so a longer text would be cut short by the cast
    // below.
    if (text.size() >= std::numeric_limits<uint32_t>::max()) {
        throw std::length_error("a cell text of " + std::to_string(text.size()) +
                                " bytes is longer than a cell can hold");
    }
    // Header, characters and a closing NUL share one allocation: a 5-byte text takes
    // sizeof(TextBlock) + 6 bytes.
    void* memory = std::malloc(sizeof(TextBlock) + text.size() + 1);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    auto* block = new (memory) TextBlock{{1}, static_cast<uint32_t>(text.size())};
    char* chars = static_cast<char*>(memory) + sizeof(TextBlock);
    std::memcpy(chars, text.data(), text.size());
    chars[text.size()] = '\0';
    v.m_payload.text = block;
    return v;
}

// The block was placed into malloc memory, so it needs an explicit destructor call and free;
// delete would not match.
void Value::FreeText(TextBlock* block) noexcept {
    block->~TextBlock();
    std::free(block);
}

bool operator==(const Value& a, const Value& b) {
    if (a.Kind() != b.Kind()) {
        return false;
    }
    switch (a.Kind()) {
        case ValueKind::Empty:
            return true;
        case ValueKind::Number:
            return a.AsNumber() == b.AsNumber();
        case ValueKind::Text:
            // Values sharing a block, or two empty texts with null pointers, are equal without
            // reading characters.
            return a.m_payload.text == b.m_payload.text || a.AsText() == b.AsText();
        case ValueKind::Boolean:
            return a.AsBoolean() == b.AsBoolean();
        case ValueKind::Error:
            return a.AsError() == b.AsError();
    }
    return false;
}

std::string NumberText(double number) {
    // Also catches negative zero, which to_chars would write as "-0".
    if (number == 0.0) {
        return "0";
    }
    char buffer[64];
    // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 reads "0.3", but parsing the
    // text may not restore the exact double.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    for (char& c : text) {
        if (c == 'e') {
            c = 'E';
        }
    }
    return text;
}

std::optional<double> ParseNumberText(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    std::string_view body = text.substr(begin, end - begin);
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty() || body[0] == '+' || body[0] == '-') {
        return std::nullopt;
    }
    // from_chars takes neither a leading '+' nor "inf"/"nan" in the general format we
    // check here: only digits, one '.', and an exponent.
    size_t i = 0;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." is refused.
    size_t digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return std::nullopt;
    }
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
            ++i;
        }
        size_t expDigits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
            ++i;
            ++expDigits;
        }
        // Refuses "1e" and "1e+", where from_chars would accept the "1" and stop before the rest.
        if (expDigits == 0) {
            return std::nullopt;
        }
    }
    if (i != body.size()) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
    // from_chars leaves value unchanged here, so the exponent's sign picks the result: "1e-400"
    // gives 0, "1e400" gives nothing. Reading body[e + 1] stays in bounds because the scan above
    // required a digit after the "e".
    if (result.ec == std::errc::result_out_of_range) {
        // A tiny magnitude reads as zero; a huge one is not a number a cell can hold.
        const size_t e = body.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && body[e + 1] == '-';
        if (!tiny) {
            return std::nullopt;
        }
        return 0.0;
    }
    if (result.ec != std::errc() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Quotes set the text "12" apart from the number 12; quotes inside the text are not escaped.
std::string DescribeValue(const Value& value) {
    switch (value.Kind()) {
        case ValueKind::Empty:
            return "(empty)";
        case ValueKind::Number:
            return NumberText(value.AsNumber());
        case ValueKind::Text:
            return "\"" + std::string(value.AsText()) + "\"";
        case ValueKind::Boolean:
            return value.AsBoolean() ? "TRUE" : "FALSE";
        case ValueKind::Error:
            return std::string(ErrorText(value.AsError()));
    }
    return {};
}

}  // namespace stimresp::spreadsheet::engine
