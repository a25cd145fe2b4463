// Text family.
//
// Texts are UTF-8; positions and lengths count what the spreadsheet programs count,
// UTF-16 code units (TextCharacters.h): LEN of a character beyond the Basic Multilingual
// Plane is 2, and LEFT, RIGHT, MID and REPLACE never cut such a character in half (a
// count that ends inside one leaves it out). A result longer than 32767 units, a cell's
// limit, is #VALUE!, so that REPT or SUBSTITUTE cannot build texts without bound.
// Where the spreadsheet programs differ:
// - CHAR and CODE use the Windows code page 1252 for 128 to 255 (CHAR(128) is the euro
//   sign); CODE of a character the code page lacks is 63, a question mark.
// - UPPER, LOWER and PROPER map each character by itself (ß stays ß in UPPER).
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "spreadsheet/engine/NumberFormat.h"
#include "spreadsheet/engine/functions/Coercion.h"
#include "spreadsheet/engine/functions/DateSerial.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"
#include "spreadsheet/engine/functions/MathHelpers.h"
#include "spreadsheet/engine/functions/TextCharacters.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

constexpr size_t kMaxTextUnits = 32767;

Value TextResult(std::string&& text) {
    // Bytes bound units from above: only a long text needs counting.
    if (text.size() > kMaxTextUnits && UnitLength(text) > kMaxTextUnits) {
        return ErrorResult(ErrorCode::Value);
    }
    return Value::Text(text);
}

// A count argument that may be omitted (LEFT's, RIGHT's): 1 then; negative #VALUE!.
std::optional<double> CountArgument(const Args& a, size_t index) {
    const double count = a.Count() > index && !a.Missing(index) ? std::trunc(a.Number(index)) : 1.0;
    if (count < 0) {
        return std::nullopt;
    }
    return count;
}

Value Len(const Args& a) {
    return Value::Number(static_cast<double>(UnitLength(a.Text(0))));
}

Value Concatenate(const Args& a) {
    std::string text;
    for (size_t i = 0; i < a.Count(); ++i) {
        text += a.Text(i);
        if (text.size() > 4 * kMaxTextUnits) {
            return ErrorResult(ErrorCode::Value);
        }
    }
    return TextResult(std::move(text));
}

Value Left(const Args& a) {
    const auto count = CountArgument(a, 1);
    if (!count) {
        return ErrorResult(ErrorCode::Value);
    }
    const std::string_view text = a.Text(0);
    return Value::Text(text.substr(0, ByteOffsetOfUnits(text, *count)));
}

Value Right(const Args& a) {
    const auto count = CountArgument(a, 1);
    if (!count) {
        return ErrorResult(ErrorCode::Value);
    }
    const std::string_view text = a.Text(0);
    const double length = static_cast<double>(UnitLength(text));
    if (*count >= length) {
        return Value::Text(text);
    }
    // The characters after the first length - count units; a character that straddles
    // that point is left out.
    const std::vector<TextCharacter> characters = SplitCharacters(text);
    double skipped = 0.0;
    size_t begin = text.size();
    for (const TextCharacter& ch : characters) {
        if (skipped >= length - *count) {
            begin = ch.offset;
            break;
        }
        skipped += static_cast<double>(ch.units);
    }
    return Value::Text(text.substr(begin));
}

Value Mid(const Args& a) {
    const double start = std::trunc(a.Number(1));
    const double count = std::trunc(a.Number(2));
    if (start < 1 || count < 0) {
        return ErrorResult(ErrorCode::Value);
    }
    const std::string_view text = a.Text(0);
    const size_t begin = ByteOffsetOfUnits(text, start - 1);
    const std::string_view rest = text.substr(begin);
    return Value::Text(rest.substr(0, ByteOffsetOfUnits(rest, count)));
}

// FIND and SEARCH: the start argument (1 when omitted) as a byte offset into within;
// nothing (#VALUE!) when it is below 1 or beyond the text's length.
std::optional<size_t> SearchStart(const Args& a, std::string_view within) {
    const double start = a.Count() > 2 && !a.Missing(2) ? std::trunc(a.Number(2)) : 1.0;
    if (start < 1 || start > static_cast<double>(UnitLength(within)) + 1) {
        return std::nullopt;
    }
    return ByteOffsetOfUnits(within, start - 1);
}

