// Ctrl-C and SIGTERM during a sweep of the stimresp program on the simulated board's real
// clock: the signal is sent when a given progress line appears on stderr (no waiting by
// time). One signal stops the sweep after the point being measured: the CSV, the Bode
// plot, the summary and the workbook's log hold the points so far, the last line says
// "interrupted after K of N points (Ctrl-C)", the exit code is 128 + the signal (130 for
// Ctrl-C, 143 for SIGTERM), as a shell reports a program the signal ended. Two signals end it at
// once, by the second signal's own action: every file is as it was or whole.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "VerbTestSupport.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

extern char** environ;

namespace stimresp::app::measure {
namespace {

using testing::ReadCsv;
using testing::ReadFile;
using testing::TestFolder;

struct Interrupted {
    int code = -1;
    std::string out;
    std::string err;
    bool signalled = false;  // the trigger line came and the signals went
};

// Whether the process has a signal pending (its /proc status's SigPnd and ShdPnd masks).
bool HasPendingSignal(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
            if (std::stoull(line.substr(7), nullptr, 16) != 0) {
                return true;
            }
        }
    }
    return false;
}

// Returns once no signal is pending for the process (or it is gone).
void WaitUntilDelivered(pid_t pid) {
    while (HasPendingSignal(pid)) {
        std::this_thread::yield();
    }
}

// Runs stimresp with args on the real clock (STIMRESP_SIM_SETTINGS removed); when a line of
// its stderr starts with `trigger`, sends it the signals, one after the other.
Interrupted RunAndSignal(const std::vector<std::string>& args, const std::string& trigger,
                         const std::vector<int>& signals, const std::filesystem::path& folder) {
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!std::string(*e).starts_with("STIMRESP_SIM_SETTINGS=")) {
            envText.emplace_back(*e);
        }
    }
    std::vector<char*> envp;
    for (std::string& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    int pipe[2];
    EXPECT_EQ(::pipe(pipe), 0);
    const std::string outPath = (folder / "program-stdout.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    std::vector<std::string> argv = {STIMRESP_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) {
        pointers.push_back(a.data());
    }
    pointers.push_back(nullptr);
    Interrupted run;
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, STIMRESP_PROGRAM, &actions, nullptr, pointers.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    EXPECT_EQ(spawned, 0);
    std::string line;
    char c = 0;
    while (::read(pipe[0], &c, 1) == 1) {
        run.err += c;
        if (c != '\n') {
            line += c;
            continue;
        }
        if (!run.signalled && line.starts_with(trigger)) {
            run.signalled = true;
            for (const int signal : signals) {
                // Each after the one before has been taken: two alike still pending would be
                // one signal.
                WaitUntilDelivered(child);
                ::kill(child, signal);
            }
        }
        line.clear();
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadFile(outPath);
    return run;
}

size_t LoggedRows(const std::filesystem::path& layout) {
    const auto book = spreadsheet::xlsx::ReadWorkbook(layout);
    size_t rows = 0;
    while (!book->SheetAt(1).CachedValue({static_cast<int>(rows) + 2, 1}).IsEmpty()) {
        ++rows;
    }
    return rows;
}

std::string LastLine(const std::string& text) {
    const size_t end = text.size() - (text.ends_with('\n') ? 1 : 0);
    const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start - 1);
}

// Device 0 from 200 Hz to 20 kHz in 12 points, 8 cycles settling: about half a second on
// the real clock, with refined points around the corner after the grid.
std::vector<std::string> SweepArgs(const TestFolder& folder) {
    return {"sweep",
            "--device",
            "0",
            "--from",
            "200",
            "--to",
            "20000",
            "--points",
            "12",
            "--settle",
            "8",
            "--csv",
            folder / "bode.csv",
            "--png",
            folder / "bode.png",
            "--layout",
            folder / "layout.xlsx"};
}

