#include "spreadsheet/engine/FormulaCopies.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "spreadsheet/engine/ReferenceText.h"

namespace stimresp::spreadsheet::engine {

namespace {

// The parser's words (formula/FormulaParser.cpp): names, references and numbers are runs
// of these, and everything else stands for itself. The two must agree, which the tests
// check against the parser.
constexpr std::array<bool, 256> kWordChars = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<size_t>(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                        (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '$';
    }
    return table;
}();

bool IsWordChar(char c) {
    return kWordChars[static_cast<unsigned char>(c)];
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

size_t WordEnd(std::string_view text, size_t from) {
    while (from < text.size() && IsWordChar(text[from])) {
        ++from;
    }
    return from;
}

// The end of the text or quoted sheet name that starts at from (its quote doubled
// inside), or npos when it does not close.
size_t QuotedEnd(std::string_view text, size_t from) {
    const char quote = text[from];
    for (size_t i = from + 1; i < text.size(); ++i) {
        if (text[i] != quote) {
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == quote) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return std::string_view::npos;
}

// Whether the parser reads word, between the characters before and after, as a
// reference whose row is relative to the formula's cell: a cell ("B7", "$B7"), or a row
// of a whole-row reference ("7:9"). Names of functions ("LOG10(") and sheets ("A1!")
// are not references.
bool ReadsRelativeRow(std::string_view word, char before, char after) {
    // Every reference word ends in the digits of a row, and "$" before them makes the
    // row absolute (a cell's or a whole row's).
    if (after == '(' || after == '!' || !IsDigit(word.back())) {
        return false;
    }
    size_t digits = word.size() - 1;
    while (digits > 0 && IsDigit(word[digits - 1])) {
        --digits;
    }
    if (digits > 0 && word[digits - 1] == '$') {
        return false;
    }
    if (const auto cell = ParseCellReference(word)) {
        return !cell->rowAbsolute;
    }
    if (before == ':' || after == ':') {
        const auto row = ParseRowReference(word);
        return row && !row->absolute;
    }
    return false;
}

// Whether below is the cell reference above one row further down, its row relative:
// the same column part ("$B", "B") and a row one greater. Only below is read as a cell
// reference; above then is one as well, since it has the same column part and a row
// written the same way.
bool MovedOneRowDown(std::string_view above, std::string_view below, char after) {
    if (after == '(' || after == '!') {
        return false;
    }
    size_t digits = above.size();
    while (digits > 0 && IsDigit(above[digits - 1])) {
        --digits;
    }
    if (digits == 0 || digits == above.size() || above[digits - 1] == '$' || above[digits] == '0' ||
        below.size() < above.size() || std::memcmp(above.data(), below.data(), digits) != 0) {
        return false;
    }
    int64_t row = 0;
    for (size_t k = digits; k < above.size(); ++k) {
        row = row * 10 + (above[k] - '0');
        if (row > kMaxRows) {
            return false;
        }
    }
    const auto to = ParseCellReference(below);
    return to && !to->rowAbsolute && to->cell.row == row + 1;
}

// Whether two words of the same length are equal; inline, since most words are short.
bool SameWord(const char* a, const char* b, size_t length) {
    for (size_t k = 0; k < length; ++k) {
        if (a[k] != b[k]) {
            return false;
        }
    }
    return true;
}

// IsFormulaCopiedOneRowDown; with spans, also where in below the references that moved
// stand, as (start, length).
bool Compare(std::string_view above, std::string_view below,
             std::vector<std::pair<size_t, size_t>>* spans) {
    size_t i = 0;  // in above
    size_t j = 0;  // in below
    while (i < above.size() && j < below.size()) {
        const char a = above[i];
        if (a == '"' || a == '\'') {
            const size_t end = QuotedEnd(above, i);
            if (end == std::string_view::npos || below.size() - j < end - i ||
                std::memcmp(above.data() + i, below.data() + j, end - i) != 0) {
                return false;
            }
            j += end - i;
            i = end;
            continue;
        }
        if (!IsWordChar(a)) {
            if (below[j] != a) {
                return false;
            }
            ++i;
            ++j;
            continue;
        }
        const size_t aboveEnd = WordEnd(above, i);
        const size_t belowEnd = WordEnd(below, j);
        const char after = aboveEnd < above.size() ? above[aboveEnd] : '\0';
        if (after != (belowEnd < below.size() ? below[belowEnd] : '\0')) {
            return false;
        }
        const std::string_view aboveWord = above.substr(i, aboveEnd - i);
        const std::string_view belowWord = below.substr(j, belowEnd - j);
        if (aboveWord.size() == belowWord.size() &&
            SameWord(aboveWord.data(), belowWord.data(), aboveWord.size())) {
            if (ReadsRelativeRow(aboveWord, i > 0 ? above[i - 1] : '\0', after)) {
                return false;
            }
        } else if (!MovedOneRowDown(aboveWord, belowWord, after)) {
            return false;
        } else if (spans != nullptr) {
            spans->emplace_back(j, belowWord.size());
        }
        i = aboveEnd;
        j = belowEnd;
    }
    return i == above.size() && j == below.size();
}

}  // namespace

bool IsFormulaCopiedOneRowDown(std::string_view above, std::string_view below) {
    return Compare(above, below, nullptr);
}

bool FormulaCopyChecker::IsCopiedOneRowDown(std::string_view above, std::string_view below) {
    m_nextSpans.clear();
    bool copied = m_known && above == m_text && SameAsBefore(below);
    if (!copied) {
        m_nextSpans.clear();
        copied = Compare(above, below, &m_nextSpans);
    }
    m_known = copied;
    if (copied) {
        m_text.assign(below);
        m_spans.swap(m_nextSpans);
    }
    return copied;
}

bool FormulaCopyChecker::SameAsBefore(std::string_view below) {
    const std::string_view text = m_text;
    size_t t = 0;  // in text
    size_t u = 0;  // in below
    for (const auto& [start, length] : m_spans) {
        // The piece before the reference, as it was.
        const size_t piece = start - t;
        if (below.size() - u < piece ||
            std::memcmp(text.data() + t, below.data() + u, piece) != 0) {
            return false;
        }
        u += piece;
        // The reference: the same column part, the row one greater.
        const std::string_view reference = text.substr(start, length);
        size_t digits = reference.size();
        while (digits > 0 && IsDigit(reference[digits - 1])) {
            --digits;
        }
        int64_t row = 0;
        for (size_t k = digits; k < reference.size(); ++k) {
            row = row * 10 + (reference[k] - '0');
        }
        if (row + 1 > kMaxRows || below.size() - u < digits ||
            std::memcmp(reference.data(), below.data() + u, digits) != 0) {
            return false;
        }
        char next[12];
        const char* end = std::to_chars(next, next + sizeof next, row + 1).ptr;
        const auto count = static_cast<size_t>(end - next);
        if (below.size() - u - digits < count ||
            std::memcmp(next, below.data() + u + digits, count) != 0 ||
            (u + digits + count < below.size() && IsWordChar(below[u + digits + count]))) {
            return false;
        }
        m_nextSpans.emplace_back(u, digits + count);
        u += digits + count;
        t = start + length;
    }
    return below.size() - u == text.size() - t &&
           std::memcmp(text.data() + t, below.data() + u, text.size() - t) == 0;
}

}  // namespace stimresp::spreadsheet::engine
