#pragma once
// The text of a cell as a spreadsheet shows it, and where it sits in the cell when the
// cell's style leaves the alignment to the value: numbers right (in their number format),
// texts left, booleans and error values centred (TRUE, #DIV/0!). Qt-free.

#include <cstdint>
#include <string>

#include "spreadsheet/engine/NumberFormat.h"
#include "spreadsheet/engine/Value.h"

namespace stimresp::frontpanel::view {

// The engine's number formats, which TEXT shares.
using spreadsheet::engine::GeneralNumberText;
using spreadsheet::engine::kGeneralWidth;
using spreadsheet::engine::NumberFormat;

enum class CellAlignment : uint8_t { Left, Center, Right };

struct CellText {
    std::string text;
    CellAlignment alignment = CellAlignment::Left;
};

// dates: the workbook's date system, for numbers in a date or time format.
CellText DisplayText(
    const spreadsheet::engine::Value& value, const NumberFormat& format,
    spreadsheet::engine::DateSystem dates = spreadsheet::engine::DateSystem::Days1900);

}  // namespace stimresp::frontpanel::view
