#pragma once
// The state of one spreadsheet application instance, shared by every host object made
// from it. Internal to the host library.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Dialogs.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/host/ApplicationObserver.h"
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
    // Changed (or recalculated, or another sheet activated) since the observer last saw it.
    bool screenOutOfDate = false;
};

struct Instance {
    std::shared_ptr<WorkbookFiles> files;
    common::Dialogs* dialogs = nullptr;       // asks whether to save on Close; may be null
    ApplicationObserver* observer = nullptr;  // told what a visible instance shows; may be null
    bool quit = false;
    bool visible = false;
    int calculation = kCalculationAutomatic;
    bool toolPakInstalled = false;
    bool toolPakVbaInstalled = false;
    int workbooksAdded = 0;
    // Open workbooks in the order they were opened; the last one is the active one.
    std::vector<std::shared_ptr<WorkbookEntry>> workbooks;

    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    // An instance let go without Quit closes its window.
    ~Instance();

    // Throws HostError once the instance has quit; `member` names the call refused.
    void CheckAlive(std::string_view member) const;
    void CheckAlive(std::string_view member, const WorkbookEntry& entry) const;
    void Activate(const std::shared_ptr<WorkbookEntry>& entry);
    WorkbookEntry* ActiveWorkbook() const;

    // The observer, while the instance is visible; null otherwise.
    ApplicationObserver* Watching() const { return visible && !quit ? observer : nullptr; }
    // Tells a watching observer that the workbook changed, if it did since it was last shown.
    void ShowIfOutOfDate(WorkbookEntry& entry);
};

}  // namespace stimresp::spreadsheet::host::detail
