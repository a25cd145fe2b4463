#pragma once
// The front panel's workbook files: .xlsx on disk, as for every analysis, and the one
// workbook an update has just saved and closed, kept for OLE1. After "Update Excel" the
// window shows the layout workbook again; when the file is still the one the update wrote,
// the workbook the update worked on is that file's content, so it is shown as it is
// instead of reading the file back (the read is most of the cost of showing it).
//
// A workbook is kept only when it was closed with no change since its save through these
// files (the host's saved flag, and no cell written since), and handed over only while the
// file is the one that save wrote: the same file (device and inode, through links), size,
// modification and change times. Anything else (another program saved it, the update
// failed or did not save, another file is linked) reads the file as before.
//
// The last save is remembered until the next Open or Close through these files, so a
// record never outlives the workbook it names by more than that.
//
// Used on the thread that runs the analysis and the window.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/host/XlsxWorkbookFiles.h"

namespace stimresp::frontpanel {

class KeptWorkbookFiles : public spreadsheet::host::XlsxWorkbookFiles {
public:
    std::unique_ptr<spreadsheet::engine::Workbook> Open(const std::string& path) override;
    void Save(spreadsheet::engine::Workbook& workbook, const std::string& path) override;
    void Closed(std::unique_ptr<spreadsheet::engine::Workbook> workbook, const std::string& path,
                bool saved) override;

    // From now on until TakeSaved, the workbook closed after its save is kept (the update
    // of the window's layout workbook; other exports through these files keep nothing).
    void KeepNextSaved();
    // The kept workbook when `path` names the file it was saved to, unchanged since;
    // otherwise nothing. Either way nothing is kept afterwards, until KeepNextSaved.
    std::unique_ptr<spreadsheet::engine::Workbook> TakeSaved(const std::filesystem::path& path);

    // What identifies a file's content without reading it.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        friend bool operator==(const FileIdentity& a, const FileIdentity& b);
    };

private:
    struct SavedState {
        const spreadsheet::engine::Workbook* workbook = nullptr;
        std::string path;
        std::vector<uint64_t> contentVersions;  // of each sheet, in order
        FileIdentity file;
    };

    bool m_keeping = false;
    std::optional<SavedState> m_lastSave;
    std::unique_ptr<spreadsheet::engine::Workbook> m_kept;
    FileIdentity m_keptFile;
};

}  // namespace stimresp::frontpanel
