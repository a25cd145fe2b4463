// The safe save's failure paths, each made to happen by a system call that fails
// (common/SystemCalls.h): the message the user sees, the old file as it was, and nothing
// left behind. Runs as any user; the kernel's own behaviour on a full disk and for
// another user is also tried as root in SafeSaveTest.cpp and HostileTargetsTest.cpp.
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "common/DeferredTermination.h"
#include "common/SafeSave.h"
#include "common/SaveTargetSupport.h"
#include "common/SystemCalls.h"

namespace stimresp::common {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FailureOf;
using testing::ReadText;
using testing::ScratchFolder;
using testing::Snapshot;
using testing::WriteText;

// A call that fails with error.
template <typename... Args>
auto Failing(int error) {
    return [error](Args...) {
        errno = error;
        return -1;
    };
}

// The real calls with one changed by change.
SystemCalls RealWith(const std::function<void(SystemCalls&)>& change) {
    SystemCalls calls = SystemCalls::Real();
    change(calls);
    return calls;
}

// Writes the first `first` bytes of a save, then fails every write with error.
std::function<ssize_t(int, const void*, size_t)> FailingAfter(size_t first, int error) {
    auto left = std::make_shared<size_t>(first);
    return [left, error](int fd, const void* data, size_t size) -> ssize_t {
        if (*left == 0) {
            errno = error;
            return -1;
        }
        const ssize_t got = ::write(fd, data, std::min(size, *left));
        *left -= static_cast<size_t>(got);
        return got;
    };
}

TEST(SafeSaveFaults, EveryFailedStepOfAReplaceLeavesTheOldFileAndNoTemporaryFile) {
    struct Case {
        const char* name;
        std::function<void(SystemCalls&)> fault;
        std::string reason;  // after "<file>: cannot save: "
    };
    const std::string oldText = "1\r\n2\r\n";
    const std::string newText(100000, 'n');
    const Case cases[] = {
        {"creating the temporary file",
         [](SystemCalls& c) { c.open = Failing<const char*, int, mode_t>(ENOSPC); },
         "cannot create a temporary file in the folder F: No space left on device"},
        {"setting its mode", [](SystemCalls& c) { c.fchmod = Failing<int, mode_t>(EPERM); },
         "cannot set the permissions of the temporary file: Operation not permitted"},
        {"the first write",
         [](SystemCalls& c) { c.write = Failing<int, const void*, size_t>(ENOSPC); },
         "writing the temporary file failed: No space left on device"},
        {"a write after some bytes", [](SystemCalls& c) { c.write = FailingAfter(4096, EFBIG); },
         "writing the temporary file failed: File too large"},
        {"a write that makes no progress",
         [](SystemCalls& c) { c.write = [](int, const void*, size_t) { return ssize_t{0}; }; },
         "writing the temporary file failed: Input/output error"},
        {"the flush to disk", [](SystemCalls& c) { c.fsync = Failing<int>(EIO); },
         "flushing the temporary file to disk failed: Input/output error"},
        {"closing it",
         [](SystemCalls& c) {
             c.close = [](int fd) {
                 ::close(fd);
                 errno = EIO;
                 return -1;
             };
         },
         "closing the temporary file failed: Input/output error"},
        {"the rename", [](SystemCalls& c) { c.rename = Failing<const char*, const char*>(EBUSY); },
         "cannot replace the file with the temporary file: Device or resource busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const fs::path target = folder / "data.txt";
        WriteText(target, oldText);
        const auto before = Snapshot(folder.Path());
        std::string message;
        {
            const ScopedSystemCalls faults(RealWith(c.fault));
            message = FailureOf([&] { SaveFileSafely(target, Bytes(newText)); });
        }
        std::string reason = c.reason;
        if (const size_t at = reason.find(" F:"); at != std::string::npos) {
            reason.replace(at + 1, 1, folder.Path().string());
        }
        EXPECT_EQ(message, target.string() + ": cannot save: " + reason);
        EXPECT_EQ(Snapshot(folder.Path()), before);
    }
}

TEST(SafeSaveFaults, ShortWritesAndInterruptedCallsStillSaveEveryByte) {
    struct Case {
        const char* name;
        std::function<ssize_t(int, const void*, size_t)> write;
    };
    auto calls = std::make_shared<int>(0);
    const Case cases[] = {
        {"a byte a call", [](int fd, const void* data, size_t) { return ::write(fd, data, 1); }},
        {"every other call interrupted",
         [calls](int fd, const void* data, size_t size) -> ssize_t {
             if (++*calls % 2 == 1) {
                 errno = EINTR;
                 return -1;
             }
             return ::write(fd, data, std::min<size_t>(size, 7));
         }},
    };
    const std::string text = "0.5\r\n-0.25\r\n1E-05\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        WriteText(folder / "data.txt", "old");
        WriteText(folder / "log.txt", "1\r\n");
        {
            const ScopedSystemCalls faults(RealWith([&](SystemCalls& s) { s.write = c.write; }));
            SaveFileSafely(folder / "data.txt", Bytes(text));
            AppendFileSafely(folder / "log.txt", Bytes(text));
        }
        EXPECT_EQ(ReadText(folder / "data.txt"), text);
        EXPECT_EQ(ReadText(folder / "log.txt"), "1\r\n" + text);
        EXPECT_EQ(Snapshot(folder.Path()).size(), 2u);
    }
}

// The owner needs privilege and the group membership: a save that may set neither still
// saves (the file is then the caller's); one that may set the group keeps it.
TEST(SafeSaveFaults, AnOwnerOrGroupThatCannotBeSetDoesNotStopTheSave) {
    ScratchFolder folder;
    WriteText(folder / "data.txt", "old");
    struct stat info;
    ASSERT_EQ(::stat((folder / "data.txt").c_str(), &info), 0);
    std::vector<std::pair<uid_t, gid_t>> asked;
    {
        const ScopedSystemCalls faults(RealWith([&](SystemCalls& c) {
            c.fchown = [&](int, uid_t owner, gid_t group) {
                asked.emplace_back(owner, group);
                errno = EPERM;
                return -1;
            };
        }));
        SaveFileSafely(folder / "data.txt", Bytes("new"));
    }
    EXPECT_EQ(ReadText(folder / "data.txt"), "new");
    const std::vector<std::pair<uid_t, gid_t>> expected = {{info.st_uid, info.st_gid},
                                                           {static_cast<uid_t>(-1), info.st_gid}};
    EXPECT_EQ(asked, expected);
}

// Who the caller is and what they may write, as any user sees it: another user's link in
// a sticky shared folder is not followed, a file the user may not write is read-only, and
// for root a file without any write bit is read-only too.
TEST(SafeSaveFaults, OwnersAndPermissionsAsAnotherUserSeesThem) {
    ScratchFolder folder;
    fs::create_directory(folder / "shared");
    WriteText(folder / "victim.txt", "keep");
    const fs::path link = folder / "shared" / "out.txt";
    fs::create_symlink("../victim.txt", link);
    WriteText(folder / "theirs.txt", "theirs");
    WriteText(folder / "kept.txt", "kept");
    ::chmod((folder / "kept.txt").c_str(), 0444);
    const uid_t me = 1000;
    const uid_t folderOwner = 0;
    const uid_t stranger = 4321;

    const ScopedSystemCalls asAnotherUser(RealWith([&](SystemCalls& c) {
        c.geteuid = [&] { return me; };
        c.stat = [&](const char* path, struct stat* info) {
            const int result = ::stat(path, info);
            if (result == 0 && fs::path(path) == folder / "shared") {
                info->st_mode |= S_ISVTX | S_IWOTH;
                info->st_uid = folderOwner;
            }
            return result;
        };
        c.lstat = [&](const char* path, struct stat* info) {
            const int result = ::lstat(path, info);
            if (result == 0 && fs::path(path) == link) {
                info->st_uid = stranger;
            }
            return result;
        };
        c.access = [&](const char* path, int mode) {
            if (fs::path(path) == folder / "theirs.txt") {
                errno = EACCES;
                return -1;
            }
            return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS);
        };
    }));
    EXPECT_EQ(FailureOf([&] { SaveFileSafely(link, Bytes("x")); }),
              link.string() + ": cannot save: " + link.string() +
                  " is a symbolic link of another user in a shared folder (sticky and writable "
                  "by everyone); it is not followed");
    EXPECT_EQ(FailureOf([&] { SaveFileSafely(folder / "theirs.txt", Bytes("x")); }),
              (folder / "theirs.txt").string() + ": cannot save: it is read-only");
    EXPECT_EQ(ReadText(folder / "victim.txt"), "keep");
    EXPECT_EQ(ReadText(folder / "theirs.txt"), "theirs");
    {
        const ScopedSystemCalls asRoot(RealWith([&](SystemCalls& c) {
            c.geteuid = [] { return uid_t{0}; };
            c.access = [](const char*, int) { return 0; };
        }));
        EXPECT_EQ(FailureOf([&] { SaveFileSafely(folder / "kept.txt", Bytes("x")); }),
                  (folder / "kept.txt").string() + ": cannot save: it is read-only");
    }
    EXPECT_EQ(ReadText(folder / "kept.txt"), "kept");
}

