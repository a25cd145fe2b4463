// The safe save's own rules, beyond the table of hostile targets that every saving verb
// runs (tests/app/HostileTargetsTest.cpp): what a replace keeps, how links are followed,
// the check for a stream, and appending.
#include "common/SafeSave.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/SaveTargetSupport.h"

namespace stimresp::common {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FailureOf;
using testing::ReadText;
using testing::ScratchFolder;
using testing::Snapshot;
using testing::WriteText;

TEST(SafeSave, ReplaceKeepsModeOwnerAndGroupAndMakesANewFile) {
    ScratchFolder folder;
    const fs::path target = folder / "data.txt";
    WriteText(target, "old\r\n");
    ::chmod(target.c_str(), 02640);
    const bool root = testing::RunningAsRoot();
    if (root) {
        ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
        ::chmod(target.c_str(), 02640);  // chown cleared the set-group-ID bit
    }
    // A second name of the old file keeps the old bytes: the replace makes a new file.
    fs::create_hard_link(target, folder / "other-name.txt");
    struct stat before;
    ASSERT_EQ(::stat(target.c_str(), &before), 0);

    SaveFileSafely(target, Bytes("new\r\n"));

    struct stat after;
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(ReadText(target), "new\r\n");
    EXPECT_EQ(after.st_mode & 07777, 02640u);
    if (root) {
        EXPECT_EQ(after.st_uid, 1234u);
        EXPECT_EQ(after.st_gid, 5678u);
    }
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadText(folder / "other-name.txt"), "old\r\n");
    EXPECT_EQ(Snapshot(folder.Path()).size(), 2u);  // no temporary file left
}

