#pragma once
// LibreOffice headless as the benchmarks' yardstick: a profile of its own whose OOXML
// recalculation mode on load is "always", so that each conversion recalculates the
// workbook, and the shell command that converts one workbook to xlsx in outFolder.
// The benchmarks' folders are their own (BenchFolder), so the paths need no quoting
// beyond single quotes.

#include <filesystem>
#include <fstream>
#include <string>

namespace stimresp::bench {

inline void WriteRecalculatingProfile(const std::filesystem::path& profile) {
    std::filesystem::create_directories(profile / "user");
    std::ofstream(profile / "user" / "registrymodifications.xcu")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop "
           "oor:name=\"OOXMLRecalcMode\" oor:op=\"fuse\"><value>0</value></prop></item>\n"
           "</oor:items>\n";
}

inline std::string RecalculatingConversion(const std::filesystem::path& profile,
                                           const std::filesystem::path& outFolder,
                                           const std::string& workbook) {
    return "soffice -env:UserInstallation=file://" + profile.string() +
           " --headless --norestore --convert-to xlsx --outdir '" + outFolder.string() + "' '" +
           workbook + "' >/dev/null 2>&1";
}

}  // namespace stimresp::bench