Value Find(const Args& a) {
    const std::string_view needle = a.Text(0);
    const std::string_view within = a.Text(1);
    const auto start = SearchStart(a, within);
    if (!start) {
        return ErrorResult(ErrorCode::Value);
    }
    const size_t found = within.find(needle, *start);
    if (found == std::string_view::npos) {
        return ErrorResult(ErrorCode::Value);
    }
    return Value::Number(static_cast<double>(UnitsOfBytes(within, found) + 1));
}

// One element of a SEARCH pattern: a character, or the wildcards ? (any one character)
// and * (any characters); ~ makes the character after it plain.
struct PatternElement {
    char32_t code = 0;
    enum Kind : uint8_t { Plain, One, Any } kind = Plain;
};

std::vector<PatternElement> ParsePattern(std::string_view pattern) {
    std::vector<PatternElement> elements;
    const std::vector<TextCharacter> characters = SplitCharacters(pattern);
    for (size_t i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i].code;
        if (c == '~' && i + 1 < characters.size()) {
            elements.push_back({MapCase(characters[++i].code, CaseMapping::Lower)});
        } else if (c == '?') {
            elements.push_back({0, PatternElement::One});
        } else if (c == '*') {
            elements.push_back({0, PatternElement::Any});
        } else {
            elements.push_back({MapCase(c, CaseMapping::Lower)});
        }
    }
    return elements;
}

