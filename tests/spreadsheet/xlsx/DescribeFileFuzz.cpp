// Fuzz target for the file-kind sniffing that decides what a workbook save may replace
// and what an open refuses: any bytes are described without an exception, with a text,
// as a kind that a regular file can have, and the same way every time.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "spreadsheet/xlsx/FileKinds.h"
#include "support/FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using stimresp::spreadsheet::xlsx::DescribeFile;
    using stimresp::spreadsheet::xlsx::FileKind;
    static stimresp::testing::FuzzInputFile file;
    const auto& path = file.Hold(data, size);
    const auto description = DescribeFile(path);
    if (description.text.empty() || description.kind == FileKind::NotRegular ||
        description.kind == FileKind::Unreadable ||
        (size == 0) != (description.kind == FileKind::Empty)) {
        std::abort();
    }
    const auto again = DescribeFile(path);
    if (again.kind != description.kind || again.text != description.text) {
        std::abort();
    }
    return 0;
}
