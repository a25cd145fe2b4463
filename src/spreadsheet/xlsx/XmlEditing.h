#pragma once
// Editing parsed parts in place: a missing child inserted where the schema orders it, an
// attribute set whether or not the part had it, and the orders of the worksheet and
// workbook elements this layer adds. Internal to the file layer.

#include <pugixml.hpp>

#include <span>
#include <string_view>

#include "spreadsheet/xlsx/XmlNames.h"

namespace stimresp::spreadsheet::xlsx::detail {

// The children of a worksheet in schema order (CT_Worksheet).
extern const std::span<const std::string_view> kWorksheetOrder;
// The children of a workbook in schema order (CT_Workbook).
extern const std::span<const std::string_view> kWorkbookOrder;

// The child of parent with that local name in ns, created before the first element child
// that the order puts after it when missing (appended when none does, or when the order
// does not list the name). Children the order does not list count as last.
pugi::xml_node ChildInOrder(pugi::xml_node parent, const Names& ns,
                            std::span<const std::string_view> order, std::string_view local);

// The node's attribute of that name, appended when the node has none.
pugi::xml_attribute AttributeOf(pugi::xml_node node, const char* name);

}  // namespace stimresp::spreadsheet::xlsx::detail
