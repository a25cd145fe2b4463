#pragma once
// Formula tree -> text, as the formula reads in the cell at anchor. Internal to the
// engine.

#include <string>

#include "spreadsheet/engine/CellAddress.h"
#include "spreadsheet/engine/formula/FormulaTree.h"

namespace stimresp::spreadsheet::engine::detail {

class WorkbookState;

// "=..." as seen from anchor: numbers in their shortest exact form, texts and sheet names
// quoted where they need it, parentheses and argument lists as written, function names
// upper case. References that fall off the sheet read #REF!; a formula that could not be
// parsed comes back as it was written. For a file, the functions added since 2010 carry
// the prefix the file formats give them ("_xlfn.MAXIFS"), which the spreadsheet programs
// need to know them.
enum class FormulaSyntax : uint8_t { Shown, File };
std::string RenderFormula(const FormulaTree& tree, CellAddress anchor,
                          const WorkbookState& workbook,
                          FormulaSyntax syntax = FormulaSyntax::Shown);

}  // namespace stimresp::spreadsheet::engine::detail
