#include "spreadsheet/SpreadsheetHost.h"

#include "spreadsheet/host/XlsxWorkbookFiles.h"

namespace stimresp::spreadsheet {

SpreadsheetHost::SpreadsheetHost(common::Dialogs& dialogs)
    : SpreadsheetHost(dialogs, std::make_shared<host::XlsxWorkbookFiles>()) {}

SpreadsheetHost::SpreadsheetHost(common::Dialogs& dialogs,
                                 std::shared_ptr<host::WorkbookFiles> files)
    : m_dialogs(&dialogs), m_files(std::move(files)) {}

host::Application SpreadsheetHost::StartApplication() const {
    return host::Application(m_files, m_dialogs);
}

}  // namespace stimresp::spreadsheet
