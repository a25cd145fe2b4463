#pragma once
// Appending to a large text piece by piece without a capacity check and a library call
// for every piece: the writer of a cell table makes sure of room once per cell (Ensure)
// and then writes its tags, references and numbers straight into the buffer. Internal to
// the file layer.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "spreadsheet/engine/CellAddress.h"
#include "spreadsheet/xlsx/XmlText.h"

namespace stimresp::spreadsheet::xlsx::detail {

// Appends to a string it owns for its lifetime; the string has its final length once the
// buffer is gone (or after Finish).
class TextBuffer {
public:
    // The most a number, a cell reference or a row number takes.
    static constexpr size_t kNumberRoom = 32;

    explicit TextBuffer(std::string& out, size_t expected = 0) : m_out(out), m_length(out.size()) {
        m_out.resize(m_length + std::max<size_t>(expected, 1 << 16));
    }
    ~TextBuffer() { Finish(); }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Gives the string its length, so that others may append to it; Resume takes it back.
    void Finish() { m_out.resize(m_length); }
    void Resume() {
        m_length = m_out.size();
        m_out.resize(m_length + (1 << 16));
    }

    // Room for count more characters; the unchecked writes below need it.
    void Ensure(size_t count) {
        if (m_out.size() - m_length < count) {
            m_out.resize(std::max(m_out.size() * 2, m_length + count));
        }
    }

    void Put(char c) { m_out[m_length++] = c; }
    void Put(std::string_view text) {
        std::memcpy(m_out.data() + m_length, text.data(), text.size());
        m_length += text.size();
    }
    // Checks for room itself.
    void Append(std::string_view text) {
        Ensure(text.size());
        Put(text);
    }

    void PutNumber(int64_t number) {
        char* at = m_out.data() + m_length;
        m_length =
            static_cast<size_t>(std::to_chars(at, at + kNumberRoom, number).ptr - m_out.data());
    }
    // The shortest text that reads back to the same double.
    void PutShortest(double number) {
        char* at = m_out.data() + m_length;
        m_length =
            static_cast<size_t>(std::to_chars(at, at + kNumberRoom, number).ptr - m_out.data());
    }
    // "B7", relative.
    void PutCellReference(engine::CellAddress cell) {
        char letters[4];
        int count = 0;
        for (int32_t column = cell.column; column > 0 && count < 4; column = (column - 1) / 26) {
            letters[count++] = static_cast<char>('A' + (column - 1) % 26);
        }
        while (count > 0) {
            m_out[m_length++] = letters[--count];
        }
        PutNumber(cell.row);
    }

    // Text escaped for element content (& < > and CR as a character reference, so that a
    // reader's line-end normalisation keeps it), or with attribute also " as &quot;.
    // Checks for room itself.
    void AppendEscaped(std::string_view text, bool attribute = false) {
        Ensure(6 * text.size());
        size_t start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (!kMayEscape[static_cast<unsigned char>(c)]) {
                continue;
            }
            const char* entity = XmlEntityOf(c, attribute);
            if (entity != nullptr) {
                Put(text.substr(start, i - start));
                Put(std::string_view(entity));
                start = i + 1;
            }
        }
        Put(text.substr(start));
    }

private:
    // The characters AppendEscaped may replace.
    static constexpr std::array<bool, 256> kMayEscape = [] {
        std::array<bool, 256> table{};
        for (const char c : {'&', '<', '>', '"', '\r'}) {
            table[static_cast<unsigned char>(c)] = true;
        }
        return table;
    }();

    std::string& m_out;
    size_t m_length;
};

}  // namespace stimresp::spreadsheet::xlsx::detail
