#pragma once
// The characters of a UTF-8 text as the text functions count them: positions and lengths
// in UTF-16 code units, as the spreadsheet programs count them (LEN of a character beyond
// the Basic Multilingual Plane is 2). A byte that does not begin a well-formed UTF-8
// sequence is a character of its own, of one unit, and is kept as it is. Case mapping is
// ICU's simple mapping of each code point. Internal to the engine.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace stimresp::spreadsheet::engine::detail {

struct TextCharacter {
    char32_t code = 0;  // the code point; for a malformed byte, the byte
    size_t offset = 0;  // of its first byte
    size_t size = 0;    // its bytes
    size_t units = 1;   // UTF-16 code units: 2 beyond U+FFFF
    bool malformed = false;
};

std::vector<TextCharacter> SplitCharacters(std::string_view text);
// The text's length in UTF-16 code units.
size_t UnitLength(std::string_view text);
// The byte offset after the characters of the first `units` units; a character whose
// units reach beyond them is left out.
size_t ByteOffsetOfUnits(std::string_view text, double units);
// The units of the characters in the first `bytes` bytes.
size_t UnitsOfBytes(std::string_view text, size_t bytes);

void AppendCodePoint(std::string& out, char32_t code);

enum class CaseMapping { Upper, Lower, Title };
char32_t MapCase(char32_t code, CaseMapping mapping);
bool IsLetter(char32_t code);
// The text with each well-formed character mapped, malformed bytes as they are.
std::string MapTextCase(std::string_view text, CaseMapping mapping);

}  // namespace stimresp::spreadsheet::engine::detail
