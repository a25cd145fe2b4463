#include "spreadsheet/xlsx/XlsxError.h"

namespace stimresp::spreadsheet::xlsx {

std::string DisplayPath(const std::filesystem::path& path) {
    return path.string();
}

}  // namespace stimresp::spreadsheet::xlsx
