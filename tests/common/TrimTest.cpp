#include "common/Trim.h"

#include <gtest/gtest.h>

#include <string_view>

namespace stimresp::common {
namespace {

TEST(Trim, TakesOffSpacesAndTabsOnlyAtBothEnds) {
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"only blanks", " \t \t", ""},
        {"blanks at both ends", " \t1.5e3\t ", "1.5e3"},
        {"inner blanks kept", "  a b\tc ", "a b\tc"},
        // A CR or LF is a line's end, the reader's to take off; a NUL is a byte of the value.
        {"line ends kept", " 7\r\n", "7\r\n"},
        {"NUL kept", std::string_view("\t\0x ", 4), std::string_view("\0x", 2)},
        {"no blanks", "clock=virtual", "clock=virtual"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Trim(c.text), c.trimmed);
    }
}

}  // namespace
}  // namespace stimresp::common
