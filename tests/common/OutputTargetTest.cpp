// Where an output named on the command line goes: streams and descriptors are written in
// place and keep every byte, files are replaced safely, and two outputs of one command
// that are one file are refused.
#include "common/OutputTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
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

// A descriptor the test opens and closes.
class Descriptor {
public:
    Descriptor(const fs::path& path, int flags) : m_fd(::open(path.c_str(), flags, 0644)) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    std::string Name(const char* folder = "/dev/fd/") const {
        return folder + std::to_string(m_fd);
    }

private:
    int m_fd;
};

ino_t InodeOf(const fs::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(OutputTarget, EachNameGoesWhereItSays) {
    ScratchFolder folder;
    WriteText(folder / "old.txt", "old\n");
    fs::create_symlink("old.txt", folder / "link.txt");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    fs::create_symlink("fifo", folder / "to-fifo");
    const struct {
        std::string name;
        OutputKind kind;
        fs::path file;
        int descriptor;
    } cases[] = {
        {"-", OutputKind::Stdout, {}, 1},
        {"/dev/stdout", OutputKind::Stdout, {}, 1},
        {"/dev/fd/1", OutputKind::Stdout, {}, 1},
        {"/proc/self/fd/1", OutputKind::Stdout, {}, 1},
        {"/dev/stderr", OutputKind::InPlace, {}, 2},
        {"/dev/null", OutputKind::InPlace, "/dev/null", -1},
        {(folder / "fifo").string(), OutputKind::InPlace, folder / "fifo", -1},
        {(folder / "to-fifo").string(), OutputKind::InPlace, folder / "fifo", -1},
        {(folder / "old.txt").string(), OutputKind::Replace, folder / "old.txt", -1},
        {(folder / "link.txt").string(), OutputKind::Replace, folder / "old.txt", -1},
        {(folder / "new.txt").string(), OutputKind::Replace, folder / "new.txt", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OutputTarget target = ResolveOutput(c.name);
        EXPECT_EQ(target.kind, c.kind);
        EXPECT_EQ(target.name, c.name);
        EXPECT_EQ(target.descriptor, c.descriptor);
        if (c.descriptor < 0) {
            EXPECT_EQ(target.file, c.file);
        }
        EXPECT_EQ(target.Rewritable(), c.kind == OutputKind::Replace);
    }
}

TEST(OutputTarget, WhatCannotBeWrittenIsRefusedBeforeAnythingRuns) {
    ScratchFolder folder;
    fs::create_directory(folder / "dir");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    WriteText(folder / "ro.txt", "kept");
    ::chmod((folder / "ro.txt").c_str(), 0444);
    const Descriptor readOnly(folder / "ro.txt", O_RDONLY | O_CLOEXEC);
    const Descriptor closed(folder / "ro.txt", O_RDONLY | O_CLOEXEC);
    const std::string closedName = closed.Name("/proc/self/fd/");
    ::close(closed.Get());  // the number stays free: nothing else opens in between
    const std::string dir = (folder / "dir").string();
    const std::string fifo = (folder / "fifo").string();
    const struct {
        std::string name;
        OutputUse use;
        std::string message;
    } cases[] = {
        {dir, OutputUse::Stream, dir + ": cannot save: it is a folder"},
        {(folder / "ro.txt").string(), OutputUse::Stream,
         (folder / "ro.txt").string() + ": cannot save: it is read-only"},
        {readOnly.Name(), OutputUse::Stream,
         readOnly.Name() + ": cannot save: descriptor " + std::to_string(readOnly.Get()) +
             " is not open for writing"},
        {"-", OutputUse::Workbook,
         "-: cannot save: a workbook cannot be written to the standard output; name its file"},
        {"/dev/stdout", OutputUse::Workbook,
         "/dev/stdout: cannot save: a workbook is saved by replacing its file, so it is not "
         "written to a descriptor; name its file"},
        {fifo, OutputUse::Workbook,
         fifo + ": cannot save: it is a FIFO (named pipe), not a regular file"},
        {"", OutputUse::Stream, "cannot save: the path names no file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FailureOf([&] { ResolveOutput(c.name, c.use); }), c.message);
    }
    const std::string closedNumber = closedName.substr(closedName.rfind('/') + 1);
    EXPECT_EQ(FailureOf([&] { ResolveOutput(closedName); }),
              closedName + ": cannot save: descriptor " + closedNumber + " is not open");
    EXPECT_EQ(ReadText(folder / "ro.txt"), "kept");
}

// The shell opened the file ("3>> out.txt"): every write lands in it, none replaces it.
TEST(OutputTarget, ADescriptorIsWrittenInPlaceAndKeepsEveryByte) {
    ScratchFolder folder;
    WriteText(folder / "out.txt", "first\n");
    const ino_t inode = InodeOf(folder / "out.txt");
    const Descriptor shell(folder / "out.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
    std::ostringstream out;
    const OutputTarget target = ResolveOutput(shell.Name());
    WriteOutput(target, Bytes("second\n"), out);
    WriteOutput(target, Bytes("third\n"), out);
    EXPECT_EQ(ReadText(folder / "out.txt"), "first\nsecond\nthird\n");
    EXPECT_EQ(InodeOf(folder / "out.txt"), inode);
    EXPECT_EQ(Snapshot(folder.Path()).size(), 1u);
    EXPECT_EQ(out.str(), "");
}

TEST(OutputTarget, StdoutGoesToTheCommandsStream) {
    std::ostringstream out;
    WriteOutput(ResolveOutput("-"), Bytes("a,b\r\n"), out);
    WriteOutput(ResolveOutput("/dev/stdout"), Bytes("1,2\r\n"), out);
    EXPECT_EQ(out.str(), "a,b\r\n1,2\r\n");
}

TEST(OutputTarget, AFifoIsWrittenWhenSomeoneReadsItAndRefusedAtOnceOtherwise) {
    ScratchFolder folder;
    const fs::path fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::ostringstream out;
    const OutputTarget target = ResolveOutput(fifo.string());
    EXPECT_EQ(FailureOf([&] { WriteOutput(target, Bytes("x"), out); }),
              fifo.string() + ": cannot write: no program is reading from the FIFO");

    const Descriptor reader(fifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    WriteOutput(target, Bytes("through the pipe\n"), out);
    char got[64] = {};
    EXPECT_EQ(::read(reader.Get(), got, sizeof got), 17);
    EXPECT_EQ(std::string(got), "through the pipe\n");
    struct stat info;
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(OutputTarget, AHeldFifoIsOneStreamForItsReaderAcrossWrites) {
    ScratchFolder folder;
    const fs::path fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::ostringstream out;
    OutputTarget unread = ResolveOutput(fifo.string());
    EXPECT_EQ(FailureOf([&] { HoldOpen(unread); }),
              fifo.string() + ": cannot write: no program is reading from the FIFO");

    const Descriptor reader(fifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    OutputTarget target = ResolveOutput(fifo.string());
    {
        const FileDescriptor held = HoldOpen(target);
        ASSERT_TRUE(held.IsOpen());
        EXPECT_EQ(target.descriptor, held.Get());
        WriteOutput(target, Bytes("one "), out);
        WriteOutput(target, Bytes("two"), out);
        char got[16] = {};
        EXPECT_EQ(::read(reader.Get(), got, sizeof got), 7);
        EXPECT_EQ(std::string(got), "one two");
        // The writer is still there: no end of the stream yet.
        EXPECT_EQ(::read(reader.Get(), got, sizeof got), -1);
        EXPECT_EQ(errno, EAGAIN);
    }
    char after = 0;
    EXPECT_EQ(::read(reader.Get(), &after, 1), 0) << "the stream ends when the hold does";

    // A file is not held: it is replaced by each write.
    OutputTarget file = ResolveOutput((folder / "f.csv").string());
    EXPECT_FALSE(HoldOpen(file).IsOpen());
    EXPECT_EQ(file.descriptor, -1);
}

TEST(OutputTarget, AFileIsReplacedSafely) {
    ScratchFolder folder;
    WriteText(folder / "out.csv", "old\n");
    const ino_t inode = InodeOf(folder / "out.csv");
    std::ostringstream out;
    WriteOutput(ResolveOutput((folder / "out.csv").string()), Bytes("new\n"), out);
    EXPECT_EQ(ReadText(folder / "out.csv"), "new\n");
    EXPECT_NE(InodeOf(folder / "out.csv"), inode);
    EXPECT_EQ(Snapshot(folder.Path()).size(), 1u);
}

TEST(OutputSet, TwoOutputsThatAreOneFileAreRefused) {
    ScratchFolder folder;
    WriteText(folder / "f", "old");
    fs::create_symlink("f", folder / "link");
    fs::create_directory(folder / "sub");
    const Descriptor shell(folder / "f", O_WRONLY | O_APPEND | O_CLOEXEC);
    const std::string f = (folder / "f").string();
    const std::string fresh = (folder / "new.png").string();
    const std::string freshAgain = (folder / "sub" / ".." / "new.png").string();
    const struct {
        const char* name;
        std::string first;
        std::string second;
        bool same;
    } cases[] = {
        {"one name twice", f, f, true},
        {"a link and its file", (folder / "link").string(), f, true},
        {"a file and a descriptor open on it", f, shell.Name(), true},
        {"a new name by two spellings", fresh, freshAgain, true},
        {"stdout twice", "-", "/dev/stdout", true},
        {"two files", f, fresh, false},
        {"the null device twice", "/dev/null", "/dev/null", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutputSet outputs;
        outputs.Add("--csv", c.first);
        const std::string failure = FailureOf([&] { outputs.Add("--png", c.second); });
        EXPECT_EQ(failure, c.same ? c.second +
                                        ": cannot save: --png names the same file as --csv; give "
                                        "each output a file of its own"
                                  : "");
    }
    EXPECT_EQ(ReadText(folder / "f"), "old");
}

TEST(OutputTarget, InputsNameTheStandardInputByADash) {
    EXPECT_EQ(InputPath("-"), fs::path("/dev/stdin"));
    EXPECT_EQ(InputPath("ai.txt"), fs::path("ai.txt"));
}

}  // namespace
}  // namespace stimresp::common
