// Every write to the standard output is checked: the program itself, run with its output
// sent where it cannot go, ends with exit code 2 and one line on stderr.
#include "app/StandardOutput.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "common/SaveTargetSupport.h"

extern char** environ;

namespace stimresp::app {
namespace {

using testing::ScratchFolder;

struct ProgramRun {
    int code = -1;
    std::string err;
};

enum class Output { File, Closed };

// Runs the stimresp program with args, its stdout opened on outputPath (or closed) and
// its stderr captured.
ProgramRun RunProgram(const std::vector<std::string>& args, Output output,
                      const std::string& outputPath, const ScratchFolder& folder) {
    const std::string errPath = (folder / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output == Output::Closed) {
        posix_spawn_file_actions_addclose(&actions, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> argv = {STIMRESP_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) {
        pointers.push_back(a.data());
    }
    pointers.push_back(nullptr);
    pid_t child = 0;
    ProgramRun run;
    if (posix_spawn(&child, STIMRESP_PROGRAM, &actions, nullptr, pointers.data(), environ) == 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.err = testing::ReadText(errPath);
    return run;
}

TEST(StandardOutput, AFailedWriteOrFlushEndsWithCodeTwoAndOneLine) {
    ScratchFolder folder;
    testing::WriteText(folder / "ai.txt", "0\n1\n0\n");
    const std::string ai = (folder / "ai.txt").string();
    std::filesystem::path full;
    if (testing::RunningAsRoot()) {
        full = folder.MountSmallFileSystem("full", 64 * 1024);
        testing::FillFileSystem(full / "filler");
    } else {
        ADD_FAILURE() << "the full file system needs root (mount); the CI runs as root";
    }
    const std::string noSpace = "stimresp: could not write the output: No space left on device\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        Output output;
        std::string path;
        int code;
        std::string err;
    } cases[] = {
        {"stimulus to /dev/full", {"stimulus"}, Output::File, "/dev/full", 2, noSpace},
        {"32766 lines to a full disk",
         {"stimulus", "--samples", "32766"},
         Output::File,
         (full / "out.txt").string(),
         2,
         noSpace},
        {"analyse --json to /dev/full",
         {"analyse", "--ai", ai, "--ao", ai, "--json"},
         Output::File,
         "/dev/full",
         2,
         noSpace},
        {"help to /dev/full", {"--help"}, Output::File, "/dev/full", 2, noSpace},
        {"a verb's help to /dev/full", {"recalc", "--help"}, Output::File, "/dev/full", 2, noSpace},
        {"make-layout's report to /dev/full",
         {"make-layout", (folder / "layout.xlsx").string()},
         Output::File,
         "/dev/full",
         2,
         noSpace},
        {"stdout closed",
         {"stimulus", "--samples", "3"},
         Output::Closed,
         "",
         2,
         "stimresp: could not write the output: Bad file descriptor\n"},
        {"a usage error keeps its line",
         {"stimulus", "--bogus"},
         Output::File,
         "/dev/full",
         2,
         "stimresp stimulus: unknown option --bogus (see stimresp stimulus --help)\n"},
        {"stdout to a file that takes it",
         {"stimulus", "--samples", "32766"},
         Output::File,
         (folder / "out.txt").string(),
         0,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = RunProgram(c.args, c.output, c.path, folder);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.err, c.err);
    }
    // The workbook itself was saved before its report could not be written.
    EXPECT_TRUE(std::filesystem::exists(folder / "layout.xlsx"));
    const std::string written = testing::ReadText(folder / "out.txt");
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 32766);
}

TEST(StandardOutput, TheBufferRemembersTheFirstFailureAndTakesNoMore) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        FdOutputBuffer buffer(fd);
        std::ostream out(&buffer);
        out << "a line\n";
        EXPECT_TRUE(out.good());  // buffered so far
        out << std::string(100000, 'x');
        EXPECT_FALSE(out.good());
        EXPECT_EQ(buffer.Error(), ENOSPC);
        EXPECT_FALSE(buffer.Flush());
    }
    ::close(fd);

    FdOutputBuffer closed(1, true);
    std::ostream out(&closed);
    out << "never written" << std::flush;
    EXPECT_FALSE(out.good());
    EXPECT_EQ(closed.Error(), EBADF);
}

}  // namespace
}  // namespace stimresp::app
