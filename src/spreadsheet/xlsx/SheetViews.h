#pragma once
// The part of a worksheet's view that the model keeps: the sheet view of the workbook's
// first window, whether its tab is selected, and the selection of its active pane: read,
// and written back into the view. Internal to the file layer.

#include <pugixml.hpp>

#include <string>
#include <string_view>

#include "spreadsheet/engine/CellAddress.h"
#include "spreadsheet/xlsx/XmlNames.h"

namespace stimresp::spreadsheet::xlsx::detail {

// The view for workbook window 0, else the first view; none when the sheet has none.
inline pugi::xml_node FindSheetView(pugi::xml_node worksheet, const Names& ns) {
    const std::string viewName = ns("sheetView");
    const pugi::xml_node views = worksheet.child(ns("sheetViews").c_str());
    for (pugi::xml_node view : views.children(viewName.c_str())) {
        if (view.attribute("workbookViewId").as_uint(0) == 0) {
            return view;
        }
    }
    return views.child(viewName.c_str());
}

// The pane the cursor is in: the view's active pane, the top left one without panes.
inline std::string ActivePane(pugi::xml_node view, const Names& ns) {
    const pugi::xml_attribute active = view.child(ns("pane").c_str()).attribute("activePane");
    return active ? active.value() : "topLeft";
}

inline pugi::xml_node FindActiveSelection(pugi::xml_node view, const Names& ns) {
    const std::string pane = ActivePane(view, ns);
    const std::string selectionName = ns("selection");
    for (pugi::xml_node selection : view.children(selectionName.c_str())) {
        const pugi::xml_attribute own = selection.attribute("pane");
        if ((own ? std::string_view(own.value()) : std::string_view("topLeft")) == pane) {
            return selection;
        }
    }
    return {};
}

// The first range the selection lists (the model keeps one), else its active cell; A1,
// the default of the format, when neither is usable.
inline engine::RangeAddress ReadSelection(pugi::xml_node view, const Names& ns) {
    const pugi::xml_node selection = FindActiveSelection(view, ns);
    if (!selection) {
        return engine::CellRange({1, 1});
    }
    const std::string_view sqref = selection.attribute("sqref").as_string("A1");
    const std::string_view first = sqref.substr(0, sqref.find(' '));
    if (auto range = engine::ParseRangeAddress(first)) {
        return *range;
    }
    if (auto cell = engine::ParseRangeAddress(selection.attribute("activeCell").value())) {
        return *cell;
    }
    return engine::CellRange({1, 1});
}

// The view FindSheetView finds, made (for workbook window 0) when the sheet has none.
pugi::xml_node SheetViewToWrite(pugi::xml_node worksheet, const Names& ns);

// Marks the view's tab selected (the attribute first, as spreadsheet programs write it) or
// not.
void WriteTabSelected(pugi::xml_node view, bool selected);

// Sets the active pane's selection to range: its active cell the first cell, one range.
// A view without that selection gets one after the panes' other selections.
void WriteActiveSelection(pugi::xml_node view, const Names& ns, const engine::RangeAddress& range);

}  // namespace stimresp::spreadsheet::xlsx::detail
