#include "spreadsheet/xlsx/SheetViews.h"

#include "spreadsheet/xlsx/XmlEditing.h"

namespace stimresp::spreadsheet::xlsx::detail {

pugi::xml_node SheetViewToWrite(pugi::xml_node worksheet, const Names& ns) {
    if (pugi::xml_node view = FindSheetView(worksheet, ns)) {
        return view;
    }
    pugi::xml_node views = ChildInOrder(worksheet, ns, kWorksheetOrder, "sheetViews");
    pugi::xml_node view = views.append_child(ns("sheetView").c_str());
    view.append_attribute("workbookViewId").set_value(0);
    return view;
}

void WriteTabSelected(pugi::xml_node view, bool selected) {
    if (!selected) {
        view.remove_attribute("tabSelected");
        return;
    }
    (view.attribute("tabSelected")
         ? view.attribute("tabSelected")
         : view.insert_attribute_before("tabSelected", view.first_attribute()))
        .set_value("1");
}

void WriteActiveSelection(pugi::xml_node view, const Names& ns, const engine::RangeAddress& range) {
    pugi::xml_node selection = FindActiveSelection(view, ns);
    if (!selection) {
        // After the pane and the other panes' selections, in schema order.
        pugi::xml_node before;
        for (pugi::xml_node child : view.children()) {
            const std::string_view local = ns.Local(child);
            if (local == "pivotSelection" || local == "extLst") {
                before = child;
                break;
            }
        }
        const std::string name = ns("selection");
        selection = before ? view.insert_child_before(name.c_str(), before)
                           : view.append_child(name.c_str());
        if (const std::string pane = ActivePane(view, ns); pane != "topLeft") {
            selection.append_attribute("pane").set_value(pane.c_str());
        }
    }
    AttributeOf(selection, "activeCell").set_value(engine::FormatCellAddress(range.first).c_str());
    selection.remove_attribute("activeCellId");
    AttributeOf(selection, "sqref").set_value(engine::FormatRangeAddress(range).c_str());
}

}  // namespace stimresp::spreadsheet::xlsx::detail
