#pragma once
// The application's workbook files as .xlsx: Workbooks.Open, Save and SaveAs through the
// file layer (spreadsheet/xlsx). Errors are XlsxError naming the file and the cause;
// a failed save leaves the old file as it was.
//
// A workbook is locked (common/WorkbookLock.h) from its Open to its Close, so the whole
// read-modify-write of an update or a sweep is one change no other process of ours and
// no LibreOffice interleaves with; a save to another name locks that file for the save.
// A workbook that is destroyed without a Close (a failed update, Application.Quit) lets
// go of its lock as it goes.

#include <memory>
#include <string>
#include <vector>

#include "common/WorkbookLock.h"
#include "spreadsheet/host/WorkbookFiles.h"

namespace stimresp::spreadsheet::host {

class XlsxWorkbookFiles : public WorkbookFiles {
public:
    std::unique_ptr<engine::Workbook> Open(const std::string& path) override;
    void Save(engine::Workbook& workbook, const std::string& path) override;
    void Closed(std::unique_ptr<engine::Workbook> workbook, const std::string& path,
                bool saved) override;

protected:
    // Lets go of the locks of a workbook that is closed: what Closed does, for a class
    // that keeps the workbook.
    void LetGo(engine::Workbook& workbook);

private:
    // A workbook opened here. Its source is held through `locked`, which owns the lock
    // as well, so the lock goes when the workbook does, closed or not.
    struct Held {
        const engine::Workbook* workbook;
        std::weak_ptr<engine::WorkbookSource> locked;
        std::weak_ptr<engine::WorkbookSource> original;
        std::string path;
    };
    void ForgetDestroyed();

    std::vector<Held> m_held;
};

}  // namespace stimresp::spreadsheet::host
