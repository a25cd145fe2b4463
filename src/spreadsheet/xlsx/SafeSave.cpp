#include "spreadsheet/xlsx/SafeSave.h"

#include "common/SafeSave.h"
#include "spreadsheet/xlsx/XlsxError.h"

namespace stimresp::spreadsheet::xlsx {

void SaveFileSafely(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    try {
        common::SaveFileSafely(path, bytes);
    } catch (const common::FileError& error) {
        throw XlsxError(error.File(), error.Reason());
    }
}

}  // namespace stimresp::spreadsheet::xlsx
