#pragma once
// Formula text -> tree (FormulaRenderer.h goes the other way). Internal to the engine.

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "spreadsheet/engine/CellAddress.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/engine/formula/FormulaTree.h"

namespace stimresp::spreadsheet::engine::detail {

class WorkbookState;

inline constexpr size_t kMaxFormulaLength = 8192;
inline constexpr int kMaxNesting = 100;  // parentheses and function calls inside each other

// The cells an array formula covers; 0 x 0 for a formula that is no array formula.
struct ArrayExtent {
    int32_t rows = 0;
    int32_t columns = 0;
};

// Parses "=..." (the "=" is required unless requireEquals is false) for the cell at
// anchor, as an array formula when array covers cells. Sheet names and defined names are
// resolved to ids through the workbook.
std::variant<std::shared_ptr<const FormulaTree>, ParseError> ParseFormula(std::string_view text,
                                                                          CellAddress anchor,
                                                                          WorkbookState& workbook,
                                                                          bool requireEquals = true,
                                                                          ArrayExtent array = {});

// A formula that could not be parsed, kept verbatim.
std::shared_ptr<const FormulaTree> UnparsedFormula(std::string_view text);

}  // namespace stimresp::spreadsheet::engine::detail