TEST(SafeSaveFaults, AFailedAppendGivesTheFileBackItsLength) {
    struct Case {
        const char* name;
        std::function<void(SystemCalls&)> fault;
        std::string reason;
        std::string left;  // the file afterwards
    };
    const std::string old = "1\r\n2\r\n";
    const Case cases[] = {
        {"a full disk after part of the block",
         [](SystemCalls& c) { c.write = FailingAfter(5, ENOSPC); },
         "cannot append: writing failed: No space left on device", old},
        {"and the file cannot be cut back",
         [](SystemCalls& c) {
             c.write = FailingAfter(5, ENOSPC);
             c.ftruncate = Failing<int, off_t>(EIO);
         },
         "cannot append: writing failed: No space left on device; the file keeps the bytes "
         "written",
         old + "3\r\n4\r"},
        {"closing it",
         [](SystemCalls& c) {
             c.close = [](int fd) {
                 ::close(fd);
                 errno = EIO;
                 return -1;
             };
         },
         "cannot append: closing the file failed: Input/output error", old + "3\r\n4\r\n"},
        {"opening it", [](SystemCalls& c) { c.open = Failing<const char*, int, mode_t>(EMFILE); },
         "cannot open the file to append: Too many open files", old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        WriteText(folder / "log.txt", old);
        std::string message;
        {
            const ScopedSystemCalls faults(RealWith(c.fault));
            message = FailureOf([&] { AppendFileSafely(folder / "log.txt", Bytes("3\r\n4\r\n")); });
        }
        EXPECT_EQ(message, (folder / "log.txt").string() + ": " + c.reason);
        EXPECT_EQ(ReadText(folder / "log.txt"), c.left);
    }
}

}  // namespace
}  // namespace stimresp::common
