#pragma once
// Running the outside programs that check our files: LibreOffice headless with a private
// profile that recalculates every formula of an .xlsx on load, openpyxl through the
// system's python3, and poppler's pdftoppm. Each is found or the test fails loudly.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "XlsxTestSupport.h"
#include "support/TestFolders.h"

namespace stimresp::spreadsheet::xlsx::testing {

struct CommandResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

inline std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> buffer;
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), got);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The full path of a program on PATH (or in the given folders first), empty if none.
inline std::string FindProgram(const std::string& name,
                               const std::vector<std::string>& folders = {}) {
    for (const std::string& folder : folders) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    const CommandResult which = RunCommand("command -v " + Quoted(name));
    std::string path = which.output.substr(0, which.output.find('\n'));
    return which.exitCode == 0 ? path : std::string();
}

// A LibreOffice with its own profile folder, so that no two tests share one and the
// user's settings play no part. The profile sets the OOXML recalculation mode on load
// to "always" (0), so the values LibreOffice writes are its own, not our cached ones.
class LibreOffice {
public:
    explicit LibreOffice(const std::filesystem::path& profile) : m_profile(profile) {
        m_program = FindProgram("soffice", {"/usr/bin", "/usr/lib/libreoffice/program"});
        std::filesystem::create_directories(profile / "user");
        std::ofstream xcu(profile / "user" / "registrymodifications.xcu");
        xcu << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
               "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
               "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop "
               "oor:name=\"OOXMLRecalcMode\" oor:op=\"fuse\"><value>0</value></prop></item>\n"
               "</oor:items>\n";
    }

    bool Found() const { return !m_program.empty(); }

    // Converts the files in one run to format ("xlsx", "pdf") into outFolder.
    CommandResult Convert(const std::vector<std::filesystem::path>& files,
                          const std::string& format, const std::filesystem::path& outFolder) const {
        std::string command = Quoted(m_program) + " -env:UserInstallation=file://" +
                              m_profile.string() +
                              " --headless --norestore --nologo --convert-to " + format +
                              " --outdir " + Quoted(outFolder.string());
        for (const auto& file : files)
            command += " " + Quoted(file.string());
        return RunCommand(command);
    }

private:
    std::filesystem::path m_profile;
    std::string m_program;
};

// The python3 that has openpyxl (the system's; a user's own python may lack it).
inline std::string FindPythonWithOpenpyxl() {
    for (const std::string& candidate : {std::string("/usr/bin/python3"), FindProgram("python3")}) {
        if (candidate.empty())
            continue;
        if (RunCommand(Quoted(candidate) + " -c 'import openpyxl'").exitCode == 0)
            return candidate;
    }
    return {};
}

inline std::filesystem::path SourceFolder() {
    return stimresp::testing::SourceFolder();
}

}  // namespace stimresp::spreadsheet::xlsx::testing
