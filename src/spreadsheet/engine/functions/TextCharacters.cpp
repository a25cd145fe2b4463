#include "spreadsheet/engine/functions/TextCharacters.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace stimresp::spreadsheet::engine::detail {

namespace {

// The character at byte i; i moves past it.
TextCharacter NextCharacter(std::string_view text, size_t& i) {
    TextCharacter ch;
    ch.offset = i;
    // A window of the longest sequence, so that ICU's 32-bit offsets hold for any text.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + i);
    const auto length = static_cast<int32_t>(std::min<size_t>(text.size() - i, U8_MAX_LENGTH));
    int32_t index = 0;
    UChar32 code = 0;
    U8_NEXT(bytes, index, length, code);
    if (code < 0) {
        ch.code = bytes[0];
        ch.size = 1;
        ch.malformed = true;
        i += 1;
        return ch;
    }
    ch.code = static_cast<char32_t>(code);
    ch.size = static_cast<size_t>(index);
    ch.units = code > 0xFFFF ? 2 : 1;
    i += ch.size;
    return ch;
}

}  // namespace

std::vector<TextCharacter> SplitCharacters(std::string_view text) {
    std::vector<TextCharacter> characters;
    characters.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        characters.push_back(NextCharacter(text, i));
    }
    return characters;
}

size_t UnitLength(std::string_view text) {
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        units += NextCharacter(text, i).units;
    }
    return units;
}

size_t ByteOffsetOfUnits(std::string_view text, double units) {
    double counted = 0.0;
    size_t i = 0;
    while (i < text.size()) {
        size_t next = i;
        const TextCharacter ch = NextCharacter(text, next);
        if (counted + static_cast<double>(ch.units) > units) {
            break;
        }
        counted += static_cast<double>(ch.units);
        i = next;
    }
    return i;
}

size_t UnitsOfBytes(std::string_view text, size_t bytes) {
    return UnitLength(text.substr(0, bytes));
}

void AppendCodePoint(std::string& out, char32_t code) {
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(code));
    out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
}

char32_t MapCase(char32_t code, CaseMapping mapping) {
    const auto c = static_cast<UChar32>(code);
    switch (mapping) {
        case CaseMapping::Upper:
            return static_cast<char32_t>(u_toupper(c));
        case CaseMapping::Lower:
            return static_cast<char32_t>(u_tolower(c));
        case CaseMapping::Title:
            return static_cast<char32_t>(u_totitle(c));
    }
    return code;
}

bool IsLetter(char32_t code) {
    return u_isalpha(static_cast<UChar32>(code)) != 0;
}

std::string MapTextCase(std::string_view text, CaseMapping mapping) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const TextCharacter ch = NextCharacter(text, i);
        if (ch.malformed) {
            out += text[ch.offset];
        } else {
            AppendCodePoint(out, MapCase(ch.code, mapping));
        }
    }
    return out;
}

}  // namespace stimresp::spreadsheet::engine::detail
