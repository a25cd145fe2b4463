#pragma once
// Telling, from their texts, that a formula is a copy of the formula one row above it:
// what another program writes when it fills a formula down without shared formulas
// (every row's formula on its own, "=$C2*$K2", "=$C3*$K3", ...). A file reader gives
// such a cell the parsed formula of the cell above (Sheet::CopyFormula) instead of
// parsing its text again, so a column of them holds one tree.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stimresp::spreadsheet::engine {

// True when below, parsed for the cell one row under the one above was written for,
// reads the same formula as above: both texts agree character for character but in the
// rows of relative cell references ("B7", "$B7", "Data!B7"), each exactly one further
// down in below. References that do not move ("$B$7", whole columns), function and
// sheet names, texts and numbers must stand as they are; a relative reference that did
// not move, or a whole-row reference ("7:9"), makes it false. False whenever unsure: the
// caller then parses below as usual.
bool IsFormulaCopiedOneRowDown(std::string_view above, std::string_view below);

// The same test down one column of formulas, row after row: after a copy it knows where
// the references of the lower text stand, so when that text is the next one above, the
// one below it is checked by comparing the pieces between them and the references' rows.
// One per column; not thread-safe.
class FormulaCopyChecker {
public:
    bool IsCopiedOneRowDown(std::string_view above, std::string_view below);

private:
    bool SameAsBefore(std::string_view below);

    bool m_known = false;  // m_text is the last text below, m_spans its moved references
    std::string m_text;
    std::vector<std::pair<size_t, size_t>> m_spans;
    std::vector<std::pair<size_t, size_t>> m_nextSpans;
};

}  // namespace stimresp::spreadsheet::engine
