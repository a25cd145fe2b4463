// Cell texts against what LibreOffice Calc 7.4 shows for the same cells: each expected
// text below is what its PDF export of a workbook with these values and format codes
// printed (a column of 11 characters for the general form, a wide one for the formats),
// except where a case says how LibreOffice differs and why we keep our text.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frontpanel/view/CellText.h"

namespace stimresp::frontpanel::view {
namespace {

using spreadsheet::engine::ErrorCode;
using spreadsheet::engine::Value;

struct GeneralCase {
    double value;
    const char* shown;
};

// LibreOffice fits the general form to the column's width in pixels; in a column of
// 11 characters it shows these. Where its pixel fit keeps one character fewer or more
// than 11 we keep the 11-character form that Excel documents for a default column:
//   99999999999 and 1e10 (11 digits): LibreOffice 1E+11 and 1E+10;
//   9999999999.5: LibreOffice 1E+10;
//   -1.23456789e-7: LibreOffice -1.23457E-07 (12 characters);
//   1.5e20: LibreOffice 1.5E+020 (three exponent digits); Excel 1.5E+20.
const GeneralCase kGeneralCases[] = {
    {0, "0"},
    {-0.0, "0"},
    {1, "1"},
    {-1, "-1"},
    {0.1, "0.1"},
    {0.1 + 0.2, "0.3"},
    {1.0 / 3, "0.333333333"},
    {2.0 / 3, "0.666666667"},
    {-1.0 / 3, "-0.33333333"},
    {123456.789, "123456.789"},
    {1234567890.123, "1234567890"},
    {12345678901, "12345678901"},
    {123456789012, "1.23457E+11"},
    {1e-5, "0.00001"},
    {0.000123456, "0.000123456"},
    {3.14159265358979, "3.141592654"},
    {100, "100"},
    {1000000, "1000000"},
    {1e15, "1E+15"},
    {123456789012345, "1.23457E+14"},
    {-123456.123456, "-123456.123"},
    {6.283185307178, "6.283185307"},
    {314.1592653589, "314.1592654"},
    {1234.5678, "1234.5678"},
    {1e-10, "1E-10"},
    {2.5e-7, "0.00000025"},
    {0.00012345678912, "0.000123457"},
    {0.00015, "0.00015"},
    {12345678.9012, "12345678.9"},
    {-12345678.9012, "-12345678.9"},
    {4.94e-24, "4.94E-24"},
    {0.8685889638065041, "0.868588964"},
    {-6.0205999132796, "-6.02059991"},
    {0.99999999999, "1"},
    {1e100, "1E+100"},
    {-1.5e-100, "-1.5E-100"},
    {0.01234567890123, "0.012345679"},
    {-20.000000000001, "-20"},
    {1234567.891, "1234567.891"},
    {0.00009999, "0.00009999"},
    {12345.6789012, "12345.6789"},
    {-0.00001234, "-0.00001234"},
    // Ours, see above.
    {99999999999, "99999999999"},
    {1e10, "10000000000"},
    {9999999999.5, "10000000000"},
    {-1.23456789e-7, "-1.2346E-07"},
    {1.5e20, "1.5E+20"},
    {99999999999.5, "1E+11"},
};

TEST(GeneralNumberText, ElevenCharactersAsInADefaultColumn) {
    for (const GeneralCase& c : kGeneralCases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(GeneralNumberText(c.value), c.shown);
        EXPECT_EQ(NumberFormat("General").FormatNumber(c.value), c.shown);
        EXPECT_LE(std::string(c.shown).size(), 11u);
    }
}

struct FormatCase {
    const char* code;
    double value;
    const char* shown;
};

const FormatCase kFormatCases[] = {
    // Whole numbers: decimal rounding, half away from zero; no minus sign on a zero.
    {"0", 2.5, "3"},
    {"0", 3.5, "4"},
    {"0", -2.5, "-3"},
    {"0", 0.4, "0"},
    {"0", -0.4, "0"},
    {"0", 0.5, "1"},
    {"0", 1234567.8, "1234568"},
    {"0", 1e20, "100000000000000000000"},
    {"0", -0.0, "0"},
    {"000", 7, "007"},
    {"#", 12.5, "13"},
    {"#", 0, ""},
    {"0-0", 12, "1-2"},
    // Decimals: the value at 15 significant digits is what is rounded.
    {"0.00", 1.0 / 3, "0.33"},
    {"0.00", -0.005, "-0.01"},
    {"0.00", 2.675, "2.68"},
    {"0.00", 1.005, "1.01"},
    {"0.00", 0.125, "0.13"},
    {"0.00", -0.001, "0.00"},
    {"0.00", -0.004, "0.00"},
    {"0.00", 123456789012345678.0, "123456789012346000.00"},
    {"0.00", 1e16, "10000000000000000.00"},
    {"0.000", 1.0005, "1.001"},
    {"0.000", -123.45678, "-123.457"},
    {"0.000", 0, "0.000"},
    {"0.000", 1e-320, "0.000"},
    {"0.0", 0.05, "0.1"},
    {"0.0", 0.25, "0.3"},
    {"0.0", 0.35, "0.4"},
    {"0.0", -0.04, "0.0"},
    {"0.0", -1e-300, "0.0"},
    {"0.0", 1e20, "100000000000000000000.0"},
    {"0.0", 1e15 + 0.3, "1000000000000000.0"},
    {"##0.0", 0.04, "0.0"},
    {"#.##", 0.5, ".5"},
    {"0.###", 1.5, "1.5"},
    {"0.###", 1, "1."},
    {"00.00", 1.5, "01.50"},
    {"00.##", 1.5, "01.5"},
    {"?.??", 1.5, "1.5 "},
    // Thousands and scaling.
    {"#,##0.00", 1234567.891, "1,234,567.89"},
    {"#,##0.00", 0.5, "0.50"},
    {"#,##0.00", -0.001, "0.00"},
    {"#,##0", -1234567, "-1,234,567"},
    {"#,##0.000", 1234.5678, "1,234.568"},
    {"#,###", 0, ""},
    {"0.0,,", 1234567, "1.2"},
    {"#,##0,", 1234567, "1,235"},
    // Scientific and engineering notation.
    {"0.0E+0", 12345, "1.2E+4"},
    {"0.0E+0", 0.000123, "1.2E-4"},
    {"0.0E+0", -5, "-5.0E+0"},
    {"0.0E+0", 0, "0.0E+0"},
    {"0.0E+0", 9.96, "1.0E+1"},
    {"0.0E+0", 9.94, "9.9E+0"},
    {"0.0E+0", 0.95, "9.5E-1"},
    {"0.0E+0", 1.25, "1.3E+0"},
    {"0.0E+0", 1e100, "1.0E+100"},
    {"0.0E+0", -0.00099999, "-1.0E-3"},
    {"0.000E+00", 6.02214e23, "6.022E+23"},
    {"0.000E+00", 1.5e-7, "1.500E-07"},
    {"0.000E+00", 1e-100, "1.000E-100"},
    {"0.00E+00", 12345, "1.23E+04"},
    {"0.00E+00", 9.999e99, "1.00E+100"},
    {"0.00E+00", 1.005e10, "1.01E+10"},
    {"0.00E+0", 1.5e-10, "1.50E-10"},
    {"0.0E+00", 1e-5, "1.0E-05"},
    {"0.0E-0", 12345, "1.2E4"},
    {"0.0E-0", 0.00012, "1.2E-4"},
    {"0.0e+0", 5, "5.0e+0"},
    {"##0.0E+0", 12345, "12.3E+3"},
    {"##0.0E+0", 0.00012345, "123.5E-6"},
    {"##0.0E+0", 0, "0.0E+0"},
    {"##0.00E+00", 1234567, "1.23E+06"},
    {"#0.0E+0", 12345, "1.2E+4"},
    {"00.0E+0", 12345, "01.2E+4"},
    {"00.00E+00", 12345, "01.23E+04"},
    // Percent.
    {"0%", 0.125, "13%"},
    {"0%", 0.5, "50%"},
    {"0%", 0.005, "1%"},
    {"0%", -0.001, "0%"},
    {"0.00%", 0.12345, "12.35%"},
    {"0.0%", 1.0 / 3, "33.3%"},
    {"0.0%", -0.0001, "0.0%"},
    // Literals, sections and colours.
    {"0.0 \"Hz\"", 50, "50.0 Hz"},
    {"0.0 \"dB\"", -3, "-3.0 dB"},
    {"0.00\\ \"V\"", 1.5, "1.50 V"},
    {"\\$0.00", 3.456, "$3.46"},
    {"$#,##0.00", -1234.5, "-$1,234.50"},
    {"[$\xE2\x82\xAC-407] #,##0.00", 1234.5, "\xE2\x82\xAC 1,234.50"},
    {"0.0_)", 2, "2.0 "},
    {"\"Text\"", 5, "Text"},
    {"General \"Hz\"", 0.5, "0.5 Hz"},
    {"General", -0.5, "-0.5"},
    {"General;-General", -0.5, "-0.5"},
    {"0.00;-0.00;\"zero\"", 0, "zero"},
    {"0.00;-0.00;\"zero\"", -1.234, "-1.23"},
    {"0.00;-0.00", -0.001, "-0.00"},
    {"0.00;(0.00)", -0.001, "(0.00)"},
    {"0.0;(0.0)", -3.21, "(3.2)"},
    {"0;0", -5, "5"},
    {"0.0;[Red]-0.0", -3.21, "-3.2"},
    {"0;[Red]-0", -7, "-7"},
    {"[Blue]0.0", 3, "3.0"},
    {"0.00;;", -5, ""},
    {"0;-0;;@", 0, ""},
    {"@", 12.5, "12.5"},
    // Dates and times.
    {"yyyy-mm-dd", 45000, "2023-03-15"},
    {"[h]:mm", 1.5, "36:00"},
    // Not supported here, shown in the general form (LibreOffice: 1 1/4 and 5.00).
    {"# ?\?/??", 1.25, "1.25"},
    {"[>100]0;0.00", 5, "5"},
    // An empty code is General.
    {"", 0.25, "0.25"},
};

TEST(NumberFormat, CodesAsLibreOfficeShowsThem) {
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(std::string(c.code) + " with " + std::to_string(c.value));
        EXPECT_EQ(NumberFormat(c.code).FormatNumber(c.value), c.shown);
    }
}

TEST(NumberFormat, TextSections) {
    const struct {
        const char* code;
        const char* text;
        const char* shown;
    } cases[] = {
        {"0.0;-0.0;0.0;\"T:\"@", "abc", "T:abc"},
        {"\"x\"@\"y\"", "abc", "xabcy"},
        {"@", "abc", "abc"},
        {"0.00", "text", "text"},
        {"General", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(NumberFormat(c.code).FormatText(c.text), c.shown);
    }
}

TEST(NumberFormat, KindsOfCode) {
    EXPECT_TRUE(NumberFormat().IsGeneral());
    EXPECT_TRUE(NumberFormat("general").IsGeneral());
    EXPECT_FALSE(NumberFormat("yyyy-mm-dd").IsGeneral());
    EXPECT_TRUE(NumberFormat("yyyy-mm-dd;General").ShowsDateTime(1));
    EXPECT_FALSE(NumberFormat("yyyy-mm-dd;General").ShowsDateTime(-1));
    EXPECT_TRUE(NumberFormat("# ?/?").IsGeneral());
    EXPECT_FALSE(NumberFormat("0.00").IsGeneral());
    EXPECT_TRUE(NumberFormat("@").IsTextFormat());
    EXPECT_FALSE(NumberFormat("0;-0;;@").IsTextFormat());
}

TEST(DisplayText, ValuesWithTheirAlignment) {
    const NumberFormat fixed("0.000");
    const struct {
        const char* name;
        Value value;
        const NumberFormat* format;
        const char* text;
        CellAlignment alignment;
    } cases[] = {
        {"empty", Value(), &fixed, "", CellAlignment::Left},
        {"number in its format", Value::Number(0.5), &fixed, "0.500", CellAlignment::Right},
        {"text", Value::Text("Sample"), &fixed, "Sample", CellAlignment::Left},
        {"true", Value::Boolean(true), &fixed, "TRUE", CellAlignment::Center},
        {"false", Value::Boolean(false), &fixed, "FALSE", CellAlignment::Center},
        {"division by zero", Value::Error(ErrorCode::Div0), &fixed, "#DIV/0!",
         CellAlignment::Center},
        {"not available", Value::Error(ErrorCode::NA), &fixed, "#N/A", CellAlignment::Center},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CellText shown = DisplayText(c.value, *c.format);
        EXPECT_EQ(shown.text, c.text);
        EXPECT_EQ(shown.alignment, c.alignment);
    }
    const NumberFormat text("@");
    EXPECT_EQ(DisplayText(Value::Number(12.5), text).alignment, CellAlignment::Left);
}

}  // namespace
}  // namespace stimresp::frontpanel::view
