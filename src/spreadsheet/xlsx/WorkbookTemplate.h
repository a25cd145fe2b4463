#pragma once
// The package of a workbook that has no file yet: the workbook part, a style sheet with
// the styles WorkbookFile.h names (kStyleHeading, ...) and the relationships between
// them. Sheets are added by the writer like any new sheet. Internal to the file layer.

#include <memory>

#include "spreadsheet/xlsx/XlsxSource.h"

namespace stimresp::spreadsheet::xlsx::detail {

std::shared_ptr<XlsxSource> TemplateSource();

}  // namespace stimresp::spreadsheet::xlsx::detail
