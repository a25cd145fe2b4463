#pragma once
// A small workbook fixture for the engine tests: one sheet with a few inputs, and a way
// to evaluate a formula text in a cell of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>

#include "spreadsheet/engine/WorkbookModel.h"

namespace stimresp::spreadsheet::engine {

// Readable values in failure messages.
inline void PrintTo(const Value& value, std::ostream* os) {
    *os << DescribeValue(value);
}

inline CellAddress At(std::string_view a1) {
    const auto range = ParseRangeAddress(a1);
    EXPECT_TRUE(range.has_value()) << a1;
    return range ? range->first : CellAddress{};
}

inline RangeAddress Area(std::string_view a1) {
    const auto range = ParseRangeAddress(a1);
    EXPECT_TRUE(range.has_value()) << a1;
    return range.value_or(RangeAddress{});
}

inline Value Num(double x) {
    return Value::Number(x);
}
inline Value Txt(std::string s) {
    return Value::Text(std::move(s));
}
inline Value Bool(bool b) {
    return Value::Boolean(b);
}
inline Value Err(ErrorCode e) {
    return Value::Error(e);
}

// Values compared with a relative tolerance for numbers, exactly otherwise.
inline ::testing::AssertionResult SameValue(const Value& expected, const Value& actual,
                                            double tolerance = 1e-12) {
    if (expected.IsNumber() && actual.IsNumber()) {
        const double e = expected.AsNumber();
        const double a = actual.AsNumber();
        const double scale = e == 0.0 ? 1.0 : std::abs(e);
        if (std::abs(e - a) <= tolerance * scale) {
            return ::testing::AssertionSuccess();
        }
    } else if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "expected " << DescribeValue(expected) << ", got " << DescribeValue(actual);
}

class SheetFixture : public ::testing::Test {
protected:
    Workbook book;
    Sheet& sheet = book.AddSheet("Sheet1");

    // Puts the formula into Z100 (or the given cell) and returns its value.
    Value Eval(std::string_view formula, std::string_view cell = "Z100") {
        const auto error = sheet.SetFormula(At(cell), formula);
        EXPECT_FALSE(error.has_value()) << formula << ": " << (error ? error->message : "");
        return sheet.GetValue(At(cell));
    }
};

}  // namespace stimresp::spreadsheet::engine
