// Where the sweep's outputs go: "-" is the standard output (the readout then goes to
// stderr); /dev/stdout, /dev/fd/N and a FIFO are written in place and take the CSV once, at
// the end, so a shell's file behind them keeps every point; two outputs naming one file and
// streams a workbook cannot be written to are refused before anything is measured.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "VerbTestSupport.h"

namespace stimresp::app::measure {
namespace {

using testing::ReadCsv;
using testing::ReadFile;
using testing::RunProgram;
using testing::RunVerb;
using testing::TestFolder;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::VirtualBoardEnvironment);

const std::map<std::string, std::string> kVirtualClock = {
    {"STIMRESP_SIM_SETTINGS", "clock=virtual"}, {"QT_QPA_PLATFORM", "offscreen"}};

// Device 0 over the corner: five grid points and the refined ones around the corner.
std::vector<std::string> Sweep(std::vector<std::string> outputs) {
    std::vector<std::string> args = {"sweep", "--device", "0",        "--from", "100",
                                     "--to",  "10000",    "--points", "5"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    return args;
}

// The points the text summary lists (lines of the table after its heading).
size_t TablePoints(const std::string& text) {
    size_t points = 0;
    size_t at = text.find("frequency (Hz)");
    if (at == std::string::npos) {
        return 0;
    }
    at = text.find('\n', at) + 1;
    while (at < text.size() && text[at] != '\n') {
        ++points;
        at = text.find('\n', at) + 1;
    }
    return points;
}

size_t CsvLines(const std::string& text) {
    size_t lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

TEST(SweepOutputs, AStreamTakesTheWholeCsvOnceAndKeepsEveryPoint) {
    struct Case {
        const char* name;
        std::vector<std::string> outputs;
    };
    const Case cases[] = {
        {"/dev/stdout", {"--csv", "/dev/stdout"}},
        {"-", {"--csv", "-"}},
        {"/proc/self/fd/1", {"--csv", "/proc/self/fd/1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        const testing::VerbRun r = RunProgram(Sweep(c.outputs), kVirtualClock, folder.Path());
        ASSERT_EQ(r.code, 0) << r.err;
        // stdout is the shell's file: the CSV alone, its heading once, a line per point.
        EXPECT_TRUE(r.out.starts_with("frequency_hz,")) << r.out;
        EXPECT_EQ(r.out.find("frequency_hz,", 1), std::string::npos) << r.out;
        const size_t points = TablePoints(r.err);
        EXPECT_GT(points, 5U) << r.err;
        EXPECT_EQ(CsvLines(r.out), points + 1) << r.out;
        // The readout went to stderr, and no file named "-" was made.
        EXPECT_NE(r.err.find("files: "), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(folder / "-"));
    }
}

TEST(SweepOutputs, AFifoIsHeldOpenForTheRunAndGetsTheCsvOnce) {
    TestFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const testing::VerbRun r =
        RunProgram(Sweep({"--csv", fifo, "--json"}), kVirtualClock, folder.Path());
    ASSERT_EQ(r.code, 0) << r.err;
    std::string got;
    char buffer[4096];
    for (ssize_t n = 0; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
        got.append(buffer, static_cast<size_t>(n));
    }
    ::close(reader);
    const auto object = nlohmann::json::parse(r.out);
    EXPECT_EQ(CsvLines(got), object["points"].size() + 1) << got;
    EXPECT_TRUE(got.starts_with("frequency_hz,"));
}

TEST(SweepOutputs, APlotToTheStandardOutputIsPngAndTheReadoutGoesToStderr) {
    TestFolder folder;
    const testing::VerbRun r = RunProgram(Sweep({"--png", "-"}), kVirtualClock, folder.Path());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("\x89PNG\r\n\x1a\n"));
    EXPECT_NE(r.err.find("Peak gain: "), std::string::npos) << r.err;
}

// A stream that fails when it takes the CSV at the end loses no measurement: the readout
// with every point is printed, the workbook is saved, and the failure is said after them.
TEST(SweepOutputs, AStreamThatFailsAtTheEndKeepsTheReadoutAndTheWorkbook) {
    TestFolder folder;
    const std::string layout = folder / "layout.xlsx";
    const testing::VerbRun r =
        RunProgram(Sweep({"--csv", "/dev/full", "--layout", layout}), kVirtualClock, folder.Path());
    EXPECT_EQ(r.code, 2);
    EXPECT_GT(TablePoints(r.out), 5U) << r.out;
    EXPECT_NE(r.out.find("Peak gain: "), std::string::npos) << r.out;
    EXPECT_TRUE(
        r.err.ends_with("stimresp sweep: after the last point: /dev/full: cannot write: "
                        "No space left on device; the sweep stopped; no point was "
                        "written to /dev/full; " +
                        layout + " was saved with every point\n"))
        << r.err;
    EXPECT_TRUE(std::filesystem::exists(layout));
}

TEST(SweepOutputs, WhatCannotBeWrittenIsRefusedBeforeAnythingIsMeasured) {
    TestFolder folder;
    const std::string fifo = folder / "unread-fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string csv = folder / "f.csv";
    struct Case {
        std::vector<std::string> outputs;
        std::string message;
    };
    const Case cases[] = {
        {{"--csv", csv, "--png", csv},
         csv + ": cannot save: --png names the same file as --csv; give each output a file of "
               "its own"},
        {{"--csv", "-", "--png", "/dev/stdout"},
         "/dev/stdout: cannot save: --png names the same file as --csv; give each output a "
         "file of its own"},
        {{"--layout", "-"},
         "-: cannot save: a workbook cannot be written to the standard output; name its file"},
        {{"--layout", "/dev/stdout"},
         "/dev/stdout: cannot save: a workbook is saved by replacing its file, so it is not "
         "written to a descriptor; name its file"},
        {{"--layout", fifo}, fifo + ": cannot save: it is a FIFO (named pipe), not a regular file"},
        {{"--csv", fifo}, fifo + ": cannot write: no program is reading from the FIFO"},
        {{"--png", folder / "plot.jpg"},
         "--png " + folder / "plot.jpg" +
             ": the Bode plot is written as PNG, SVG or PDF, chosen by the extension (.png, "
             ".svg, .pdf), and \".jpg\" is none of them"},
        {{"--csv", folder.Path().string()},
         folder.Path().string() + ": cannot save: it is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = Sweep(c.outputs);
        args.erase(args.begin());
        const testing::VerbRun r = RunVerb(RunSweepVerb, args);
        EXPECT_EQ(r.code, 2);
        // One line and nothing else: no point was measured.
        EXPECT_EQ(r.err, "stimresp sweep: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(csv));
    }
}

}  // namespace
}  // namespace stimresp::app::measure
