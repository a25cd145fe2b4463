#include "frontpanel/KeptWorkbookFiles.h"

#include <sys/stat.h>

#include <utility>

#include "spreadsheet/engine/Sheet.h"

namespace stimresp::frontpanel {
namespace {

using spreadsheet::engine::Workbook;

std::optional<KeptWorkbookFiles::FileIdentity> IdentityOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return KeptWorkbookFiles::FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim,
                                           info.st_ctim};
}

std::vector<uint64_t> ContentVersions(const Workbook& workbook) {
    std::vector<uint64_t> versions;
    for (size_t i = 0; i < workbook.SheetCount(); ++i) {
        versions.push_back(workbook.SheetAt(i).ContentVersion());
    }
    return versions;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool operator==(const KeptWorkbookFiles::FileIdentity& a,
                const KeptWorkbookFiles::FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed);
}

std::unique_ptr<Workbook> KeptWorkbookFiles::Open(const std::string& path) {
    m_lastSave.reset();
    return XlsxWorkbookFiles::Open(path);
}

void KeptWorkbookFiles::Save(Workbook& workbook, const std::string& path) {
    m_lastSave.reset();
    XlsxWorkbookFiles::Save(workbook, path);
    if (const auto file = IdentityOf(path)) {
        m_lastSave = SavedState{&workbook, path, ContentVersions(workbook), *file};
    }
}

void KeptWorkbookFiles::Closed(std::unique_ptr<Workbook> workbook, const std::string& path,
                               bool saved) {
    LetGo(*workbook);
    const std::optional<SavedState> last = std::exchange(m_lastSave, std::nullopt);
    if (m_keeping && saved && last && last->workbook == workbook.get() && last->path == path &&
        last->contentVersions == ContentVersions(*workbook)) {
        m_kept = std::move(workbook);
        m_keptFile = last->file;
    }
}

void KeptWorkbookFiles::KeepNextSaved() {
    m_keeping = true;
    m_kept.reset();
}

std::unique_ptr<Workbook> KeptWorkbookFiles::TakeSaved(const std::filesystem::path& path) {
    m_keeping = false;
    std::unique_ptr<Workbook> kept = std::move(m_kept);
    if (!kept) {
        return nullptr;
    }
    const auto file = IdentityOf(path);
    if (!file || !(*file == m_keptFile)) {
        return nullptr;
    }
    return kept;
}

}  // namespace stimresp::frontpanel