// Whether the pattern matches characters from `from` on (any characters may follow the
// match): the usual backtracking over the last star, linear in the text per star.
bool MatchesAt(const std::vector<PatternElement>& pattern, const std::vector<char32_t>& text,
               size_t from) {
    size_t p = 0;
    size_t t = from;
    size_t starPattern = std::string::npos;
    size_t starText = 0;
    while (p < pattern.size()) {
        if (t < text.size() && pattern[p].kind != PatternElement::Any &&
            (pattern[p].kind == PatternElement::One || pattern[p].code == text[t])) {
            ++p;
            ++t;
        } else if (pattern[p].kind == PatternElement::Any) {
            starPattern = p++;
            starText = t;
        } else if (starPattern != std::string::npos && starText < text.size()) {
            p = starPattern + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    return true;
}

// The first character, from `from` on, where the pattern matches. Where the pattern has a
// star, what follows its first star matches from a position if it matches from any later
// one, so the last such position is found by bisection and the part before the star is
// the only one tried at each character: linear in the text times the pattern, where
// trying the whole pattern at each character would be quadratic.
std::optional<size_t> FirstMatch(const std::vector<PatternElement>& pattern,
                                 const std::vector<char32_t>& text, size_t from) {
    const auto star = std::find_if(pattern.begin(), pattern.end(), [](const PatternElement& e) {
        return e.kind == PatternElement::Any;
    });
    const std::vector<PatternElement> head(pattern.begin(), star);
    const std::vector<PatternElement> tail(star, pattern.end());
    size_t lastTailStart = text.size();
    if (!tail.empty()) {
        if (!MatchesAt(tail, text, 0)) {
            return std::nullopt;
        }
        size_t low = 0;                 // matches
        size_t high = text.size() + 1;  // beyond the last that matches
        while (high - low > 1) {
            const size_t middle = low + (high - low) / 2;
            (MatchesAt(tail, text, middle) ? low : high) = middle;
        }
        lastTailStart = low;
    }
    for (size_t i = from; i + head.size() <= lastTailStart; ++i) {
        if (MatchesAt(head, text, i)) {
            return i;
        }
    }
    return std::nullopt;
}

Value Search(const Args& a) {
    const std::string_view within = a.Text(1);
    const auto start = SearchStart(a, within);
    if (!start) {
        return ErrorResult(ErrorCode::Value);
    }
    const std::vector<PatternElement> pattern = ParsePattern(a.Text(0));
    const std::vector<TextCharacter> characters = SplitCharacters(within);
    std::vector<char32_t> folded;
    folded.reserve(characters.size());
    size_t first = characters.size();  // the character at the start
    for (size_t i = 0; i < characters.size(); ++i) {
        const TextCharacter& ch = characters[i];
        folded.push_back(ch.malformed ? ch.code : MapCase(ch.code, CaseMapping::Lower));
        if (first == characters.size() && ch.offset >= *start) {
            first = i;
        }
    }
    const auto found = FirstMatch(pattern, folded, first);
    if (!found) {
        return ErrorResult(ErrorCode::Value);
    }
    size_t units = 0;
    for (size_t i = 0; i < *found; ++i) {
        units += characters[i].units;
    }
    return Value::Number(static_cast<double>(units + 1));
}

// SUBSTITUTE(text, old, new, [instance]): every occurrence of old, or only the instance-th.
Value Substitute(const Args& a) {
    const std::string_view text = a.Text(0);
    const std::string_view old = a.Text(1);
    const std::string_view replacement = a.Text(2);
    double instance = 0.0;
    if (a.Count() > 3 && !a.Missing(3)) {
        instance = std::trunc(a.Number(3));
        if (instance < 1) {
            return ErrorResult(ErrorCode::Value);
        }
    }
    if (old.empty()) {
        return Value::Text(text);
    }
    std::string out;
    size_t from = 0;
    double seen = 0.0;
    for (size_t found = text.find(old); found != std::string_view::npos;
         found = text.find(old, found + old.size())) {
        seen += 1.0;
        if (instance == 0.0 || seen == instance) {
            out.append(text.substr(from, found - from));
            out.append(replacement);
            from = found + old.size();
            if (out.size() > 4 * kMaxTextUnits) {
                return ErrorResult(ErrorCode::Value);
            }
            if (instance != 0.0) {
                break;
            }
        }
    }
    out.append(text.substr(from));
    return TextResult(std::move(out));
}

// REPLACE(text, start, count, new): count units from start replaced by new.
Value Replace(const Args& a) {
    const std::string_view text = a.Text(0);
    const double start = std::trunc(a.Number(1));
    const double count = std::trunc(a.Number(2));
    if (start < 1 || count < 0) {
        return ErrorResult(ErrorCode::Value);
    }
    const size_t begin = ByteOffsetOfUnits(text, start - 1);
    const size_t end = begin + ByteOffsetOfUnits(text.substr(begin), count);
    std::string out(text.substr(0, begin));
    out.append(a.Text(3));
    out.append(text.substr(end));
    return TextResult(std::move(out));
}

Value Upper(const Args& a) {
    return Value::Text(MapTextCase(a.Text(0), CaseMapping::Upper));
}
Value Lower(const Args& a) {
    return Value::Text(MapTextCase(a.Text(0), CaseMapping::Lower));
}
// A letter after anything but a letter starts a word: upper case; the others lower.
Value Proper(const Args& a) {
    std::string out;
    bool afterLetter = false;
    for (const TextCharacter& ch : SplitCharacters(a.Text(0))) {
        if (ch.malformed) {
            out += a.Text(0)[ch.offset];
            afterLetter = false;
            continue;
        }
        const bool letter = IsLetter(ch.code);
        AppendCodePoint(
            out, letter ? MapCase(ch.code, afterLetter ? CaseMapping::Lower : CaseMapping::Title)
                        : ch.code);
        afterLetter = letter;
    }
    return Value::Text(out);
}

// Spaces (only the character 32) taken from both ends, and runs inside made one.
Value Trim(const Args& a) {
    const std::string_view text = a.Text(0);
    std::string out;
    bool pendingSpace = false;
    for (const char c : text) {
        if (c == ' ') {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) {
            out += ' ';
            pendingSpace = false;
        }
        out += c;
    }
    return Value::Text(out);
}

// The control characters 0 to 31 removed.
Value Clean(const Args& a) {
    std::string out;
    for (const char c : a.Text(0)) {
        if (static_cast<unsigned char>(c) >= 32) {
            out += c;
        }
    }
    return Value::Text(out);
}

// The text of one element for CONCAT and TEXTJOIN; false with the error it holds.
std::optional<ErrorCode> AppendElement(std::string& out, const Value& value) {
    std::string text;
    if (const auto error = ToText(value, text)) {
        return error;
    }
    out += text;
    return std::nullopt;
}

// CONCAT(values...): the texts of all values, ranges row by row.
Value Concat(const Args& a) {
    std::string out;
    for (size_t i = 0; i < a.Count(); ++i) {
        if (a.Missing(i)) {
            continue;
        }
        for (const Value& v : a.Array(i).values) {
            if (const auto error = AppendElement(out, v)) {
                return ErrorResult(*error);
            }
            if (out.size() > 4 * kMaxTextUnits) {
                return ErrorResult(ErrorCode::Value);
            }
        }
    }
    return TextResult(std::move(out));
}

// TEXTJOIN(delimiter, ignore_empty, values...): the texts joined by the delimiter; empty
// ones (empty cells and empty texts) left out when ignore_empty is TRUE.
Value TextJoin(const Args& a) {
    const std::string_view delimiter = a.Text(0);
    const bool ignoreEmpty = a.Logical(1);
    std::string out;
    bool first = true;
    for (size_t i = 2; i < a.Count(); ++i) {
        if (a.Missing(i)) {
            if (!ignoreEmpty) {
                out.append(first ? "" : delimiter);
                first = false;
            }
            continue;
        }
        for (const Value& v : a.Array(i).values) {
            if (ignoreEmpty && (v.IsEmpty() || (v.IsText() && v.AsText().empty()))) {
                continue;
            }
            if (!first) {
                out.append(delimiter);
            }
            first = false;
            if (const auto error = AppendElement(out, v)) {
                return ErrorResult(*error);
            }
            if (out.size() > 4 * kMaxTextUnits) {
                return ErrorResult(ErrorCode::Value);
            }
        }
    }
    return TextResult(std::move(out));
}

Value Rept(const Args& a) {
    const std::string_view text = a.Text(0);
    const double times = std::trunc(a.Number(1));
    if (times < 0) {
        return ErrorResult(ErrorCode::Value);
    }
    if (text.empty() || times == 0) {
        return Value::Text("");
    }
    if (times * static_cast<double>(UnitLength(text)) > static_cast<double>(kMaxTextUnits)) {
        return ErrorResult(ErrorCode::Value);
    }
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(times));
    for (double i = 0; i < times; ++i) {
        out.append(text);
    }
    return Value::Text(out);
}

Value Exact(const Args& a) {
    return Value::Boolean(a.Text(0) == a.Text(1));
}

// Code page 1252 from 128 to 159; its five unassigned codes stand for themselves.
constexpr std::array<char16_t, 32> kCodePage1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

Value Char(const Args& a) {
    const double code = std::trunc(a.Number(0));
    if (code < 1 || code > 255) {
        return ErrorResult(ErrorCode::Value);
    }
    const auto byte = static_cast<size_t>(code);
    std::string out;
    AppendCodePoint(out, byte >= 128 && byte < 160 ? kCodePage1252High[byte - 128]
                                                   : static_cast<char32_t>(byte));
    return Value::Text(out);
}

Value Code(const Args& a) {
    const std::vector<TextCharacter> characters = SplitCharacters(a.Text(0));
    if (characters.empty()) {
        return ErrorResult(ErrorCode::Value);
    }
    const char32_t c = characters.front().code;
    if (characters.front().malformed || c < 128 || (c >= 160 && c < 256)) {
        return Value::Number(static_cast<double>(c));
    }
    for (size_t i = 0; i < kCodePage1252High.size(); ++i) {
        if (kCodePage1252High[i] == c) {
            return Value::Number(static_cast<double>(128 + i));
        }
    }
    return Value::Number(63);
}

// UNICHAR(code): the character of a code point; 0 and beyond U+10FFFF #VALUE!, a
// surrogate #N/A.
Value UniChar(const Args& a) {
    const double code = std::trunc(a.Number(0));
    if (code < 1 || code > 0x10FFFF) {
        return ErrorResult(ErrorCode::Value);
    }
    if (code >= 0xD800 && code <= 0xDFFF) {
        return ErrorResult(ErrorCode::NA);
    }
    std::string out;
    AppendCodePoint(out, static_cast<char32_t>(code));
    return Value::Text(out);
}

Value Unicode(const Args& a) {
    const std::vector<TextCharacter> characters = SplitCharacters(a.Text(0));
    if (characters.empty()) {
        return ErrorResult(ErrorCode::Value);
    }
    return Value::Number(static_cast<double>(characters.front().code));
}

// T(value): a text as it is, anything else "" (errors stay errors).
Value TFn(const Args& a) {
    const Value& v = a.Scalar(0);
    return v.IsText() ? v : Value::Text("");
}

// N(value): a number as it is, TRUE 1, FALSE 0, anything else 0 (errors stay errors).
Value NFn(const Args& a) {
    const Value& v = a.Scalar(0);
    if (v.IsNumber()) {
        return v;
    }
    return Value::Number(v.IsBoolean() && v.AsBoolean() ? 1.0 : 0.0);
}

// VALUE(text): a text read as formulas read number texts (ReadNumberText); a number is
// itself, an empty cell 0, a boolean #VALUE!.
Value ValueFn(const Args& a) {
    const Value& v = a.Scalar(0);
    if (v.IsNumber()) {
        return v;
    }
    if (v.IsEmpty()) {
        return Value::Number(0);
    }
    if (v.IsText()) {
        const auto number = ReadNumberText(v.AsText());
        return number ? Value::Number(*number) : ErrorResult(ErrorCode::Value);
    }
    return ErrorResult(ErrorCode::Value);
}

// x rounded half away from zero to `decimals` places (negative: tens, hundreds, ...),
// after 15 significant digits as the spreadsheet programs round.
double RoundTo(double x, int decimals) {
    if (decimals < -308) {
        return 0.0;  // beyond every finite number's digits
    }
    const double scale = std::pow(10.0, std::abs(decimals));
    double y = decimals >= 0 ? x * scale : x / scale;
    if (!std::isfinite(y)) {
        return x;
    }
    if (std::fabs(y) < 1e14) {
        y = RoundToFifteenDigits(y);
    }
    y = std::round(y);
    return decimals >= 0 ? y / scale : y * scale;
}

// The digits of |x| with `decimals` places (none when negative), in groups of three
// before the point when grouped: at most 15 significant digits, zeros after them.
std::string FixedDigits(double x, int decimals, bool grouped) {
    const int places = std::max(decimals, 0);
    std::string digits;  // 15 significant digits
    int exponent = 0;    // of the first digit
    const double magnitude = std::fabs(x);
    if (magnitude != 0.0) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                          std::chars_format::scientific, 14);
        const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
        const size_t e = text.find('e');
        digits = std::string(1, text[0]) + std::string(text.substr(2, e - 2));
        std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.end(), exponent);
    }
    auto digitAt = [&](int position) {  // position 0: units, 1: tens, -1: tenths
        const int index = exponent - position;
        return magnitude != 0.0 && index >= 0 && index < static_cast<int>(digits.size())
                   ? digits[static_cast<size_t>(index)]
                   : '0';
    };
    std::string out;
    const int top = std::max(exponent, 0);
    for (int position = top; position >= 0; --position) {
        out += digitAt(position);
        if (grouped && position > 0 && position % 3 == 0) {
            out += ',';
        }
    }
    if (places > 0) {
        out += '.';
        for (int position = -1; position >= -places; --position) {
            out += digitAt(position);
        }
    }
    return out;
}

