#pragma once
// The text of a cell as a spreadsheet shows it, and where it sits in the cell when the
// cell's style leaves the alignment to the value: numbers right (in their number format),
// texts left, booleans and error values centred (TRUE, #DIV/0!). Qt-free.

#include <cstdint>
#include <string>

#include "frontpanel/view/NumberFormat.h"
#include "spreadsheet/engine/Value.h"

namespace stimresp::frontpanel::view {

enum class CellAlignment : uint8_t { Left, Center, Right };

struct CellText {
    std::string text;
    CellAlignment alignment = CellAlignment::Left;
};

CellText DisplayText(const spreadsheet::engine::Value& value, const NumberFormat& format);

}  // namespace stimresp::frontpanel::view
