#pragma once
// The automation face of an open workbook of an application instance (see Application.h
// for the lifetime rules); the model underneath is engine::Workbook
// (engine/WorkbookModel.h).

#include <memory>
#include <string>
#include <string_view>

#include "spreadsheet/host/Worksheet.h"

namespace stimresp::spreadsheet::engine {
class Workbook;
}

namespace stimresp::spreadsheet::host {

namespace detail {
struct Instance;
struct WorkbookEntry;
}  // namespace detail

class Workbook {
public:
    // The sheet of that name, without regard to case; an unknown name is a HostError
    // naming it.
    Worksheet Worksheets(std::string_view name) const;
    // The sheet at a 1-based position.
    Worksheet Worksheets(int index) const;
    int WorksheetCount() const;

    // "Book1" or the file name (the last component of the path).
    std::string Name() const;
    // Empty until the workbook has been opened from or saved to a file.
    std::string Path() const;

    // Writes the workbook to its own file; a workbook that has none yet is a HostError
    // (nothing is written under an invented name).
    void Save();
    // Writes the workbook to `path`, which becomes its file.
    void SaveAs(const std::string& path);
    // Closes the workbook; its objects refuse further use. A workbook with unsaved changes
    // is what a spreadsheet program does with it: in a visible application with dialogs
    // the user is asked "Do you want to save the changes you made to NAME?" (Yes saves to
    // its own file first, and a failed save leaves the workbook open; No discards them);
    // otherwise the changes are discarded.
    void Close();

    // False once anything changed the workbook (cells, charts, axes, sheet visibility)
    // since it was opened, added or saved; Save and SaveAs set it. Setting it true makes
    // Close discard the changes without asking.
    bool Saved() const;
    void SetSaved(bool saved);

    // The model underneath, for the file layer and for tests.
    engine::Workbook& Engine() const;

private:
    friend class Application;
    friend class WorkbookCollection;
    friend class Worksheet;
    Workbook(std::shared_ptr<detail::Instance> instance,
             std::shared_ptr<detail::WorkbookEntry> entry)
        : m_instance(std::move(instance)), m_entry(std::move(entry)) {}
    std::shared_ptr<detail::Instance> m_instance;
    std::shared_ptr<detail::WorkbookEntry> m_entry;
};

}  // namespace stimresp::spreadsheet::host
