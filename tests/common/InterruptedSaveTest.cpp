// Saves that are killed: a replace killed at any moment leaves a temporary file that the
// next save in that folder recognises as dead and removes; an append killed by a
// terminating signal leaves whole blocks. The saves run in forked children that stop at a
// chosen system call (common/SystemCalls.h) and tell the parent, so each kill lands
// exactly where the test wants it, without waiting on a clock.
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/ChildProcess.h"
#include "common/DeferredTermination.h"
#include "common/SafeSave.h"
#include "common/SaveTargetSupport.h"
#include "common/SystemCalls.h"

namespace stimresp::common {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Child;
using testing::ReadText;
using testing::ScratchFolder;
using testing::WriteText;

std::vector<std::string> TemporaryFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".stimresp-")) {
            names.push_back(name);
        }
    }
    return names;
}

// The real calls, with a write that pauses the child once, after `first` bytes of it.
SystemCalls PausingWrite(Child& child, size_t first) {
    SystemCalls calls = SystemCalls::Real();
    auto paused = std::make_shared<bool>(false);
    calls.write = [&child, first, paused](int fd, const void* data, size_t size) -> ssize_t {
        if (*paused) {
            return ::write(fd, data, size);
        }
        *paused = true;
        const ssize_t got = ::write(fd, data, std::min(size, first));
        child.Pause();
        return got;
    };
    return calls;
}

// A kill in the middle of writing a save: the reason temporary files are left at all.
TEST(InterruptedSave, TheNextSaveRemovesTheTemporaryFilesOfKilledSaves) {
    ScratchFolder folder;
    const fs::path book = folder / "book.xlsx";
    WriteText(book, "old");
    const std::vector<uint8_t> bytes(256 * 1024, 'w');
    constexpr int kKills = 100;
    for (int i = 0; i < kKills; ++i) {
        Child child([&](Child& self) {
            const ScopedSystemCalls pausing(PausingWrite(self, 1000));
            SaveFileSafely(book, bytes);
        });
        ASSERT_TRUE(child.AwaitPause());
        child.Signal(SIGKILL);
        const int status = child.Status();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // Each killed save leaves its own; it removed the one killed before it.
        ASSERT_EQ(TemporaryFiles(folder.Path()).size(), 1u) << "after kill " << i;
    }
    EXPECT_EQ(ReadText(book), "old");

    SaveFileSafely(book, Bytes("new"));
    EXPECT_EQ(TemporaryFiles(folder.Path()), std::vector<std::string>{});
    EXPECT_EQ(ReadText(book), "new");
}

// What the clean-up must never take: the file of a save that is still running (its
// writer lives and holds its lock), a file that only looks like ours, another user's.
TEST(InterruptedSave, TheTemporaryFileOfALiveSaveAndOtherFilesStay) {
    ScratchFolder folder;
    const fs::path book = folder / "book.xlsx";
    WriteText(book, "old");
    // A live save paused mid-write in a child.
    Child live([&](Child& self) {
        const ScopedSystemCalls pausing(PausingWrite(self, 10));
        SaveFileSafely(book, Bytes("from the live save"));
    });
    ASSERT_TRUE(live.AwaitPause());
    const std::vector<std::string> liveFiles = TemporaryFiles(folder.Path());
    ASSERT_EQ(liveFiles.size(), 1u);
    // A dead process's number: a child that has ended and been reaped.
    Child ended([](Child&) {});
    (void)ended.Status();
    const std::vector<std::string> kept = {
        ".stimresp-0123abcd.tmp",           // an older name without a process
        ".stimresp-1-0123abcd.tmp",         // a live process (init)
        ".stimresp-x-0123abcd.tmp",         // not a process number
        ".stimresp-99999999-0123ABCD.tmp",  // upper-case digits: not ours
        ".stimresp-99999999-0123abcd.txt",  // another extension
    };
    for (const std::string& name : kept) {
        WriteText(folder / name, "kept");
    }
    fs::create_directory(folder / ".stimresp-99999998-0123abcd.tmp");  // a folder: not ours

    SaveFileSafely(book, Bytes("meanwhile"));

    std::vector<std::string> expected = kept;
    expected.push_back(".stimresp-99999998-0123abcd.tmp");
    expected.push_back(liveFiles[0]);
    std::vector<std::string> left = TemporaryFiles(folder.Path());
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);

    live.GoOn();
    const int status = live.Status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadText(book), "from the live save");
}

// A terminating signal in the middle of an append waits for the block, then ends the
// program as it would have: the file holds the whole block.
TEST(InterruptedSave, ATerminatingSignalDuringAnAppendWaitsForTheWholeBlock) {
    const struct {
        const char* name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const fs::path log = folder / "log.txt";
        WriteText(log, "1,1\r\n");
        std::string block;
        for (int i = 0; i < 1000; ++i) {
            block += "0.123456,-0.654321\r\n";
        }
        Child child([&](Child& self) {
            const ScopedSystemCalls pausing(PausingWrite(self, 1001));
            AppendFileSafely(log, Bytes(block));
            AppendFileSafely(log, Bytes("never\r\n"));
        });
        ASSERT_TRUE(child.AwaitPause());
        EXPECT_EQ(ReadText(log).size(), 5u + 1001u);  // torn at this moment
        child.Signal(c.signal);
        child.GoOn();
        const int status = child.Status();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_EQ(ReadText(log), "1,1\r\n" + block);
    }
}

// Outside an append the signal ends the program at once, as it did before; a program
// that handles the signal itself keeps its handler.
TEST(InterruptedSave, TerminatingSignalsOutsideAnAppendActAsBefore) {
    ScratchFolder folder;
    {
        Child child([&](Child&) {
            AppendFileSafely(folder / "a.txt", Bytes("1\r\n"));
            ::raise(SIGTERM);
            ::_exit(7);
        });
        const int status = child.Status();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    }
    {
        static volatile sig_atomic_t handled = 0;
        Child child([&](Child&) {
            struct sigaction own {};
            own.sa_handler = [](int) { handled = 1; };
            sigemptyset(&own.sa_mask);
            ::sigaction(SIGTERM, &own, nullptr);
            AppendFileSafely(folder / "b.txt", Bytes("1\r\n"));
            ::raise(SIGTERM);
            ::_exit(handled == 1 ? 0 : 1);
        });
        const int status = child.Status();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

}  // namespace
}  // namespace stimresp::common
