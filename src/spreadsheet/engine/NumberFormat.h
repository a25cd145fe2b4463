#pragma once
// Numbers as a spreadsheet shows them in a cell: in the number format of the cell's style
// (its format code: "0.00", "0.0E+0", "0%", "0.0 \"Hz\"", "#,##0;(#,##0)", ...), or in
// the general form when the cell has none. Qt-free and locale-free: "." is the decimal
// point and "," the thousands separator, as in the format codes themselves.
//
// Rounding is decimal: a number is first taken to 15 significant digits, as spreadsheet
// programs show it, and then rounded half away from zero, so 2.675 in "0.00" shows 2.68
// (its binary value is a hair below 2.675) and 2.5 in "0" shows 3. A negative number
// that rounds to zero in a one-section code shows no minus sign ("0.0" shows -0.04 as
// 0.0), as LibreOffice Calc shows it.
//
// Supported in a format code: up to four sections (positive; negative; zero; text);
// the digit placeholders 0 # ?; the decimal point; thousands separators and trailing
// scaling commas; percent; scientific notation with E+ E- e+ e- (an exponent that is a
// multiple of the integer placeholders, so "##0.0E+0" is engineering notation); the
// General keyword; @ for the text; quoted literals, \c escapes, _c spaces, *c fills
// (dropped); colours (dropped); [$text-locale] currency texts; dates and times (below).
// A code with fractions, conditions or other calendars shows numbers in the general
// form instead.
//
// Dates and times, the number a serial of the workbook's date system (DateSystem):
// y yy (two digits) yyy yyyy (four), m mm (01) mmm (Jan) mmmm (January) mmmmm (J), d dd
// ddd (Mon) dddd (Monday), h hh, m mm after an hour or before seconds (minutes), s ss,
// .0 .00 .000 after seconds (their fractions), [h] [m] [s] (elapsed hours, minutes,
// seconds), AM/PM am/pm A/P a/p (hours counted 1 to 12). The time is rounded to the
// shown fraction of a second first (0.99999999 in "hh:mm" is "00:00" of the next day);
// a negative number, or one past 31 December 9999, shows as "#" in a date code. Names
// are English.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/engine/WorkbookModel.h"

namespace stimresp::spreadsheet::engine {

// The width of a default column of the spreadsheet programs, in characters.
inline constexpr int kGeneralWidth = 11;

// The general form in a column of `width` characters: as many significant digits as fit
// (at most 15), trailing zeros dropped, in fixed notation unless scientific notation keeps
// more of the digits ("0.333333333", "-123456.123", "0.00000025", "1.23457E+11",
// "1E-10"). Zero, and negative zero, is "0".
std::string GeneralNumberText(double number, int width = kGeneralWidth);

namespace format {

// A format code split into its parts; what NumberFormat keeps of a code.
enum class TokenKind : uint8_t { Literal, Digit, Point, Exponent, General, Text, DateTime };

struct FormatToken {
    TokenKind kind = TokenKind::Literal;
    char placeholder = 0;  // '0', '#' or '?' of a digit
    uint8_t part = 0;      // of a digit: 0 integer, 1 fraction, 2 exponent
    // Of a literal, the exponent mark ("E+", "e-"), or a date or time part as written
    // ("yyyy", "mmm", "hh", "AM/PM", "[h]", ".00"; minutes as "M" or "MM").
    std::string text;
};

struct FormatSection {
    std::vector<FormatToken> tokens;
    int integerDigits = 0;
    int fractionDigits = 0;
    int exponentDigits = 0;
    int percent = 0;
    int scaleCommas = 0;  // each divides by 1000
    bool thousands = false;
    bool scientific = false;
    bool dateTime = false;    // holds date or time parts (and no digit placeholders)
    bool twelveHour = false;  // AM/PM or A/P
    int secondDecimals = 0;   // of .0, .00, .000
};

}  // namespace format

class NumberFormat {
public:
    // The General format.
    NumberFormat() = default;
    // Any text is accepted; what this renderer does not support shows numbers in the
    // general form (see above).
    explicit NumberFormat(std::string_view code);

    // dates: the date system a date or time code reads the number in.
    std::string FormatNumber(double number, DateSystem dates = DateSystem::Days1900) const;
    // The text section of the code with its @ replaced by the text; the text itself when
    // the code has no text section.
    std::string FormatText(std::string_view text) const;

    // No numeric section: General, an unsupported code, or a text-only code such as "@".
    bool IsGeneral() const { return m_numeric.empty(); }
    // A text-only code ("@"): numbers show in the general form, aligned as texts are.
    bool IsTextFormat() const { return m_textOnly; }
    // Whether the section a number would be shown in holds dates or times.
    bool ShowsDateTime(double number) const;

private:
    // The numeric section that shows the number: the negative or the zero one where the
    // code has them.
    size_t SectionIndex(double number) const;

    std::vector<format::FormatSection> m_numeric;  // 1 to 3 sections; none for General
    std::vector<format::FormatToken> m_text;       // the text section's tokens
    bool m_hasTextSection = false;
    bool m_textOnly = false;
};

}  // namespace stimresp::spreadsheet::engine
