#include "spreadsheet/host/XlsxWorkbookFiles.h"

#include <algorithm>

#include "spreadsheet/xlsx/WorkbookFile.h"
#include "spreadsheet/xlsx/XlsxError.h"

namespace stimresp::spreadsheet::host {

namespace {

std::shared_ptr<common::WorkbookLock> Lock(const std::string& path) {
    try {
        return std::make_shared<common::WorkbookLock>(path);
    } catch (const xlsx::XlsxError&) {
        throw;
    } catch (const common::FileError& error) {
        throw xlsx::XlsxError(error.File(), error.Reason());
    }
}

}  // namespace

void XlsxWorkbookFiles::ForgetDestroyed() {
    std::erase_if(m_held, [](const Held& held) { return held.locked.expired(); });
}

std::unique_ptr<engine::Workbook> XlsxWorkbookFiles::Open(const std::string& path) {
    ForgetDestroyed();
    std::shared_ptr<common::WorkbookLock> lock = Lock(path);
    std::unique_ptr<engine::Workbook> workbook = xlsx::ReadWorkbook(path);
    std::shared_ptr<engine::WorkbookSource> original = workbook->Source();
    if (original) {
        // The same source, held through a pointer that owns the lock too: the lock goes
        // with the last owner, the workbook's destruction included.
        engine::WorkbookSource* const raw = original.get();
        std::shared_ptr<engine::WorkbookSource> locked(
            raw, [original, lock](engine::WorkbookSource*) mutable {
                lock.reset();
                original.reset();
            });
        m_held.push_back({workbook.get(), locked, original, path});
        workbook->SetSource(std::move(locked));
    }
    return workbook;
}

void XlsxWorkbookFiles::Save(engine::Workbook& workbook, const std::string& path) {
    ForgetDestroyed();
    const bool held = std::any_of(m_held.begin(), m_held.end(), [&](const Held& h) {
        return h.workbook == &workbook && h.path == path;
    });
    const std::shared_ptr<common::WorkbookLock> lock = held ? nullptr : Lock(path);
    xlsx::WriteWorkbook(workbook, path);
}

void XlsxWorkbookFiles::Closed(std::unique_ptr<engine::Workbook> workbook, const std::string&,
                               bool) {
    if (workbook) {
        LetGo(*workbook);
    }
}

void XlsxWorkbookFiles::LetGo(engine::Workbook& workbook) {
    for (const Held& held : m_held) {
        const std::shared_ptr<engine::WorkbookSource> locked = held.locked.lock();
        if (held.workbook == &workbook && locked && workbook.Source() == locked) {
            // The workbook keeps its source, without the lock.
            workbook.SetSource(held.original.lock());
        }
    }
    ForgetDestroyed();
}

}  // namespace stimresp::spreadsheet::host