TEST(SweepInterrupt, OneSignalKeepsEverythingMeasured) {
    struct Case {
        const char* name;
        int signal;
        std::string trigger;
    };
    const Case cases[] = {{"sigint_after_the_first_point", SIGINT, "point 1 of 12"},
                          {"sigterm_after_the_fifth_point", SIGTERM, "point 5 of 12"},
                          {"sigint_while_refining", SIGINT, "refined point 1"},
                          // The workbook's save after the last point runs to its end, and the
                          // sweep still ends as an interrupted one.
                          {"sigint_in_the_final_save", SIGINT, "saving the workbook"},
                          {"sigterm_in_the_final_save", SIGTERM, "saving the workbook"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        const Interrupted r = RunAndSignal(SweepArgs(folder), c.trigger, {c.signal}, folder.Path());
        ASSERT_TRUE(r.signalled) << r.err;
        EXPECT_EQ(r.code, 128 + c.signal) << r.err;
        const std::string last = LastLine(r.err);
        EXPECT_TRUE(last.starts_with("stimresp sweep: interrupted after ")) << last;
        EXPECT_TRUE(last.ends_with(std::string(" of 12 points (") +
                                   (c.signal == SIGINT ? "Ctrl-C" : "SIGTERM") + ")"))
            << last;
        // Every file over the points so far: the CSV, the log, the plot, the summary.
        const size_t rows = ReadCsv(folder / "bode.csv").rows.size();
        EXPECT_GE(rows, 1U);
        EXPECT_EQ(LoggedRows(folder / "layout.xlsx"), rows);
        EXPECT_TRUE(std::filesystem::exists(folder / "bode.png"));
        EXPECT_NE(r.out.find("Peak gain: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("files: "), std::string::npos) << r.out;
        const size_t k =
            std::stoul(last.substr(std::string("stimresp sweep: interrupted after ").size()));
        if (!c.trigger.starts_with("point")) {
            EXPECT_EQ(k, 12U);
            EXPECT_GT(rows, 12U);
        } else {
            EXPECT_LT(k, 12U);
            EXPECT_EQ(rows, k);
        }
    }
}

TEST(SweepInterrupt, ASecondSignalEndsAtOnceWithEveryFileWhole) {
    for (const int second : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(second);
        TestFolder folder;
        const Interrupted r =
            RunAndSignal(SweepArgs(folder), "point 2 of 12", {SIGINT, second}, folder.Path());
        ASSERT_TRUE(r.signalled) << r.err;
        // The second signal takes the action it would have had: the program ends by it.
        EXPECT_EQ(r.code, 128 + second) << r.err;
        // The CSV as saved after a point, whole; the workbook and the plot not yet written
        // (they are saved after the last point).
        const std::string csv = ReadFile(folder / "bode.csv");
        EXPECT_TRUE(csv.ends_with('\n'));
        EXPECT_GE(ReadCsv(folder / "bode.csv").rows.size(), 2U);
        EXPECT_FALSE(std::filesystem::exists(folder / "layout.xlsx"));
        EXPECT_FALSE(std::filesystem::exists(folder / "bode.png"));
    }
}

// A stream takes the CSV once, before the workbook's longer save: a second signal during
// that save leaves the stream holding every point.
TEST(SweepInterrupt, ASecondSignalInTheFinalSaveLeavesTheStreamWhole) {
    TestFolder folder;
    std::vector<std::string> args = SweepArgs(folder);
    args[args.size() - 5] = "/dev/stdout";  // --csv
    const Interrupted r =
        RunAndSignal(args, "saving the workbook", {SIGINT, SIGINT}, folder.Path());
    ASSERT_TRUE(r.signalled) << r.err;
    EXPECT_EQ(r.code, 128 + SIGINT) << r.err;
    size_t lines = 0;
    for (const char c : r.out) {
        lines += c == '\n' ? 1 : 0;
    }
    EXPECT_TRUE(r.out.starts_with("frequency_hz,")) << r.out;
    EXPECT_GT(lines, 12U) << r.out;
    EXPECT_TRUE(r.out.ends_with('\n'));
}

}  // namespace
}  // namespace stimresp::app::measure
