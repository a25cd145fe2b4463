#pragma once
// Where Workbooks.Open and the saves get and put workbook files. The application holds
// one implementation: the .xlsx reader and writer in the program, in-memory stores in
// tests. Called on the thread that uses the application; the calls may throw (any
// std::exception), and the host reports them as HostError naming the path.

#include <memory>
#include <string>

#include "spreadsheet/engine/WorkbookModel.h"

namespace stimresp::spreadsheet::host {

class WorkbookFiles {
public:
    virtual ~WorkbookFiles() = default;

    // The workbook in the file at `path`, with what the file layer needs to write it back
    // kept in its Source().
    virtual std::unique_ptr<engine::Workbook> Open(const std::string& path) = 0;

    // Writes the workbook to `path`, replacing a file that is there. Not const: a writer
    // brings out-of-date values current first (CalculateOutOfDate).
    virtual void Save(engine::Workbook& workbook, const std::string& path) = 0;

    // Workbook.Close lets go of a workbook: its file's path (empty for one never saved) and
    // whether it has changed since it was opened or last saved. An implementation may keep
    // it (a front panel shows the workbook it just saved without reading the file again);
    // by default it is freed.
    virtual void Closed(std::unique_ptr<engine::Workbook> workbook, const std::string& path,
                        bool saved) {
        (void)workbook;
        (void)path;
        (void)saved;
    }
};

}  // namespace stimresp::spreadsheet::host