// FIXED(number, [decimals], [no_commas]): the number rounded to decimals places (2 when
// omitted; up to 127) as a text with thousands separators unless no_commas.
Value Fixed(const Args& a) {
    const double decimals = a.Count() > 1 && !a.Missing(1) ? std::trunc(a.Number(1)) : 2.0;
    const bool noCommas = a.Count() > 2 && !a.Missing(2) && a.Logical(2);
    if (decimals > 127) {
        return ErrorResult(ErrorCode::Value);
    }
    const int places = static_cast<int>(std::max(decimals, -400.0));
    const double rounded = RoundTo(a.Number(0), places);
    const std::string digits = FixedDigits(rounded, places, !noCommas);
    return Value::Text((rounded < 0 ? "-" : "") + digits);
}

// DOLLAR(number, [decimals]): as FIXED with separators, after a "$"; a negative amount
// in parentheses.
Value Dollar(const Args& a) {
    const double decimals = a.Count() > 1 && !a.Missing(1) ? std::trunc(a.Number(1)) : 2.0;
    if (decimals > 127) {
        return ErrorResult(ErrorCode::Value);
    }
    const int places = static_cast<int>(std::max(decimals, -400.0));
    const double rounded = RoundTo(a.Number(0), places);
    const std::string digits = "$" + FixedDigits(rounded, places, true);
    return Value::Text(rounded < 0 ? "(" + digits + ")" : digits);
}

