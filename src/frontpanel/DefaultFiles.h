#pragma once
// Where the front panel's default files go (the text files, the raw-data workbook and the
// layout workbook). In a build tree, or wherever the program's folder is writable and is
// not an installed prefix, they sit beside the program as they always have. An installed
// program (PREFIX/bin/stimresp with its template PREFIX/share/stimresp/layout.xlsx), or
// one whose folder the user cannot write, keeps them in the user's data folder instead,
// the one Qt's QStandardPaths::AppDataLocation names for this program on Linux:
// $XDG_DATA_HOME/stimresp, or ~/.local/share/stimresp when XDG_DATA_HOME is unset or not
// an absolute path (the XDG base-directory rule). The rule is written here so that the
// panel's core needs no Qt and the window and the command line agree.
//
// Any thread; reads the environment (XDG_DATA_HOME, HOME) and the file system.

#include <filesystem>
#include <string_view>

namespace stimresp::frontpanel {

// The folder under the data home and the template's folder under PREFIX/share.
inline constexpr std::string_view kDataFolderName = "stimresp";

// $XDG_DATA_HOME/stimresp when xdgDataHome is an absolute path, else
// HOME/.local/share/stimresp; empty when neither gives an absolute folder. Either argument
// may be null (unset).
std::filesystem::path UserDataFolder(const char* xdgDataHome, const char* home);

// PREFIX/share/stimresp/layout.xlsx for a program folder PREFIX/bin.
std::filesystem::path LayoutTemplate(const std::filesystem::path& programFolder);

// True for PREFIX/bin whose layout template exists: the program runs from an installed
// prefix.
bool IsInstalledProgramFolder(const std::filesystem::path& programFolder);

// The folder of the default files for a program in programFolder, with the user's data
// folder as UserDataFolder gives it from the environment. When that is the data folder, it
// is created if missing and the layout template, where there is one, is copied into it if
// no file of that name is there yet: a layout the user has is never replaced, and a copy
// that fails half-way leaves no partial layout behind. Failures to create or copy are left
// for the saves and the update to report, naming the path; when no data folder can be
// named, programFolder is kept.
std::filesystem::path DefaultFileFolder(const std::filesystem::path& programFolder);

// The same with the data folder given (for tests and callers that know it).
std::filesystem::path DefaultFileFolder(const std::filesystem::path& programFolder,
                                        const std::filesystem::path& userDataFolder);

}  // namespace stimresp::frontpanel
