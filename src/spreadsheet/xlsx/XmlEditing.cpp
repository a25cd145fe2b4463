#include "spreadsheet/xlsx/XmlEditing.h"

#include <algorithm>
#include <string>

namespace stimresp::spreadsheet::xlsx::detail {

namespace {

constexpr std::string_view kWorksheetChildren[] = {"sheetPr",
                                                   "dimension",
                                                   "sheetViews",
                                                   "sheetFormatPr",
                                                   "cols",
                                                   "sheetData",
                                                   "sheetCalcPr",
                                                   "sheetProtection",
                                                   "protectedRanges",
                                                   "scenarios",
                                                   "autoFilter",
                                                   "sortState",
                                                   "dataConsolidate",
                                                   "customSheetViews",
                                                   "mergeCells",
                                                   "phoneticPr",
                                                   "conditionalFormatting",
                                                   "dataValidations",
                                                   "hyperlinks",
                                                   "printOptions",
                                                   "pageMargins",
                                                   "pageSetup",
                                                   "headerFooter",
                                                   "rowBreaks",
                                                   "colBreaks",
                                                   "customProperties",
                                                   "cellWatches",
                                                   "ignoredErrors",
                                                   "smartTags",
                                                   "drawing",
                                                   "legacyDrawing",
                                                   "legacyDrawingHF",
                                                   "drawingHF",
                                                   "picture",
                                                   "oleObjects",
                                                   "controls",
                                                   "webPublishItems",
                                                   "tableParts",
                                                   "extLst"};

constexpr std::string_view kWorkbookChildren[] = {"fileVersion",    "fileSharing",
                                                  "workbookPr",     "workbookProtection",
                                                  "bookViews",      "sheets",
                                                  "functionGroups", "externalReferences",
                                                  "definedNames",   "calcPr",
                                                  "oleSize",        "customWorkbookViews",
                                                  "pivotCaches",    "smartTagPr",
                                                  "smartTagTypes",  "webPublishing",
                                                  "fileRecoveryPr", "webPublishObjects",
                                                  "extLst"};

size_t RankIn(std::span<const std::string_view> order, std::string_view local) {
    return static_cast<size_t>(std::find(order.begin(), order.end(), local) - order.begin());
}

}  // namespace

const std::span<const std::string_view> kWorksheetOrder = kWorksheetChildren;
const std::span<const std::string_view> kWorkbookOrder = kWorkbookChildren;

pugi::xml_node ChildInOrder(pugi::xml_node parent, const Names& ns,
                            std::span<const std::string_view> order, std::string_view local) {
    const std::string name = ns(local);
    if (pugi::xml_node existing = parent.child(name.c_str())) {
        return existing;
    }
    const size_t rank = RankIn(order, local);
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && RankIn(order, ns.Local(child)) > rank) {
            return parent.insert_child_before(name.c_str(), child);
        }
    }
    return parent.append_child(name.c_str());
}

pugi::xml_attribute AttributeOf(pugi::xml_node node, const char* name) {
    if (pugi::xml_attribute existing = node.attribute(name)) {
        return existing;
    }
    return node.append_attribute(name);
}

}  // namespace stimresp::spreadsheet::xlsx::detail