TEST(SafeSave, ANewFileGetsTheModeOfANewlyCreatedFile) {
    ScratchFolder folder;
    const mode_t mask = ::umask(027);
    SaveFileSafely(folder / "new.txt", Bytes("1\r\n"));
    ::umask(mask);
    struct stat info;
    ASSERT_EQ(::stat((folder / "new.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(SafeSave, FollowsChainsOfLinksAndKeepsThem) {
    ScratchFolder folder;
    fs::create_directories(folder / "real" / "deep");
    fs::create_directories(folder / "links");
    WriteText(folder / "real" / "deep" / "t.txt", "old");
    // links/a -> b (relative, same folder) -> ../real/deep/t.txt (relative to links/).
    fs::create_symlink("b", folder / "links" / "a");
    fs::create_symlink("../real/deep/t.txt", folder / "links" / "b");

    const SaveTarget target = CheckSaveTarget(folder / "links" / "a");
    EXPECT_EQ(target.file, folder / "links" / "../real/deep/t.txt");
    EXPECT_TRUE(target.exists);

    SaveFileSafely(folder / "links" / "a", Bytes("new"));
    EXPECT_EQ(ReadText(folder / "real" / "deep" / "t.txt"), "new");
    EXPECT_TRUE(fs::is_symlink(folder / "links" / "a"));
    EXPECT_TRUE(fs::is_symlink(folder / "links" / "b"));

    fs::create_symlink("loop2", folder / "loop1");
    fs::create_symlink("loop1", folder / "loop2");
    EXPECT_EQ(FailureOf([&] { SaveFileSafely(folder / "loop1", Bytes("x")); }),
              (folder / "loop1").string() + ": cannot save: Too many levels of symbolic links");
}

TEST(SafeSave, ALinkOfAnotherUserInAStickySharedFolderIsNotFollowed) {
    if (!testing::RunningAsRoot()) {
        GTEST_SKIP() << "needs root to give a link another owner";
    }
    ScratchFolder folder;
    fs::create_directory(folder / "shared");
    ::chmod((folder / "shared").c_str(), 01777);
    WriteText(folder / "victim.txt", "keep");
    const fs::path link = folder / "shared" / "out.txt";
    fs::create_symlink("../victim.txt", link);
    ASSERT_EQ(::lchown(link.c_str(), 4321, 4321), 0);

    EXPECT_EQ(FailureOf([&] { SaveFileSafely(link, Bytes("x")); }),
              link.string() + ": cannot save: " + link.string() +
                  " is a symbolic link of another user in a shared folder (sticky and writable "
                  "by everyone); it is not followed");
    EXPECT_EQ(ReadText(folder / "victim.txt"), "keep");

    // The caller's own link there is followed.
    ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
    SaveFileSafely(link, Bytes("mine"));
    EXPECT_EQ(ReadText(folder / "victim.txt"), "mine");
}

TEST(SafeSave, TheExistingFileCheckSeesTheRealFileOnlyWhenItHasContent) {
    ScratchFolder folder;
    WriteText(folder / "real.txt", "content");
    fs::create_symlink("real.txt", folder / "link.txt");
    WriteText(folder / "empty.txt", "");
    std::vector<fs::path> asked;
    const ExistingFileCheck refuseAll = [&](const fs::path& file) -> std::optional<std::string> {
        asked.push_back(file);
        return "the file exists and is not ours";
    };

    EXPECT_EQ(FailureOf([&] { SaveFileSafely(folder / "link.txt", Bytes("x"), refuseAll); }),
              (folder / "link.txt").string() + ": cannot save: it is a link to " +
                  (folder / "real.txt").string() +
                  "; the file exists and is not ours; it is left as it is");
    SaveFileSafely(folder / "empty.txt", Bytes("x"), refuseAll);
    SaveFileSafely(folder / "new.txt", Bytes("x"), refuseAll);
    EXPECT_EQ(asked, std::vector<fs::path>{folder / "real.txt"});
    EXPECT_EQ(ReadText(folder / "real.txt"), "content");
    EXPECT_EQ(ReadText(folder / "empty.txt"), "x");
}

TEST(SafeSave, AppendNeedsNoWritableFolderForAnExistingFile) {
    ScratchFolder folder;
    fs::create_directory(folder / "locked");
    WriteText(folder / "locked" / "log.txt", "1\r\n");
    ::chmod((folder / "locked").c_str(), 0555);

    EXPECT_NO_THROW(CheckSaveTarget(folder / "locked" / "log.txt", {}, SaveMode::Append));
    AppendFileSafely(folder / "locked" / "log.txt", Bytes("2\r\n"));
    EXPECT_EQ(ReadText(folder / "locked" / "log.txt"), "1\r\n2\r\n");

    const std::string folderName = (folder / "locked").string();
    EXPECT_EQ(FailureOf([&] { CheckSaveTarget(folder / "locked" / "log.txt"); }),
              folderName + "/log.txt: cannot save: the folder " + folderName + " is read-only");
    EXPECT_EQ(FailureOf([&] { AppendFileSafely(folder / "locked" / "new.txt", Bytes("1")); }),
              folderName + "/new.txt: cannot save: the folder " + folderName + " is read-only");
}

TEST(SafeSave, AppendRefusesWhatIsNotARegularFileWithoutOpeningIt) {
    ScratchFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);  // opening it would block
    fs::create_directory(folder / "dir");
    WriteText(folder / "ro.txt", "kept");
    ::chmod((folder / "ro.txt").c_str(), 0444);
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"fifo", "cannot save: it is a FIFO (named pipe), not a regular file"},
        {"dir", "cannot save: it is a folder"},
        {"ro.txt", "cannot save: it is read-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FailureOf([&] { AppendFileSafely(folder / c.name, Bytes("1\r\n")); }),
                  (folder / c.name).string() + ": " + c.reason);
    }
    EXPECT_EQ(ReadText(folder / "ro.txt"), "kept");
}

TEST(SafeSave, AFailedAppendOnAFullFileSystemKeepsTheOldLength) {
    if (!testing::RunningAsRoot()) {
        GTEST_SKIP() << "needs root to mount a small file system";
    }
    ScratchFolder folder;
    const fs::path small = folder.MountSmallFileSystem("small", 64 * 1024);
    WriteText(small / "log.txt", "1\r\n2\r\n");
    testing::FillFileSystem(small / "filler");
    EXPECT_EQ(
        FailureOf([&] { AppendFileSafely(small / "log.txt", std::vector<uint8_t>(65536)); }),
        (small / "log.txt").string() + ": cannot append: writing failed: No space left on device");
    EXPECT_EQ(ReadText(small / "log.txt"), "1\r\n2\r\n");
}

// A user who may not write a file of someone else's is refused as for root, though the
// rename alone would replace it (the folder is writable by everyone).
TEST(SafeSave, AnotherUsersFileIsReadOnlyForAUserWhoMayNotWriteIt) {
    if (!testing::RunningAsRoot()) {
        GTEST_SKIP() << "needs root to run a part of the test as another user";
    }
    ScratchFolder folder;
    ::chmod(folder.Path().c_str(), 0777);
    const fs::path target = folder / "root.txt";
    WriteText(target, "root's");
    ::chmod(target.c_str(), 0644);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        const std::string message = FailureOf([&] { SaveFileSafely(target, Bytes("nobody's")); });
        ::_exit(message == target.string() + ": cannot save: it is read-only" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadText(target), "root's");
}

}  // namespace
}  // namespace stimresp::common
