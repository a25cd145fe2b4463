#pragma once
// The one error type of the workbook file layer: a common::FileError, so a caller that
// handles every file failure alike catches it there, and one that cares whether the
// workbook layer failed catches it here. Every failure to read or save a workbook names
// the file and says why, in one line a user can act on:
//   "/home/lab/layout.xls: not an OOXML workbook: it is an OLE compound file (...)".

#include <filesystem>
#include <string>

#include "common/FileError.h"

namespace stimresp::spreadsheet::xlsx {

class XlsxError : public common::FileError {
public:
    using common::FileError::FileError;
};

// The display form of a path in messages: as given, no quoting.
std::string DisplayPath(const std::filesystem::path& path);

}  // namespace stimresp::spreadsheet::xlsx
