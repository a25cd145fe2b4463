#pragma once
// What every analysis operation starts its own spreadsheet application with: the
// workbook files it opens and saves (.xlsx on disk unless a test gives others) and the
// dialogs through which the application and the export ask the user.
//
// Not thread-safe; used on the thread that runs the analysis. The dialogs must outlive
// the host.

#include <memory>

#include "common/Dialogs.h"
#include "spreadsheet/host/Application.h"
#include "spreadsheet/host/WorkbookFiles.h"

namespace stimresp::spreadsheet {

class SpreadsheetHost {
public:
    // Workbooks as .xlsx files.
    explicit SpreadsheetHost(common::Dialogs& dialogs);
    SpreadsheetHost(common::Dialogs& dialogs, std::shared_ptr<host::WorkbookFiles> files);

    // A new application instance; it is never visible until made so.
    host::Application StartApplication() const;
    common::Dialogs& Dialogs() const { return *m_dialogs; }

private:
    common::Dialogs* m_dialogs;
    std::shared_ptr<host::WorkbookFiles> m_files;
};

}  // namespace stimresp::spreadsheet
