#include "spreadsheet/engine/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "common/AsciiCase.h"
#include "spreadsheet/engine/functions/DateSerial.h"

namespace stimresp::spreadsheet::engine {

namespace {

using format::FormatSection;
using format::FormatToken;
using format::TokenKind;

// A non-negative number as decimal digits: value = 0.d1 d2 ... dn x 10^exponent, at most
// 15 digits, no trailing zeros; zero has no digits.
struct Decimal {
    std::string digits;
    int exponent = 0;

    bool IsZero() const { return digits.empty(); }
};

void StripTrailingZeros(Decimal& d) {
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
    }
    if (d.digits.empty()) {
        d.exponent = 0;
    }
}

Decimal ToDecimal(double magnitude) {
    Decimal d;
    if (!(magnitude > 0.0) || !std::isfinite(magnitude)) {
        return d;
    }
    // "d.dddddddddddddde+XX": 15 significant digits.
    char buffer[40];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 14);
    const char* end = result.ptr;
    const char* e = std::find(static_cast<const char*>(buffer), end, 'e');
    d.digits.push_back(buffer[0]);
    for (const char* p = buffer + 2; p < e; ++p) {
        d.digits.push_back(*p);
    }
    const char* exponentText = e + 1;
    if (exponentText < end && *exponentText == '+') {
        ++exponentText;
    }
    int exponent = 0;
    std::from_chars(exponentText, end, exponent);
    d.exponent = exponent + 1;
    StripTrailingZeros(d);
    return d;
}

// Rounded to `decimals` places after the point, half away from zero.
Decimal Round(Decimal d, int decimals) {
    const int keep = d.exponent + decimals;
    if (keep >= static_cast<int>(d.digits.size())) {
        return d;
    }
    if (keep < 0) {
        return {};
    }
    const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
            d.digits[static_cast<size_t>(i)] = '0';
            --i;
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        } else {
            ++d.digits[static_cast<size_t>(i)];
        }
    }
    StripTrailingZeros(d);
    return d;
}

// The digits before the point ("" below 1).
std::string IntegerDigits(const Decimal& d) {
    if (d.exponent <= 0) {
        return {};
    }
    const size_t count = static_cast<size_t>(d.exponent);
    std::string digits = d.digits.substr(0, std::min(count, d.digits.size()));
    digits.append(count - digits.size(), '0');
    return digits;
}

// The first `count` digits after the point.
std::string FractionDigits(const Decimal& d, int count) {
    std::string digits;
    for (int i = 0; i < count; ++i) {
        const int position = d.exponent + i;
        digits.push_back(position >= 0 && position < static_cast<int>(d.digits.size())
                             ? d.digits[static_cast<size_t>(position)]
                             : '0');
    }
    return digits;
}

// Fixed notation without trailing zeros: "0.25", "120", "0.000123".
std::string PlainFixed(const Decimal& d) {
    if (d.IsZero()) {
        return "0";
    }
    std::string text = d.exponent > 0 ? IntegerDigits(d) : "0";
    const int fraction = static_cast<int>(d.digits.size()) - d.exponent;
    if (fraction > 0) {
        text += '.';
        text += FractionDigits(d, fraction);
    }
    return text;
}

int ExponentLength(int exponent) {
    return std::abs(exponent) >= 100 ? 5 : 4;  // "E+05", "E-100"
}

