#include "frontpanel/ValueText.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/NumberText.h"

namespace stimresp::frontpanel {
namespace {

std::string ListOutput(float value) {
    char text[kMaxValueTextChars];
    return std::string(text, WriteListOutputText(text, value));
}

std::string GridData(float value, char separator) {
    char text[kMaxValueTextChars];
    return std::string(text, WriteGridDataText(text, value, separator));
}

// Both writers must give the bytes of the shared texts; the first value that differs is
// reported with its bit pattern.
void ExpectSameTexts(const std::vector<float>& values) {
    for (const float value : values) {
        const std::string expected = common::ListOutputText(value);
        const std::string actual = ListOutput(value);
        ASSERT_EQ(actual, expected) << "bits 0x" << std::hex << std::bit_cast<uint32_t>(value);
        ASSERT_EQ(GridData(value, ','), common::GridDataText(value, ','))
            << "bits 0x" << std::hex << std::bit_cast<uint32_t>(value);
        ASSERT_LE(actual.size(), kMaxValueTextChars);
    }
}

TEST(ValueText, EdgeValuesMatchTheSharedTexts) {
    constexpr float kMax = std::numeric_limits<float>::max();
    const std::vector<float> values = {0.0F,
                                       -0.0F,
                                       1.0F,
                                       -1.0F,
                                       0.5F,
                                       1.5F,
                                       -2.25F,
                                       0.1F,
                                       1e-4F,
                                       9.99999e-5F,
                                       1e-5F,
                                       1.5e-5F,
                                       9999999.0F,
                                       1e7F,
                                       1.234567e7F,
                                       9999999.5F,
                                       1234567.5F,
                                       1234568.5F,
                                       9.9999996F,
                                       0.00099999995F,
                                       kMax,
                                       -kMax,
                                       std::numeric_limits<float>::min(),
                                       std::numeric_limits<float>::denorm_min(),
                                       -std::numeric_limits<float>::denorm_min(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN(),
                                       -std::numeric_limits<float>::quiet_NaN(),
                                       333333.0F,
                                       32766.0F,
                                       -0.309017F,
                                       1e38F};
    ExpectSameTexts(values);
    EXPECT_EQ(ListOutput(-0.0F), "0");
    EXPECT_EQ(ListOutput(1.5e-5F), "1.5E-05");
    EXPECT_EQ(ListOutput(1e7F), "1E+07");
    EXPECT_EQ(ListOutput(1234567.5F), "1234568");  // an exact tie rounds to the even digit
    EXPECT_EQ(ListOutput(1234568.5F), "1234568");
    EXPECT_EQ(GridData(-2.25F, ','), "-2,25");
}

// Every value the board's 16-bit input can deliver in each of its ranges, and the stimulus
// of a few sample counts.
TEST(ValueText, EverySampleOfTheBoardMatchesTheSharedText) {
    std::vector<float> values;
    for (const double range : {10.0, 5.0, 2.5, 1.25}) {
        const double step = 2.0 * range / 65536.0;
        for (int code = -32768; code <= 32767; ++code) {
            values.push_back(static_cast<float>(code * step));
        }
    }
    for (const int n : {1000, 1001, 32766}) {
        for (int i = 0; i < n; ++i) {
            values.push_back(static_cast<float>(std::sin(6.28318530717958 / n * i)));
        }
    }
    ExpectSameTexts(values);
}

// A sweep over the whole float range: every 4099th bit pattern (about a million values), all
// exponents and both signs.
TEST(ValueText, ASweepOverAllBitPatternsMatchesTheSharedText) {
    std::vector<float> values;
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFULL; bits += 4099) {
        values.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    }
    ExpectSameTexts(values);
}

}  // namespace
}  // namespace stimresp::frontpanel
