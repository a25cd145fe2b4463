#include "frontpanel/DefaultFiles.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "frontpanel/FrontPanel.h"

namespace stimresp::frontpanel {
namespace {

bool IsAbsoluteFolderName(const char* name) {
    return name != nullptr && std::filesystem::path(name).is_absolute();
}

// HOME, or the user's entry in the password database when HOME is unset or empty.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

bool IsWritableFolder(const std::filesystem::path& folder) {
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

// Copies source to target unless target exists (as anything, a dangling link included).
// The copy goes to a temporary file beside target that is then linked to target's name,
// which fails when the name is taken: a layout that appeared meanwhile is kept too.
void CopyIfMissing(const std::filesystem::path& source, const std::filesystem::path& target) {
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, error)) ||
        !std::filesystem::is_regular_file(source, error)) {
        return;
    }
    std::string pattern = (target.parent_path() / ".stimresp-layout-XXXXXX").string();
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        return;
    }
    close(descriptor);
    const std::filesystem::path temporary = pattern;
    if (std::filesystem::copy_file(source, temporary,
                                   std::filesystem::copy_options::overwrite_existing, error)) {
        // Failing with EEXIST, someone else's layout is there now and is kept; any other
        // failure leaves the layout missing, which the update reports with its path.
        [[maybe_unused]] const int linked = link(temporary.c_str(), target.c_str());
    }
    std::filesystem::remove(temporary, error);
}

}  // namespace

std::filesystem::path UserDataFolder(const char* xdgDataHome, const char* home) {
    if (IsAbsoluteFolderName(xdgDataHome)) {
        return std::filesystem::path(xdgDataHome) / kDataFolderName;
    }
    if (IsAbsoluteFolderName(home)) {
        return std::filesystem::path(home) / ".local" / "share" / kDataFolderName;
    }
    return {};
}

std::filesystem::path LayoutTemplate(const std::filesystem::path& programFolder) {
    return programFolder.parent_path() / "share" / kDataFolderName / kDefaultLayoutWorkbook;
}

bool IsInstalledProgramFolder(const std::filesystem::path& programFolder) {
    std::error_code error;
    return programFolder.filename() == "bin" &&
           std::filesystem::is_regular_file(LayoutTemplate(programFolder), error);
}

std::filesystem::path DefaultFileFolder(const std::filesystem::path& programFolder) {
    const std::string home = HomeFolder();
    return DefaultFileFolder(programFolder, UserDataFolder(std::getenv("XDG_DATA_HOME"),
                                                           home.empty() ? nullptr : home.c_str()));
}

std::filesystem::path DefaultFileFolder(const std::filesystem::path& programFolder,
                                        const std::filesystem::path& userDataFolder) {
    if (userDataFolder.empty() ||
        (IsWritableFolder(programFolder) && !IsInstalledProgramFolder(programFolder))) {
        return programFolder;
    }
    std::error_code error;
    std::filesystem::create_directories(userDataFolder, error);
    CopyIfMissing(LayoutTemplate(programFolder), userDataFolder / kDefaultLayoutWorkbook);
    return userDataFolder;
}

}  // namespace stimresp::frontpanel
