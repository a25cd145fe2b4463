#include "spreadsheet/host/detail/Instance.h"

#include <algorithm>
#include <string>

#include "spreadsheet/host/HostError.h"
#include "spreadsheet/host/detail/SheetRef.h"

namespace stimresp::spreadsheet::host::detail {

void Instance::CheckAlive(std::string_view member) const {
    if (quit) {
        throw HostError(
            std::string(member) +
            ": the spreadsheet application has quit; its objects can no longer be used");
    }
}

void Instance::CheckAlive(std::string_view member, const WorkbookEntry& entry) const {
    CheckAlive(member);
    if (entry.closed) {
        throw HostError(std::string(member) + ": the workbook \"" + entry.name +
                        "\" has been closed; its objects can no longer be used");
    }
}

void Instance::Activate(const std::shared_ptr<WorkbookEntry>& entry) {
    auto it = std::find(workbooks.begin(), workbooks.end(), entry);
    if (it != workbooks.end() && it + 1 != workbooks.end()) {
        std::rotate(it, it + 1, workbooks.end());
    }
}

WorkbookEntry* Instance::ActiveWorkbook() const {
    return workbooks.empty() ? nullptr : workbooks.back().get();
}

engine::Sheet& SheetRef::Use(std::string_view member) const {
    instance->CheckAlive(member, *entry);
    return *sheet;
}

engine::Sheet& SheetRef::Change(std::string_view member) const {
    engine::Sheet& used = Use(member);
    entry->saved = false;
    return used;
}

}  // namespace stimresp::spreadsheet::host::detail
