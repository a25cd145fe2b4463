#pragma once
// The package the presentation reader's fuzz target varies: the default layout workbook
// (a styles part and four chart parts), its parts as texts, and the parts the reader of
// the presentation reads. A fuzz input is one of those parts' new text, after one byte
// that picks which part.

#include <string>
#include <utility>
#include <vector>

#include "PackageBuilder.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"
#include "spreadsheet/xlsx/Package.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::spreadsheet::xlsx::testing {

struct PresentationFuzzBase {
    NamedTexts parts;                       // every part of the layout workbook
    std::vector<size_t> presentationParts;  // indices into parts: styles and charts
};

inline PresentationFuzzBase MakePresentationFuzzBase() {
    WriteOptions options;
    auto workbook = MakeLayoutWorkbook(options);
    const Package package =
        Package::FromBytes(WriteWorkbookToBytes(*workbook, options), "layout.xlsx");
    PresentationFuzzBase base;
    for (const std::string& name : package.PartNames()) {
        if (name == "xl/styles.xml" || name.starts_with("xl/charts/chart")) {
            base.presentationParts.push_back(base.parts.size());
        }
        base.parts.emplace_back(name, package.ReadPart(name));
    }
    return base;
}

}  // namespace stimresp::spreadsheet::xlsx::testing
