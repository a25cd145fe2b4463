#include "common/NumberText.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace stimresp::common {
namespace {

struct TextCase {
    const char* name;
    float value;
    const char* general;  // the form without blank, with "."
};

// Values and their general text with at most seven significant digits.
const TextCase kGeneralCases[] = {
    {"whole", 9.0f, "9"},
    {"negative whole", -1.0f, "-1"},
    {"half", 2.5f, "2.5"},
    {"one third", 1.0f / 3.0f, "0.3333333"},
    {"crest between samples", 8192.5f, "8192.5"},
    {"actual frequency", 50.0f, "50"},
    {"list output pair value", -2.25f, "-2.25"},
    {"stimulus sample", -0.309017f, "-0.309017"},
    {"rounded to seven digits", 3.14159265f, "3.141593"},
    {"rounding carries into a new digit", 9.9999999f, "10"},
    {"zero", 0.0f, "0"},
    {"negative zero", -0.0f, "0"},
    {"small fixed", 0.0001f, "0.0001"},
    {"small exponent", 0.000015f, "1.5E-05"},
    {"largest fixed", 9999999.0f, "9999999"},
    {"large exponent", 1.0e8f, "1E+08"},
    {"seven digits round up to exponent", 12345678.0f, "1.234568E+07"},
    {"huge exponent", 3.0e38f, "3E+38"},
    {"tiny exponent", 1.0e-30f, "1E-30"},
    {"single rounding shows", 0.1f, "0.1"},
    {"big odd", 16777215.0f, "1.677722E+07"},
};

TEST(NumberText, GeneralFormsOfSingleValues) {
    for (const auto& c : kGeneralCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ListOutputText(c.value), c.general);
        EXPECT_EQ(FormulaNumberText(c.value), c.general);
        EXPECT_EQ(PlainText(c.value, '.'), c.general);
        EXPECT_EQ(GridDataText(c.value, '.'), c.general);
    }
}

TEST(NumberText, DisplayTextHasLeadingBlankForNonNegative) {
    const struct {
        float value;
        const char* expected;
    } cases[] = {
        {50.0f, " 50"},  {0.0f, " 0"},       {-0.0f, " 0"},          {2.5f, " 2.5"},
        {-2.5f, "-2.5"}, {1.0e8f, " 1E+08"}, {-1.5e-5f, "-1.5E-05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(DisplayText(c.value), c.expected);
    }
}

TEST(NumberText, LocaleSeparatorOnlyWherePlain) {
    EXPECT_EQ(PlainText(0.5f, ','), "0,5");
    EXPECT_EQ(GridDataText(-0.309017f, ','), "-0,309017");
    EXPECT_EQ(PlainText(1.5e-5f, ','), "1,5E-05");
    EXPECT_EQ(PlainText(50.0f, ','), "50");
    EXPECT_EQ(DisplayText(0.5f), " 0.5");
    EXPECT_EQ(ListOutputText(0.5f), "0.5");
    EXPECT_EQ(FormulaNumberText(0.5f), "0.5");
}

TEST(NumberText, NonFiniteValuesAreNamed) {
    EXPECT_EQ(ListOutputText(std::numeric_limits<float>::infinity()), "Inf");
    EXPECT_EQ(ListOutputText(-std::numeric_limits<float>::infinity()), "-Inf");
    EXPECT_EQ(ListOutputText(std::numeric_limits<float>::quiet_NaN()), "NaN");
}

TEST(NumberText, ReportTextsOfDoubles) {
    EXPECT_EQ(ShortestText(0.1), "0.1");
    EXPECT_EQ(ShortestText(0.1f), "0.1");  // the float's own shortest, not its double's
    EXPECT_EQ(ShortestText(1e20), "1e+20");
    EXPECT_EQ(SignificantText(1234.5678, 6), "1234.57");
    EXPECT_EQ(SignificantText(1e-7, 6), "1e-07");
    EXPECT_EQ(FixedText(-3.1, 2), "-3.10");
    EXPECT_EQ(FixedText(-0.004, 2), "-0.00");
    // Wider than any fixed buffer of a few dozen characters: the whole number, not a
    // truncated one.
    EXPECT_EQ(FixedText(1e300, 2).size(), 304u);
    EXPECT_EQ(FixedText(-1.7976931348623157e308, 3).substr(0, 6), "-17976");
}

}  // namespace
}  // namespace stimresp::common
