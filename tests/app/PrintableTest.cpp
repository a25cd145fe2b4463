#include "app/Printable.h"

#include <gtest/gtest.h>

namespace stimresp::app {
namespace {

TEST(Printable, EscapesWhatATerminalWouldActOnAndKeepsText) {
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain ASCII", "ai data.txt", "ai data.txt"},
        {"line ends and tab", "a\r\nb\tc", "a\\r\\nb\\tc"},
        {"escape sequence", "\x1b[31mred", "\\x1b[31mred"},
        {"delete and NUL", std::string("a\x7f\0b", 4), "a\\x7f\\x00b"},
        {"UTF-8 letters", "Mes\xc3\xa9s \xe2\x82\xac \xf0\x9f\x93\x88",
         "Mes\xc3\xa9s \xe2\x82\xac \xf0\x9f\x93\x88"},
        {"a C1 control in UTF-8", "a\xc2\x85z", "a\\xc2\\x85z"},
        {"a lone continuation byte", "a\x80z", "a\\x80z"},
        {"a cut sequence at the end", "a\xe2\x82", "a\\xe2\\x82"},
        {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"a backslash stays", "C:\\data", "C:\\data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Printable(c.text), c.shown);
    }
}

TEST(Printable, ListsFileNamesEachEscaped) {
    EXPECT_EQ(PrintableList({}), "none");
    EXPECT_EQ(PrintableList({"ai.txt"}), "ai.txt");
    EXPECT_EQ(PrintableList({"ai.txt", "bad\nname", "b.xlsx"}), "ai.txt, bad\\nname, b.xlsx");
}

}  // namespace
}  // namespace stimresp::app