// TEXT(value, format): a number in a number format, as a cell in that format shows it
// (NumberFormat.h: the workbook view's formats, dates and times in the workbook's date
// system); a number text is read as its number first, another text goes through the
// code's text section; a number that no date can show in a date code is #VALUE!. An
// empty code shows nothing (where a cell's empty code is General).
Value TextFn(const Args& a) {
    const Value& v = a.Scalar(0);
    if (a.Text(1).empty()) {
        return Value::Text("");
    }
    const NumberFormat format(a.Text(1));
    double number = 0.0;
    if (v.IsBoolean()) {
        return Value::Text(v.AsBoolean() ? "TRUE" : "FALSE");
    }
    if (v.IsText()) {
        const auto read = ReadNumberText(v.AsText());
        if (!read) {
            return Value::Text(format.FormatText(v.AsText()));
        }
        number = *read;
    } else if (v.IsNumber()) {
        number = v.AsNumber();
    }
    const std::string text = format.FormatNumber(number, CurrentDateSystem());
    if (format.ShowsDateTime(number) && text.find_first_not_of('#') == std::string::npos) {
        return ErrorResult(ErrorCode::Value);
    }
    return TextResult(std::string(text));
}

constexpr FunctionDeclaration kText[] = {
    {"LEN", 1, 1, "t", Len},
    {"CONCATENATE", 1, kVariadic, "t", Concatenate},
    {"LEFT", 1, 2, "tn", Left},
    {"RIGHT", 1, 2, "tn", Right},
    {"MID", 3, 3, "tnn", Mid},
    {"FIND", 2, 3, "ttn", Find},
    {"SEARCH", 2, 3, "ttn", Search},
    {"SUBSTITUTE", 3, 4, "tttn", Substitute},
    {"REPLACE", 4, 4, "tnnt", Replace},
    {"UPPER", 1, 1, "t", Upper},
    {"LOWER", 1, 1, "t", Lower},
    {"PROPER", 1, 1, "t", Proper},
    {"TRIM", 1, 1, "t", Trim},
    {"CLEAN", 1, 1, "t", Clean},
    {"CONCAT", 1, kVariadic, "m", Concat},
    {"TEXTJOIN", 3, kVariadic, "tbm", TextJoin},
    {"VALUE", 1, 1, "s", ValueFn},
    {"TEXT", 2, 2, "st", TextFn},
    {"FIXED", 1, 3, "nnb", Fixed},
    {"DOLLAR", 1, 2, "n", Dollar},
    {"REPT", 2, 2, "tn", Rept},
    {"EXACT", 2, 2, "t", Exact},
    {"CHAR", 1, 1, "n", Char},
    {"CODE", 1, 1, "t", Code},
    {"UNICHAR", 1, 1, "n", UniChar},
    {"UNICODE", 1, 1, "t", Unicode},
    {"T", 1, 1, "s", TFn},
    {"N", 1, 1, "s", NFn},
};

}  // namespace

std::span<const FunctionDeclaration> TextFunctions() {
    return kText;
}

}  // namespace stimresp::spreadsheet::engine::detail
