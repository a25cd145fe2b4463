#pragma once
// A workbook held for the whole of a read-modify-write, so no update is lost to another
// that read the same old file, and no change is made under a spreadsheet program that
// has the file open.
//
// Two locks, both taken by the constructor and let go by the destructor:
//  - Our own processes: an advisory flock(2) on the workbook file itself (on its folder
//    while the file does not exist yet). A second process waits for it up to a bound,
//    then is refused. A safe save renames a new file over the old one, so a waiter that
//    gets the lock of a file that is no longer at the name tries again with the new one.
//    Within one process the lock is shared: a second WorkbookLock of the same file only
//    counts (the program's threads do not change one workbook at once).
//  - Spreadsheet programs: the lock file LibreOffice keeps beside a document it has open,
//    ".~lock.NAME#", one line "NAME,USER,HOST,DD.MM.YYYY HH:MM,PROFILE;" (NAME may be
//    empty). One that is there and not ours refuses the lock, naming who holds it; while
//    we hold the workbook we write one of ours, so LibreOffice says the file is in use.
//    LibreOffice leaves its lock file behind when it crashes: the message says to remove
//    it when no LibreOffice has the file open.
//
// Any thread; the object is owned by one.

#include <chrono>
#include <filesystem>
#include <string>

#include "common/FileError.h"

namespace stimresp::common {

// How long our other processes are waited for, by default: far longer than an update or
// a recalculation takes, far shorter than a sweep that holds its workbook.
inline constexpr std::chrono::milliseconds kWorkbookLockWait{10000};

// The name of the lock file a spreadsheet program keeps for the workbook at path.
std::filesystem::path OfficeLockFileOf(const std::filesystem::path& path);

class WorkbookLock {
public:
    // Locks the workbook at path (links resolved). Throws FileError naming path:
    //   "book.xlsx: cannot change it: another stimresp process (1234) has been changing it
    //    for more than 10 s; try again when it is done"
    //   "book.xlsx: cannot change it: it is open in LibreOffice (locked by Jane Doe on lab1
    //    since 05.01.2027 02:01); close it there, or remove .~lock.book.xlsx# if no
    //    LibreOffice has it open"
    explicit WorkbookLock(const std::filesystem::path& path,
                          std::chrono::milliseconds wait = kWorkbookLockWait);
    ~WorkbookLock();
    WorkbookLock(const WorkbookLock&) = delete;
    WorkbookLock& operator=(const WorkbookLock&) = delete;

private:
    std::string m_key;  // the real file's path: the process-wide record of this lock
};

}  // namespace stimresp::common