int FloorDivide(int a, int b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// ---- General

std::string GeneralScientific(const Decimal& d, int available) {
    int exponent = d.exponent - 1;
    const int decimals = std::max(0, available - 2 - ExponentLength(exponent));
    Decimal mantissa = Round(Decimal{d.digits, 1}, decimals);
    if (mantissa.exponent > 1) {
        ++exponent;
        mantissa.exponent = 1;
    }
    std::string text(1, mantissa.digits[0]);
    if (mantissa.digits.size() > 1) {
        text += '.';
        text += mantissa.digits.substr(1);
    }
    text += exponent < 0 ? "E-" : "E+";
    const std::string digits = std::to_string(std::abs(exponent));
    if (digits.size() < 2) {
        text += '0';
    }
    return text + digits;
}

std::string GeneralMagnitude(double magnitude, int available) {
    const Decimal d = ToDecimal(magnitude);
    if (d.IsZero()) {
        return "0";
    }
    if (d.exponent > 0) {
        // 1 and above: every integer digit, then the decimals that fit.
        if (d.exponent <= available) {
            const Decimal rounded = Round(d, std::max(0, available - d.exponent - 1));
            if (rounded.exponent <= available) {
                return PlainFixed(rounded);
            }
        }
        return GeneralScientific(d, available);
    }
    // Below 1: "0." and the decimals that fit, unless the leading zeros leave fewer
    // significant digits than scientific notation shows.
    const int decimals = available - 2;
    const Decimal rounded = Round(d, decimals);
    const int fixedSignificant = decimals + d.exponent;
    const int scientificSignificant =
        std::max(0, available - 2 - ExponentLength(d.exponent - 1)) + 1;
    const int needed =
        std::min(static_cast<int>(d.digits.size()), std::max(1, scientificSignificant));
    if (!rounded.IsZero() && fixedSignificant >= needed) {
        return PlainFixed(rounded);
    }
    return GeneralScientific(d, available);
}

// ---- parsing

bool IsPlaceholder(char c) {
    return c == '0' || c == '#' || c == '?';
}

bool IsColourName(std::string_view text) {
    static constexpr std::string_view kColours[] = {"Black",   "Blue", "Cyan",  "Green",
                                                    "Magenta", "Red",  "White", "Yellow"};
    for (const std::string_view colour : kColours) {
        if (common::EqualsIgnoringAsciiCase(text, colour)) {
            return true;
        }
    }
    if (text.size() > 5 && common::EqualsIgnoringAsciiCase(text.substr(0, 5), "Color")) {
        return std::all_of(text.begin() + 5, text.end(),
                           [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

// The sections of a code, split at the semicolons that are not quoted, escaped or inside
// brackets.
std::vector<std::string_view> SplitSections(std::string_view code) {
    std::vector<std::string_view> sections;
    size_t start = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const size_t close = code.find('"', i + 1);
            i = close == std::string_view::npos ? code.size() : close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            const size_t close = code.find(']', i + 1);
            i = close == std::string_view::npos ? code.size() : close;
        } else if (c == ';') {
            sections.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(code.substr(start));
    return sections;
}

void AddLiteral(FormatSection& section, std::string_view text) {
    if (!section.tokens.empty() && section.tokens.back().kind == TokenKind::Literal) {
        section.tokens.back().text += text;
        return;
    }
    FormatToken token;
    token.text = std::string(text);
    section.tokens.push_back(std::move(token));
}

// The run of letter c (either case) at i.
size_t RunLength(std::string_view text, size_t i) {
    const char c = common::AsciiLower(text[i]);
    size_t j = i;
    while (j < text.size() && common::AsciiLower(text[j]) == c) {
        ++j;
    }
    return j - i;
}

// A date or time part at i: its length in the code, and the part as FormatToken keeps it;
// 0 when there is none.
size_t DateTimePart(std::string_view text, size_t i, std::string& part) {
    const char c = common::AsciiLower(text[i]);
    const size_t run = RunLength(text, i);
    switch (c) {
        case 'y':
            part = run <= 2 ? "yy" : "yyyy";
            return run;
        case 'm':
            part = std::string(std::min<size_t>(run, 5), 'm');
            return run;
        case 'd':
            part = std::string(std::min<size_t>(run, 4), 'd');
            return run;
        case 'h':
            part = run == 1 ? "h" : "hh";
            return run;
        case 's':
            part = run == 1 ? "s" : "ss";
            return run;
        case 'a':
            if (text.size() - i >= 5 &&
                common::EqualsIgnoringAsciiCase(text.substr(i, 5), "am/pm")) {
                part = text[i] == 'a' ? "am/pm" : "AM/PM";
                return 5;
            }
            if (text.size() - i >= 3 && common::EqualsIgnoringAsciiCase(text.substr(i, 3), "a/p")) {
                part = text[i] == 'a' ? "a/p" : "A/P";
                return 3;
            }
            return 0;
        default:
            return 0;
    }
}

bool IsSecondsPart(const FormatToken& token) {
    return token.kind == TokenKind::DateTime &&
           (token.text == "s" || token.text == "ss" || token.text == "[s]");
}

bool IsHourPart(const FormatToken& token) {
    return token.kind == TokenKind::DateTime &&
           (token.text == "h" || token.text == "hh" || token.text == "[h]");
}

// "m" and "mm" are minutes after an hour or before seconds, else months.
void MarkMinutes(FormatSection& section) {
    std::vector<FormatToken*> parts;
    for (FormatToken& token : section.tokens) {
        if (token.kind == TokenKind::DateTime) {
            parts.push_back(&token);
        }
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        FormatToken& token = *parts[i];
        if (token.text != "m" && token.text != "mm") {
            continue;
        }
        const bool afterHour = i > 0 && IsHourPart(*parts[i - 1]);
        const bool beforeSeconds = i + 1 < parts.size() && IsSecondsPart(*parts[i + 1]);
        if (afterHour || beforeSeconds) {
            token.text = token.text == "m" ? "M" : "MM";
        }
    }
}

void AddDateTime(FormatSection& section, std::string part) {
    FormatToken token;
    token.kind = TokenKind::DateTime;
    token.text = std::move(part);
    section.twelveHour = section.twelveHour || token.text.find('/') != std::string::npos;
    section.tokens.push_back(std::move(token));
    section.dateTime = true;
}

bool HasDigits(const FormatSection& section) {
    return section.integerDigits + section.fractionDigits > 0;
}

// Nothing for a section this renderer does not support.
std::optional<FormatSection> ParseSection(std::string_view text) {
    FormatSection section;
    uint8_t part = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '"') {
            const size_t close = text.find('"', i + 1);
            const size_t end = close == std::string_view::npos ? text.size() : close;
            AddLiteral(section, text.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '\\') {
            if (i + 1 < text.size()) {
                AddLiteral(section, text.substr(i + 1, 1));
                ++i;
            }
        } else if (c == '_') {
            AddLiteral(section, " ");
            ++i;
        } else if (c == '*') {
            ++i;
        } else if (c == '[') {
            const size_t close = text.find(']', i + 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            const std::string_view inside = text.substr(i + 1, close - i - 1);
            const char elapsed = inside.empty() ? '\0' : common::AsciiLower(inside[0]);
            if ((elapsed == 'h' || elapsed == 'm' || elapsed == 's') &&
                RunLength(inside, 0) == inside.size()) {
                AddDateTime(section, std::string("[") + elapsed + "]");
            } else if (!inside.empty() && inside[0] == '$') {
                AddLiteral(section, inside.substr(1, inside.find('-') - 1));
            } else if (!IsColourName(inside)) {
                return std::nullopt;  // a condition, or elapsed time
            }
            i = close;
        } else if (c == '.' && next == '0' && !section.tokens.empty() &&
                   IsSecondsPart(section.tokens.back())) {
            size_t zeros = 1;
            while (i + zeros < text.size() && text[i + zeros] == '0') {
                ++zeros;
            }
            section.secondDecimals = static_cast<int>(std::min<size_t>(zeros - 1, 3));
            AddDateTime(section,
                        "." + std::string(static_cast<size_t>(section.secondDecimals), '0'));
            i += zeros - 1;
        } else if (IsPlaceholder(c)) {
            FormatToken token;
            token.kind = TokenKind::Digit;
            token.placeholder = c;
            token.part = part;
            section.tokens.push_back(token);
            (part == 0   ? section.integerDigits
             : part == 1 ? section.fractionDigits
                         : section.exponentDigits)++;
        } else if (c == '.' && part == 0) {
            section.tokens.push_back({TokenKind::Point, 0, 0, {}});
            part = 1;
        } else if (c == ',' && !section.tokens.empty() &&
                   section.tokens.back().kind == TokenKind::Digit && part < 2) {
            size_t j = i;
            while (j < text.size() && text[j] == ',') {
                ++j;
            }
            if (j < text.size() && IsPlaceholder(text[j]) && part == 0) {
                section.thousands = true;
            } else {
                section.scaleCommas += static_cast<int>(j - i);
            }
            i = j - 1;
        } else if (c == '%') {
            ++section.percent;
            AddLiteral(section, "%");
        } else if ((c == 'E' || c == 'e') && (next == '+' || next == '-') && HasDigits(section) &&
                   !section.scientific) {
            FormatToken token;
            token.kind = TokenKind::Exponent;
            token.text = text.substr(i, 2);
            section.tokens.push_back(std::move(token));
            section.scientific = true;
            part = 2;
            ++i;
        } else if ((c == 'G' || c == 'g') && text.size() - i >= 7 &&
                   common::EqualsIgnoringAsciiCase(text.substr(i, 7), "General")) {
            section.tokens.push_back({TokenKind::General, 0, 0, {}});
            i += 6;
        } else if (c == '@') {
            section.tokens.push_back({TokenKind::Text, 0, 0, {}});
        } else if (c == '/' && HasDigits(section)) {
            return std::nullopt;  // a fraction
        } else if (std::string part; const size_t length = DateTimePart(text, i, part)) {
            AddDateTime(section, std::move(part));
            i += length - 1;
        } else if (std::string_view("bBgGaAeE").find(c) != std::string_view::npos) {
            return std::nullopt;  // other calendars and eras, a stray A
        } else {
            AddLiteral(section, text.substr(i, 1));
        }
    }
    if (section.dateTime) {
        if (HasDigits(section) || section.scientific || section.percent > 0) {
            return std::nullopt;  // digits beside dates: not a code this renderer knows
        }
        MarkMinutes(section);
    }
    return section;
}

bool HasText(const FormatSection& section) {
    return std::any_of(section.tokens.begin(), section.tokens.end(),
                       [](const FormatToken& t) { return t.kind == TokenKind::Text; });
}

// ---- rendering a numeric section

// The integer digits set into the integer placeholders, right to left; the first
// placeholder takes the digits that are left over.
std::vector<std::string> IntegerSlots(const FormatSection& section, const std::string& digits) {
    std::vector<const FormatToken*> placeholders;
    for (const FormatToken& token : section.tokens) {
        if (token.kind == TokenKind::Digit && token.part == 0) {
            placeholders.push_back(&token);
        }
    }
    std::vector<std::string> slots(placeholders.size());
    if (placeholders.empty()) {
        return slots;
    }
    if (section.thousands) {
        // The whole integer, grouped, in the first placeholder.
        int minimum = 0;
        for (auto it = placeholders.rbegin(); it != placeholders.rend(); ++it) {
            if ((*it)->placeholder == '0') {
                minimum = static_cast<int>(it - placeholders.rbegin()) + 1;
            }
        }
        std::string padded = digits;
        if (static_cast<int>(padded.size()) < minimum) {
            padded.insert(0, static_cast<size_t>(minimum) - padded.size(), '0');
        }
        std::string grouped;
        for (size_t i = 0; i < padded.size(); ++i) {
            if (i > 0 && (padded.size() - i) % 3 == 0) {
                grouped += ',';
            }
            grouped += padded[i];
        }
        slots[0] = grouped;
        return slots;
    }
    size_t remaining = digits.size();
    for (size_t j = placeholders.size(); j-- > 0;) {
        if (remaining > 0) {
            --remaining;
            slots[j] = digits.substr(remaining, 1);
        } else if (placeholders[j]->placeholder == '0') {
            slots[j] = "0";
        } else if (placeholders[j]->placeholder == '?') {
            slots[j] = " ";
        }
    }
    slots[0].insert(0, digits.substr(0, remaining));
    return slots;
}

// The fraction digits in their placeholders; trailing zeros at # vanish and at ? become
// blanks.
std::vector<std::string> FractionSlots(const FormatSection& section, const std::string& digits) {
    std::vector<char> placeholders;
    for (const FormatToken& token : section.tokens) {
        if (token.kind == TokenKind::Digit && token.part == 1) {
            placeholders.push_back(token.placeholder);
        }
    }
    std::vector<std::string> slots;
    for (const char digit : digits) {
        slots.emplace_back(1, digit);
    }
    for (size_t j = placeholders.size(); j-- > 0;) {
        if (placeholders[j] == '0' || digits[j] != '0') {
            break;
        }
        slots[j] = placeholders[j] == '?' ? " " : "";
    }
    return slots;
}

std::string ExponentText(int exponent, int minimumDigits) {
    std::string digits = std::to_string(std::abs(exponent));
    if (static_cast<int>(digits.size()) < minimumDigits) {
        digits.insert(0, static_cast<size_t>(minimumDigits) - digits.size(), '0');
    }
    return digits;
}

std::string RenderSection(const FormatSection& section, double magnitude, bool& shownAsZero) {
    magnitude *= std::pow(100.0, section.percent);
    magnitude /= std::pow(1000.0, section.scaleCommas);
    const Decimal d = ToDecimal(magnitude);

    Decimal shown;
    int exponent = 0;
    if (section.scientific && !d.IsZero()) {
        const int step = std::max(1, section.integerDigits);
        exponent = FloorDivide(d.exponent - 1, step) * step;
        shown = Round(Decimal{d.digits, d.exponent - exponent}, section.fractionDigits);
        if (shown.exponent > step) {
            exponent += step;
            shown = Round(Decimal{d.digits, d.exponent - exponent}, section.fractionDigits);
        }
    } else if (!section.scientific) {
        shown = Round(d, section.fractionDigits);
    }
    shownAsZero = shown.IsZero();

    const std::vector<std::string> integer = IntegerSlots(section, IntegerDigits(shown));
    const std::vector<std::string> fraction =
        FractionSlots(section, FractionDigits(shown, section.fractionDigits));
    size_t integerIndex = 0;
    size_t fractionIndex = 0;
    bool exponentWritten = false;
    std::string text;
    for (const FormatToken& token : section.tokens) {
        switch (token.kind) {
            case TokenKind::Literal:
                text += token.text;
                break;
            case TokenKind::Point:
                text += '.';
                break;
            case TokenKind::Digit:
                if (token.part == 0) {
                    text += integer[integerIndex++];
                } else if (token.part == 1) {
                    text += fraction[fractionIndex++];
                } else if (!exponentWritten) {
                    text += ExponentText(exponent, section.exponentDigits);
                    exponentWritten = true;
                }
                break;
            case TokenKind::Exponent:
                text += token.text[0];
                if (exponent < 0) {
                    text += '-';
                } else if (token.text[1] == '+') {
                    text += '+';
                }
                break;
            case TokenKind::General:
                text += GeneralMagnitude(magnitude, kGeneralWidth);
                if (HasDigits(section)) {
                    break;
                }
                shownAsZero = d.IsZero();
                break;
            case TokenKind::Text:
            case TokenKind::DateTime:
                break;
        }
    }
    return text;
}

// ---- rendering a date and time section

constexpr std::string_view kMonthNames[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
constexpr std::string_view kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

std::string TwoDigits(int64_t n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// A serial number of days (not negative) in the section's date and time parts; nothing
// when it is past the last day.
std::optional<std::string> RenderDateTime(const FormatSection& section, double serial,
                                          DateSystem dates) {
    int64_t scale = 1;
    for (int i = 0; i < section.secondDecimals; ++i) {
        scale *= 10;
    }
    const double units = std::round(serial * 86400.0 * static_cast<double>(scale));
    if (!(units >= 0) || units > 1e16) {
        return std::nullopt;
    }
    const auto total = static_cast<int64_t>(units);
    const int64_t seconds = total / scale;
    const int64_t fraction = total % scale;
    const int64_t day = seconds / 86400;
    const int64_t secondOfDay = seconds % 86400;
    const auto date = detail::DateOfSerial(static_cast<double>(day), dates);
    if (!date) {
        return std::nullopt;
    }
    const int64_t hour = secondOfDay / 3600;
    std::string text;
    for (const FormatToken& token : section.tokens) {
        if (token.kind == TokenKind::Literal) {
            text += token.text;
            continue;
        }
        if (token.kind != TokenKind::DateTime) {
            continue;
        }
        const std::string& p = token.text;
        if (p == "yy") {
            text += TwoDigits(date->year % 100);
        } else if (p == "yyyy") {
            text += std::to_string(date->year);
        } else if (p == "m" || p == "mm") {
            text += p == "m" ? std::to_string(date->month) : TwoDigits(date->month);
        } else if (p == "mmm" || p == "mmmm" || p == "mmmmm") {
            const std::string_view name = kMonthNames[static_cast<size_t>(date->month - 1)];
            text += p.size() == 3 ? name.substr(0, 3) : (p.size() == 4 ? name : name.substr(0, 1));
        } else if (p == "d" || p == "dd") {
            text += p == "d" ? std::to_string(date->day) : TwoDigits(date->day);
        } else if (p == "ddd" || p == "dddd") {
            const std::string_view name =
                kDayNames[static_cast<size_t>(detail::WeekdayOfSerial(day, dates))];
            text += p == "ddd" ? name.substr(0, 3) : name;
        } else if (p == "h" || p == "hh") {
            int64_t shown = hour;
            if (section.twelveHour) {
                shown = hour % 12 == 0 ? 12 : hour % 12;
            }
            text += p == "h" ? std::to_string(shown) : TwoDigits(shown);
        } else if (p == "M" || p == "MM") {
            const int64_t minute = secondOfDay / 60 % 60;
            text += p == "M" ? std::to_string(minute) : TwoDigits(minute);
        } else if (p == "s" || p == "ss") {
            const int64_t second = secondOfDay % 60;
            text += p == "s" ? std::to_string(second) : TwoDigits(second);
        } else if (p == "[h]") {
            text += std::to_string(seconds / 3600);
        } else if (p == "[m]") {
            text += std::to_string(seconds / 60);
        } else if (p == "[s]") {
            text += std::to_string(seconds);
        } else if (p[0] == '.') {
            std::string digits = std::to_string(fraction);
            digits.insert(0, static_cast<size_t>(section.secondDecimals) - digits.size(), '0');
            text += "." + digits;
        } else if (p == "AM/PM" || p == "am/pm") {
            const char* mark = hour < 12 ? "AM" : "PM";
            text += p == "AM/PM" ? mark : (hour < 12 ? "am" : "pm");
        } else if (p == "A/P" || p == "a/p") {
            const char mark = hour < 12 ? 'A' : 'P';
            text += p == "A/P" ? mark : common::AsciiLower(mark);
        }
    }
    return text;
}

}  // namespace

std::string GeneralNumberText(double number, int width) {
    if (number == 0.0 || !std::isfinite(number)) {
        return "0";
    }
    const bool negative = number < 0.0;
    const std::string magnitude = GeneralMagnitude(std::abs(number), width - (negative ? 1 : 0));
    return negative ? "-" + magnitude : magnitude;
}

NumberFormat::NumberFormat(std::string_view code) {
    if (code.find_first_not_of(' ') == std::string_view::npos) {
        return;  // an empty code is General
    }
    const std::vector<std::string_view> texts = SplitSections(code);
    std::vector<FormatSection> sections;
    for (const std::string_view text : texts) {
        std::optional<FormatSection> section = ParseSection(text);
        if (!section) {
            return;  // General
        }
        sections.push_back(std::move(*section));
    }
    // The text section: the fourth, or a last one that holds @.
    if (sections.size() >= 4 || HasText(sections.back())) {
        const size_t textIndex = std::min<size_t>(sections.size() - 1, 3);
        m_text = sections[textIndex].tokens;
        m_hasTextSection = true;
        sections.resize(textIndex);
    }
    if (sections.size() == 1 && sections[0].tokens.size() == 1 &&
        sections[0].tokens[0].kind == TokenKind::General) {
        sections.clear();
    }
    m_textOnly = sections.empty() && m_hasTextSection;
    sections.resize(std::min<size_t>(sections.size(), 3));
    m_numeric = std::move(sections);
}

size_t NumberFormat::SectionIndex(double number) const {
    if (number < 0.0 && m_numeric.size() > 1) {
        return 1;
    }
    if (number == 0.0 && m_numeric.size() == 3) {
        return 2;
    }
    return 0;
}

bool NumberFormat::ShowsDateTime(double number) const {
    return !m_numeric.empty() && m_numeric[SectionIndex(number)].dateTime;
}

std::string NumberFormat::FormatNumber(double number, DateSystem dates) const {
    if (m_numeric.empty() || !std::isfinite(number)) {
        return GeneralNumberText(number);
    }
    if (number == 0.0) {
        number = 0.0;  // negative zero shows as zero
    }
    if (ShowsDateTime(number)) {
        // The section of a negative number shows its magnitude, as other sections do.
        const size_t index = SectionIndex(number);
        const double shown = index == 1 ? -number : number;
        const auto text =
            shown < 0.0 ? std::nullopt : RenderDateTime(m_numeric[index], shown, dates);
        return text.value_or("########");
    }
    bool shownAsZero = false;
    if (m_numeric.size() == 1) {
        std::string text = RenderSection(m_numeric[0], std::abs(number), shownAsZero);
        return number < 0.0 && !shownAsZero ? "-" + text : text;
    }
    if (number < 0.0) {
        return RenderSection(m_numeric[1], -number, shownAsZero);
    }
    if (number == 0.0 && m_numeric.size() == 3) {
        return RenderSection(m_numeric[2], 0.0, shownAsZero);
    }
    return RenderSection(m_numeric[0], number, shownAsZero);
}

std::string NumberFormat::FormatText(std::string_view text) const {
    if (!m_hasTextSection) {
        return std::string(text);
    }
    std::string shown;
    for (const FormatToken& token : m_text) {
        if (token.kind == TokenKind::Literal) {
            shown += token.text;
        } else if (token.kind == TokenKind::Text) {
            shown += text;
        }
    }
    return shown;
}

}  // namespace stimresp::spreadsheet::engine
