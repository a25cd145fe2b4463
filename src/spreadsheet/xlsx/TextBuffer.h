#pragma once
// Appending to a large text piece by piece without a capacity check and a library call
// for every piece: the writer of a cell table makes sure of room once per cell (Ensure)
// and then writes its tags, references and numbers straight into the buffer. The text
// goes either into a string or, a chunk at a time, into a part's sink (PartSink.h), so a
// large part is never held whole. Internal to the file layer.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/ShortestChars.h"
#include "spreadsheet/engine/CellAddress.h"
#include "spreadsheet/xlsx/PartSink.h"
#include "spreadsheet/xlsx/XmlText.h"

namespace stimresp::spreadsheet::xlsx::detail {

// A short piece of markup kept with room to copy it in one fixed-size move (a tag of the
// cell table).
struct Markup {
    static constexpr size_t kRoom = 32;

    Markup() = default;
    explicit Markup(std::string_view text) : size(text.size()) {
        if (size <= kRoom) {
            text.copy(fixed.data(), size);
        } else {
            longer = std::string(text);
        }
    }
    std::string_view View() const {
        return size <= kRoom ? std::string_view(fixed.data(), size) : std::string_view(longer);
    }

    std::array<char, kRoom> fixed{};
    size_t size = 0;
    std::string longer;  // a text longer than kRoom (a long namespace prefix)
};

// Appends to a string it owns for its lifetime; the string has its final length once the
// buffer is gone (or after Finish). Or, given a sink, writes into a chunk of its own and
// hands the chunk to the sink whenever a write needs more room than is left, and at
// Finish.
class TextBuffer {
public:
    // The most a number, a cell reference or a row number takes.
    static constexpr size_t kNumberRoom = 48;
    static_assert(kNumberRoom >= common::kShortestCharsRoom);
    // What a sink gets at a time: small enough to stay in the cache while it is deflated,
    // large enough that ISA-L's streaming deflate copies little of it into its own buffer
    // (about 4 % fewer instructions per save than with 64 KiB).
    static constexpr size_t kSinkChunk = 256 * 1024;

    explicit TextBuffer(std::string& out, size_t expected = 0) : m_out(out) {
        Resize(out.size(), out.size() + std::max<size_t>(expected, 1 << 16));
    }
    explicit TextBuffer(PartSink& sink) : m_out(m_chunk), m_sink(&sink) {
        Resize(0, kSinkChunk + kSlack);
    }
    ~TextBuffer() {
        if (m_sink == nullptr) {
            Finish();
        }
    }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Gives the string its length. With a sink: hands it what is written so far.
    void Finish() {
        if (m_sink != nullptr) {
            Drain();
        } else if (m_at != nullptr) {
            m_out.resize(Length());
            m_at = m_end = nullptr;
        }
    }

    // Room for count more characters; the unchecked writes below need it. Inlined, with
    // the rare path out of line: it runs several times per cell.
    [[gnu::always_inline]] void Ensure(size_t count) {
        if (static_cast<size_t>(m_end - m_at) < count + kSlack) {
            MakeRoom(count + kSlack);
        }
    }

    // A piece of markup in one fixed-size move (the room Ensure keeps beyond what it is
    // asked for takes the rest of the move).
    void Put(const Markup& markup) {
        if (markup.size <= Markup::kRoom) {
            std::memcpy(m_at, markup.fixed.data(), Markup::kRoom);
            m_at += markup.size;
        } else {
            Put(std::string_view(markup.longer));
        }
    }
    void Append(const Markup& markup) {
        Ensure(markup.size);
        Put(markup);
    }

    void Put(char c) { *m_at++ = c; }
    void Put(std::string_view text) {
        std::memcpy(m_at, text.data(), text.size());
        m_at += text.size();
    }
    // Checks for room itself.
    void Append(std::string_view text) {
        Ensure(text.size());
        Put(text);
    }

    void PutNumber(int64_t number) { m_at = std::to_chars(m_at, m_at + kNumberRoom, number).ptr; }
    // The shortest text that reads back to the same double.
    void PutShortest(double number) { m_at = common::ShortestChars(m_at, number); }
    // "B7", relative.
    void PutCellReference(engine::CellAddress cell) {
        PutColumnLetters(cell.column);
        PutNumber(cell.row);
    }
    // "B" of "B7": a writer that has the row's digits already puts them after it.
    void PutColumnLetters(int32_t column) {
        char letters[4];
        int count = 0;
        for (; column > 0 && count < 4; column = (column - 1) / 26) {
            letters[count++] = static_cast<char>('A' + (column - 1) % 26);
        }
        while (count > 0) {
            *m_at++ = letters[--count];
        }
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
    // Room kept beyond what Ensure is asked for, for the fixed-size moves of Put(Markup).
    static constexpr size_t kSlack = Markup::kRoom;

    size_t Length() const { return static_cast<size_t>(m_at - m_out.data()); }
    // The string resized to size, with length characters written.
    void Resize(size_t length, size_t size) {
        m_out.resize(size);
        m_at = m_out.data() + length;
        m_end = m_out.data() + m_out.size();
    }
    [[gnu::noinline]] void MakeRoom(size_t count) {
        if (m_sink != nullptr) {
            Drain();
            if (m_out.size() >= count) {
                return;
            }
        }
        const size_t length = Length();
        Resize(length, std::max(m_out.size() * 2, length + count));
    }
    void Drain() {
        if (Length() > 0) {
            m_sink->Write(std::string_view(m_out.data(), Length()));
            m_at = m_out.data();
        }
    }

    // The characters AppendEscaped may replace.
    static constexpr std::array<bool, 256> kMayEscape = [] {
        std::array<bool, 256> table{};
        for (const char c : {'&', '<', '>', '"', '\r'}) {
            table[static_cast<unsigned char>(c)] = true;
        }
        return table;
    }();

    std::string m_chunk;  // with a sink
    std::string& m_out;
    char* m_at = nullptr;   // where the next character goes
    char* m_end = nullptr;  // of the room in m_out
    PartSink* m_sink = nullptr;
};

}  // namespace stimresp::spreadsheet::xlsx::detail
