#pragma once
// The value of a cell or of a formula: empty, a number (double), a text, a boolean or an
// error. Errors are values, as in every spreadsheet program: a formula that divides by
// zero holds #DIV/0!, it never throws.
//
// Numbers are always finite: Value::Number turns NaN and infinities into #NUM!, so
// nothing downstream (texts, files, sorting) has to handle them.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stimresp::spreadsheet::engine {

enum class ValueKind : uint8_t { Empty, Number, Text, Boolean, Error };

// The seven error values of the file formats, in the order of their ERROR.TYPE codes.
enum class ErrorCode : uint8_t { Null, Div0, Value, Ref, Name, Num, NA };

// "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A".
std::string_view ErrorText(ErrorCode code);
// The error whose text this is, upper case as written ("#div/0!" is not an error text).
std::optional<ErrorCode> ParseErrorText(std::string_view text);

class Value {
public:
    Value() noexcept : m_kind(ValueKind::Empty), m_payload{0.0} {}
    static Value Number(double number) {
        if (!std::isfinite(number)) {
            return Error(ErrorCode::Num);
        }
        Value v;
        v.m_kind = ValueKind::Number;
        v.m_payload.number = number;
        return v;
    }
    // Copies the characters (any bytes, NUL included) into one new text block; the empty
    // text needs none. Throws std::length_error for a text of 4 GiB or more.
    static Value Text(std::string_view text);
    static Value Boolean(bool flag) {
        Value v;
        v.m_kind = ValueKind::Boolean;
        v.m_payload.flag = flag;
        return v;
    }
    static Value Error(ErrorCode code) {
        Value v;
        v.m_kind = ValueKind::Error;
        v.m_payload.error = code;
        return v;
    }

    Value(const Value& other) noexcept : m_kind(other.m_kind), m_payload(other.m_payload) {
        if (m_kind == ValueKind::Text && m_payload.text != nullptr) {
            m_payload.text->count.fetch_add(1, std::memory_order_relaxed);
        }
    }
    Value(Value&& other) noexcept : m_kind(other.m_kind), m_payload(other.m_payload) {
        other.m_kind = ValueKind::Empty;
    }
    Value& operator=(const Value& other) noexcept {
        if (this != &other) {
            *this = Value(other);
        }
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            Release();
            m_kind = other.m_kind;
            m_payload = other.m_payload;
            other.m_kind = ValueKind::Empty;
        }
        return *this;
    }
    ~Value() { Release(); }

    ValueKind Kind() const { return m_kind; }
    bool IsEmpty() const { return m_kind == ValueKind::Empty; }
    bool IsNumber() const { return m_kind == ValueKind::Number; }
    bool IsText() const { return m_kind == ValueKind::Text; }
    bool IsBoolean() const { return m_kind == ValueKind::Boolean; }
    bool IsError() const { return m_kind == ValueKind::Error; }

    // Each accessor requires the matching kind. The characters of a text stay valid, and
    // the same, as long as this value or a copy of it holds them.
    double AsNumber() const { return m_payload.number; }
    std::string_view AsText() const {
        const TextBlock* block = m_payload.text;
        return block ? std::string_view(block->Chars(), block->length) : std::string_view("", 0);
    }
    bool AsBoolean() const { return m_payload.flag; }
    ErrorCode AsError() const { return m_payload.error; }

    // Same kind and same content (numbers compared exactly, texts byte for byte).
    friend bool operator==(const Value& a, const Value& b);

private:
    // The characters of a text and the number of values that hold them, in one
    // allocation: the header, then length characters and a NUL. Never changed after it
    // is made, so copies share it; the last value to let go frees it. Copies may be
    // handed to other threads, hence the atomic count (incremented relaxed, decremented
    // acq_rel, as shared_ptr does).
    struct TextBlock {
        std::atomic<uint32_t> count;
        uint32_t length;
        const char* Chars() const { return reinterpret_cast<const char*>(this + 1); }
    };
    static void FreeText(TextBlock* block) noexcept;

    void Release() noexcept {
        if (m_kind == ValueKind::Text && m_payload.text != nullptr) {
            TextBlock* block = m_payload.text;
            // A count of 1 is this value's own: no other holder can copy the text now,
            // so it is freed without the atomic decrement.
            if (block->count.load(std::memory_order_acquire) == 1 ||
                block->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                FreeText(block);
            }
        }
    }

    // Copied as a whole, so copies never read an inactive member.
    union Payload {
        double number;
        bool flag;
        ErrorCode error;
        TextBlock* text;  // shared with copies; nullptr for the empty text
    };

    ValueKind m_kind;
    Payload m_payload;
};

static_assert(sizeof(Value) <= 16);

// A number as the spreadsheet turns it into text (concatenation, TEXT-less coercion,
// complex-number parts): at most 15 significant digits, no trailing zeros, "." as the
// decimal point, exponent form ("1E-05", "1.5E+20") below 1e-4 and from 1e15 in
// magnitude; "-0" is "0".
std::string NumberText(double number);

// Reads a text as a number the way formulas coerce texts: blanks around it allowed, an
// optional sign, digits with an optional ".", an optional exponent. Nothing else (no
// thousands separators, no percent). Fails on an empty text or any other character.
std::optional<double> ParseNumberText(std::string_view text);

// A short description for messages and test output: 1.5, "abc", TRUE, #N/A, (empty).
std::string DescribeValue(const Value& value);

}  // namespace stimresp::spreadsheet::engine
