// The workbook lock as other processes see it: ours wait and are refused after the bound,
// LibreOffice's lock file refuses and ours is written for LibreOffice to see, and a waiter
// that gets the lock after a save replaced the file holds the new file.
#include "common/WorkbookLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ChildProcess.h"
#include "common/SafeSave.h"
#include "common/SaveTargetSupport.h"

namespace stimresp::common {
namespace {

namespace fs = std::filesystem;
using testing::FailureOf;
using namespace std::chrono_literals;
using testing::Child;
using testing::ReadText;
using testing::ScratchFolder;
using testing::WriteText;

// Exit code 0 when the child's attempt gave exactly `expected` ("" for success).
int ExitFor(const std::string& got, const std::string& expected) {
    // The verdict has to cross a process boundary, so the child reduces it to an exit status that
    // the parent's expectation can read.
    return got == expected ? 0 : 1;
}

// The fields of a lock line.
std::vector<std::string> Fields(const std::string& line) {
    // Splits at every comma and keeps empty fields, so "a,,b" gives three. A backslash before a
    // comma is not treated as an escape, so the values in the line must hold no commas of their
    // own.
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
        fields.push_back(line.substr(start, comma - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

TEST(WorkbookLock, AnotherProcessWaitsForItAndIsRefusedAfterTheBound) {
    ScratchFolder folder;
    const fs::path book = folder / "book.xlsx";
    WriteText(book, "workbook");
    const WorkbookLock held(book);
    // Built before the child starts, so getpid() names this process, the holder; the 0.2 s is the
    // child's bound of 200ms.
    const std::string expected = book.string() + ": cannot change it: another stimresp process (" +
                                 std::to_string(::getpid()) +
                                 ") has been changing it for more than 0.2 s; try again when it "
                                 "is done";
    // _exit ends the child without running destructors, so its copies of held and folder do not
    // touch the lock or the scratch folder that the parent still uses.
    Child child([&](Child&) {
        ::_exit(ExitFor(FailureOf([&] { WorkbookLock waiting(book, 200ms); }), expected));
    });
    const int status = child.Status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(WorkbookLock, WhileHeldLibreOfficeSeesItsLockFileAndAfterwardsNothingIsLeft) {
    ScratchFolder folder;
    const fs::path book = folder / "book.xlsx";
    WriteText(book, "workbook");
    const fs::path office = folder / ".~lock.book.xlsx#";
    EXPECT_EQ(OfficeLockFileOf(book), office);
    {
        const WorkbookLock held(book);
        const std::string line = ReadText(office);
        ASSERT_TRUE(line.ends_with(";")) << line;
        // The assertion above also stops the test when the lock file is missing and the line is
        // empty, where size() - 1 would wrap around.
        const std::vector<std::string> fields = Fields(line.substr(0, line.size() - 1));
        ASSERT_EQ(fields.size(), 5u) << line;
        const std::string pid = std::to_string(::getpid());
        EXPECT_EQ(fields[0], "stimresp (process " + pid + ")");
        EXPECT_FALSE(fields[1].empty());
        EXPECT_EQ(fields[3].size(), 16u) << "DD.MM.YYYY HH:MM: " << fields[3];
        EXPECT_EQ(fields[4], "stimresp:" + pid);
        // A second lock of the same file in this process only counts.
        fs::create_symlink("book.xlsx", folder / "link.xlsx");
        { const WorkbookLock again(folder / "link.xlsx"); }
        // The lock taken through the link is gone by now, yet the outer one still stands, so the
        // lock file must outlive every release but the last. It also shows that a link and its
        // target count as one workbook.
        EXPECT_TRUE(fs::exists(office));
    }
    EXPECT_FALSE(fs::exists(office));
    EXPECT_EQ(ReadText(book), "workbook");
}

TEST(WorkbookLock, LibreOfficesLockFileRefusesItAndOneOfAKilledProcessOfOursDoesNot) {
    ScratchFolder folder;
    const fs::path book = folder / "book.xlsx";
    WriteText(book, "workbook");
    const fs::path office = folder / ".~lock.book.xlsx#";
    // The fields in order are name, login, host, time and profile. The message takes the login
    // when the name is empty and turns an escaped comma back into a plain one. The last case is
    // told by its stimresp: profile field; its process number lies above the largest that Linux
    // gives out, so no running process can have it.
    const struct {
        const char* name;
        std::string line;
        std::string holder;  // "" when the lock is taken
    } cases[] = {
        {"LibreOffice with a user name",
         "Jane Doe,jane,lab1,05.01.2027 02:01,file:///home/jane/.config/libreoffice/4;",
         "Jane Doe on lab1 since 05.01.2027 02:01"},
        {"LibreOffice without one", ",root,vm,05.01.2027 02:01,file:///tmp/profile;",
         "root on vm since 05.01.2027 02:01"},
        {"a name with an escaped comma", "Doe\\, Jane,jane,lab1,05.01.2027 02:01,x;",
         "Doe, Jane on lab1 since 05.01.2027 02:01"},
        {"a killed process of ours",
         "stimresp (process 99999999),root,vm,05.01.2027 02:01,stimresp:99999999;", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew in each round, since a lock that is taken removes the file when it is
        // released.
        WriteText(office, c.line);
        const std::string failure = FailureOf([&] { WorkbookLock lock(book, 0ms); });
        if (c.holder.empty()) {
            EXPECT_EQ(failure, "");
            // The lock was taken and released inside the lambda, so neither the dead process's
            // lock file nor ours may remain.
            EXPECT_FALSE(fs::exists(office));
        } else {
            EXPECT_EQ(failure, book.string() +
                                   ": cannot change it: it is open in LibreOffice "
                                   "(locked by " +
                                   c.holder +
                                   "); close it there, or remove .~lock.book.xlsx# if no "
                                   "LibreOffice has it open");
            EXPECT_EQ(ReadText(office), c.line);
            // Refused, it let go of our own lock too.
            const int fd = ::open(book.c_str(), O_RDONLY | O_CLOEXEC);
            // A flock belongs to the open file description, so this new one would conflict even
            // with a lock held by this same process. LOCK_NB turns such a conflict into a failure
            // instead of a hang.
            EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            ::close(fd);
        }
    }
    EXPECT_EQ(ReadText(book), "workbook");
}

// The holder saves (a new file renamed over the old one) and lets go; the waiter, which
// waited on the old file, must end up holding the new one.
TEST(WorkbookLock, AWaiterHoldsTheFileThatASaveLeftAtTheName) {
    ScratchFolder folder;
    const fs::path book = folder / "book.xlsx";
    WriteText(book, "old");
    auto held = std::make_unique<WorkbookLock>(book);
    Child waiter([&](Child& self) {
        self.Pause();  // about to wait
        const WorkbookLock lock(book, 30s);
        const int fd = ::open(book.c_str(), O_RDONLY | O_CLOEXEC);
        // This attempt fails only while the file now at the name is locked. Had the waiter kept
        // its lock on the replaced file, the new one would be free, flock would return 0 and the
        // child would report 1.
        const bool holdsTheFileAtTheName = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::_exit(holdsTheFileAtTheName && ReadText(book) == "new" ? 0 : 1);
    });
    ASSERT_TRUE(waiter.AwaitPause());
    waiter.GoOn();
    // The save comes before the release: released first, the waiter could take the old file while
    // it still had the name. A waiter that starts late finds the new file at once, so the
    // expectation holds in either order.
    SaveFileSafely(book, std::vector<uint8_t>{'n', 'e', 'w'});
    held.reset();
    const int status = waiter.Status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(WorkbookLock, ANewWorkbookLocksItsFolderAndWhatCannotBeLockedIsLeftToTheChange) {
    ScratchFolder folder;
    {
        const WorkbookLock fresh(folder / "new.xlsx");
        EXPECT_FALSE(fs::exists(folder / ".~lock.new.xlsx#"));
        // With no file to lock yet, the folder is locked instead, so a different new name in it is
        // refused too. The child exits with 0 when it was refused and 1 when it got the lock.
        Child other([&](Child&) {
            ::_exit(FailureOf([&] { WorkbookLock second(folder / "other.xlsx", 0ms); }).empty()
                        ? 1
                        : 0);
        });
        const int status = other.Status();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    // A plain open of a FIFO for reading waits for a writer, and none exists here, so the
    // constructor must return without such a wait and without an error.
    EXPECT_EQ(FailureOf([&] { WorkbookLock fifo(folder / "fifo", 0ms); }), "");
    EXPECT_EQ(FailureOf([&] { WorkbookLock missing(folder / "no" / "such.xlsx", 0ms); }), "");
    // Only the FIFO is left: locking created neither new.xlsx nor the missing folder, and no lock
    // file stayed behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace stimresp::common
