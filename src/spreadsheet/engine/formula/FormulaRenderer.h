#pragma once
// Formula tree -> text, as the formula reads in the cell at anchor. Internal to the
// engine.

#include <cstdint>
#include <string>

#include "spreadsheet/engine/CellAddress.h"
#include "spreadsheet/engine/formula/FormulaTree.h"

namespace stimresp::spreadsheet::engine::detail {

class WorkbookState;

// Display: as a user reads and types it. File: as a workbook file stores it, the newer
// functions with their "_xlfn." prefix (kFilePrefixed).
enum class FormulaTextForm : uint8_t { Display, File };

// "=..." as seen from anchor: numbers in their shortest exact form, texts and sheet names
// quoted where they need it, parentheses and argument lists as written, function names
// upper case. References that fall off the sheet read #REF!; a formula that could not be
// parsed comes back as it was written.
std::string RenderFormula(const FormulaTree& tree, CellAddress anchor,
                          const WorkbookState& workbook,
                          FormulaTextForm form = FormulaTextForm::Display);

}  // namespace stimresp::spreadsheet::engine::detail
