#pragma once
// What every object on a sheet holds: the instance, the workbook and the sheet itself.
// Internal to the host library; the sheet pointer stays valid while the workbook is open
// (sheets are never removed).

#include <memory>
#include <string_view>

namespace stimresp::spreadsheet::engine {
class Sheet;
}

namespace stimresp::spreadsheet::host::detail {

struct Instance;
struct WorkbookEntry;

struct SheetRef {
    std::shared_ptr<Instance> instance;
    std::shared_ptr<WorkbookEntry> entry;
    engine::Sheet* sheet = nullptr;

    // The sheet, after checking that the instance is alive and the workbook open;
    // `member` names the call for the error.
    engine::Sheet& Use(std::string_view member) const;
    // As Use, for a call that changes the workbook: it then has unsaved changes.
    engine::Sheet& Change(std::string_view member) const;
};

}  // namespace stimresp::spreadsheet::host::detail
