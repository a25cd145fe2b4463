#pragma once
// The state of one spreadsheet application instance, shared by every host object made
// from it. Internal to the host library.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Dialogs.h"
#include "spreadsheet/engine/Workbook.h"
#include "spreadsheet/host/HostConstants.h"
#include "spreadsheet/host/WorkbookFiles.h"

namespace stimresp::spreadsheet::host::detail {

struct WorkbookEntry {
    std::unique_ptr<engine::Workbook> workbook;
    std::string name;  // "Book1" for a new workbook, otherwise the file name
    std::string path;  // empty until the workbook has a file
    bool closed = false;
    // No change since it was opened, added or last saved.
    bool saved = true;
};

struct Instance {
    std::shared_ptr<WorkbookFiles> files;
    common::Dialogs* dialogs = nullptr;  // asks whether to save on Close; may be null
    bool quit = false;
    bool visible = false;
    int calculation = kCalculationAutomatic;
    bool toolPakInstalled = false;
    bool toolPakVbaInstalled = false;
    int workbooksAdded = 0;
    // Open workbooks in the order they were opened; the last one is the active one.
    std::vector<std::shared_ptr<WorkbookEntry>> workbooks;

    // Throws HostError once the instance has quit; `member` names the call refused.
    void CheckAlive(std::string_view member) const;
    void CheckAlive(std::string_view member, const WorkbookEntry& entry) const;
    void Activate(const std::shared_ptr<WorkbookEntry>& entry);
    WorkbookEntry* ActiveWorkbook() const;
};

}  // namespace stimresp::spreadsheet::host::detail
