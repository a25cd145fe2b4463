#pragma once
// Arithmetic shared by the operators and the math functions. Internal to the engine.

#include <vector>

#include "spreadsheet/engine/CellAddress.h"
#include "spreadsheet/engine/Value.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

// x^y with the spreadsheet's errors: 0^0 #NUM!, 0 to a negative power #DIV/0!, a result
// that is not a finite number #NUM!.
Value PowerOf(double x, double y);

// x rounded to 15 significant digits, the precision the spreadsheet programs show and
// compare numbers with (0.1+0.2 becomes 0.3).
double RoundToFifteenDigits(double x);

// The cells of a reference that its sheet stores (the others are empty), column by
// column, or row by row when byRows: what a function reads of a whole column or row,
// without visiting the million addresses nothing is at. Read each through
// CallContext::Cell.
std::vector<CellAddress> StoredCellsOf(const AreaReference& reference, bool byRows);

}  // namespace stimresp::spreadsheet::engine::detail
