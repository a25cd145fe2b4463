// Fuzz target for the reader of a workbook's presentation (cell styles, chart axes, series
// and legends): the first byte picks the styles part or one of the chart parts of the
// default layout workbook, the rest replaces that part's XML, and the package is stored
// without compression so that the fuzzer's dictionary of XML names reaches the reader.
// Reading the presentation never fails; a workbook the reader refuses is no finding.

#include <cstddef>
#include <cstdint>
#include <string>

#include "PresentationFuzzParts.h"
#include "spreadsheet/xlsx/WorkbookPresentation.h"
#include "spreadsheet/xlsx/XlsxError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace stimresp::spreadsheet::xlsx;
    static const testing::PresentationFuzzBase base = testing::MakePresentationFuzzBase();
    if (size == 0 || base.presentationParts.empty()) {
        return 0;
    }
    testing::NamedTexts parts = base.parts;
    const size_t part = base.presentationParts[data[0] % base.presentationParts.size()];
    parts[part].second.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    ReadLimits limits;
    limits.maxFileBytes = 1 << 20;
    limits.maxPartBytes = 4 << 20;
    limits.maxTotalBytes = 16 << 20;
    try {
        const auto workbook =
            ReadWorkbookFromBytes(testing::MakeZip(parts, 0), "fuzz.xlsx", limits);
        const WorkbookPresentation presentation = WorkbookPresentation::Read(*workbook);
        for (uint32_t style = 0; style < 64; ++style) {
            static_cast<void>(presentation.Style(style).numberFormat.size());
        }
        for (size_t sheet = 0; sheet < 4; ++sheet) {
            for (size_t chart = 0; chart < 4; ++chart) {
                if (const ChartPresentation* shown = presentation.Chart(sheet, chart)) {
                    static_cast<void>(shown->series.size() + shown->valueAxis.title.size());
                }
            }
        }
    } catch (const XlsxError&) {
    }
    return 0;
}
