#include "spreadsheet/engine/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace stimresp::spreadsheet::engine {
namespace {

TEST(ValueTest, KindsAndAccessors) {
    EXPECT_TRUE(Value().IsEmpty());
    EXPECT_EQ(Value::Number(2.5).AsNumber(), 2.5);
    EXPECT_EQ(Value::Text("a").AsText(), "a");
    EXPECT_TRUE(Value::Boolean(true).AsBoolean());
    EXPECT_EQ(Value::Error(ErrorCode::NA).AsError(), ErrorCode::NA);
    EXPECT_NE(Value::Number(1), Value::Text("1"));
}

// Texts: the empty one, short and long ones, and bytes a C string could not hold.
TEST(ValueTest, TextsKeepEveryByte) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"one character", "a"},
        {"complex text", "-0.000123456789012345+1234.56789012345i"},
        {"NUL bytes", std::string("a\0b\0", 4)},
        {"only a NUL", std::string(1, '\0')},
        {"a megabyte", std::string(1 << 20, 'x') + "y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Value v = Value::Text(c.text);
        ASSERT_TRUE(v.IsText());
        EXPECT_EQ(v.AsText(), c.text);
        EXPECT_EQ(v.AsText().size(), c.text.size());
        const Value copy = v;
        EXPECT_EQ(copy.AsText(), c.text);
        EXPECT_EQ(copy, v);
        EXPECT_EQ(copy, Value::Text(c.text)) << "texts made apart compare by content";
    }
    EXPECT_NE(Value::Text(std::string("a\0b", 3)), Value::Text(std::string("a\0c", 3)));
    EXPECT_NE(Value::Text("ab"), Value::Text("abc"));
    EXPECT_NE(Value::Text(""), Value()) << "the empty text is not an empty cell";
    EXPECT_NE(Value::Text("1"), Value::Number(1));
}

// A copy holds the text after the original is gone; a moved-from value is empty; the
// value assigned over lets go of its own text.
TEST(ValueTest, CopiesAndMovesOfTexts) {
    const std::string text = "3.14159265358979-2.71828182845905i";
    Value copy;
    {
        const Value original = Value::Text(text);
        copy = original;
    }
    EXPECT_EQ(copy.AsText(), text);

    Value moved = std::move(copy);
    EXPECT_EQ(moved.AsText(), text);
    EXPECT_TRUE(copy.IsEmpty());  // NOLINT(bugprone-use-after-move): the state after a move

    Value target = Value::Text("old text");
    target = moved;
    EXPECT_EQ(target.AsText(), text);
    target = Value::Number(2);
    EXPECT_EQ(target, Value::Number(2));
    EXPECT_EQ(moved.AsText(), text) << "the other holder keeps the text";

    Value other = Value::Text("other");
    other = std::move(moved);
    EXPECT_EQ(other.AsText(), text);
    EXPECT_TRUE(moved.IsEmpty());  // NOLINT(bugprone-use-after-move)
}

TEST(ValueTest, SelfAssignmentKeepsTheValue) {
    for (const Value& start : {Value::Text("self"), Value::Text(""), Value::Number(4), Value()}) {
        SCOPED_TRACE(DescribeValue(start));
        Value v = start;
        Value& alias = v;
        v = alias;
        EXPECT_EQ(v, start);
        v = std::move(alias);
        EXPECT_EQ(v, start);
    }
}

// Values copied out of one sheet may be read and dropped on other threads: the text is
// freed once, by whichever holder lets go last (the sanitizer build would report a
// double free, a leak or a use after free).
TEST(ValueTest, CopiesOfATextReleasedOnOtherThreads) {
    const std::string text(200, 'z');
    for (int round = 0; round < 50; ++round) {
        std::vector<std::thread> threads;
        {
            const Value original = Value::Text(text);
            for (int t = 0; t < 4; ++t) {
                threads.emplace_back([copy = original, &text]() mutable {
                    std::vector<Value> more(100, copy);
                    for (const Value& v : more) {
                        EXPECT_EQ(v.AsText(), text);
                    }
                    more.clear();
                    Value last = std::move(copy);
                    EXPECT_EQ(last.AsText(), text);
                });
            }
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
}

TEST(ValueTest, NonFiniteNumbersBecomeNumError) {
    EXPECT_EQ(Value::Number(std::numeric_limits<double>::infinity()), Value::Error(ErrorCode::Num));
    EXPECT_EQ(Value::Number(std::nan("")), Value::Error(ErrorCode::Num));
}

TEST(ValueTest, ErrorTextsRoundTrip) {
    const char* texts[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const auto code = ParseErrorText(text);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(ErrorText(*code), text);
    }
    EXPECT_FALSE(ParseErrorText("#ERR").has_value());
}

TEST(NumberTextTest, FifteenSignificantDigits) {
    struct Case {
        double number;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {1.0 / 3, "0.333333333333333"},
        {0.1 + 0.2, "0.3"},
        {1e-4, "0.0001"},
        {1e-5, "1E-05"},
        {1.5e-10, "1.5E-10"},
        {1e15, "1E+15"},
        {123456789012345, "123456789012345"},
        {314.1592653589, "314.1592653589"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(NumberText(c.number), c.expected);
    }
}

TEST(ParseNumberTextTest, ReadsNumbersAndRefusesTheRest) {
    EXPECT_EQ(ParseNumberText("5"), 5.0);
    EXPECT_EQ(ParseNumberText("  -2.5e3 "), -2500.0);
    EXPECT_EQ(ParseNumberText("+.5"), 0.5);
    EXPECT_EQ(ParseNumberText("1e-400"), 0.0);
    for (const char* text : {"", " ", "abc", "1,5", "5%", "1e", "--1", "1e400", "inf", "nan"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseNumberText(text).has_value());
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
