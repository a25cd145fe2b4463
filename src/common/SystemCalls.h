#pragma once
// The few system calls the file layer makes, behind one table, so tests can make any of
// them fail (a full disk, a failing flush, a short write, an interrupted call, a file of
// another owner) as an ordinary user. The program uses the real calls; a test replaces
// the table for a scope with ScopedSystemCalls.
//
// The table is process-wide: a test that replaces it must not save on other threads.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>

namespace stimresp::common {

struct SystemCalls {
    std::function<int(const char* path, int flags, mode_t mode)> open;
    std::function<ssize_t(int fd, const void* data, size_t size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(int fd, mode_t mode)> fchmod;
    std::function<int(int fd, uid_t owner, gid_t group)> fchown;
    std::function<int(int fd, off_t length)> ftruncate;
    std::function<int(int fd)> close;
    std::function<int(const char* from, const char* to)> rename;
    std::function<int(const char* path)> unlink;
    std::function<int(const char* path, struct stat* info)> stat;
    std::function<int(const char* path, struct stat* info)> lstat;
    std::function<int(const char* path, int mode)> access;  // faccessat(AT_FDCWD, AT_EACCESS)
    std::function<uid_t()> geteuid;

    // The real calls.
    static SystemCalls Real();
};

// The table in use.
const SystemCalls& Sys();

// Puts calls in place for the scope; the table before comes back at its end.
class ScopedSystemCalls {
public:
    explicit ScopedSystemCalls(SystemCalls calls);
    ~ScopedSystemCalls();
    ScopedSystemCalls(const ScopedSystemCalls&) = delete;
    ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

private:
    SystemCalls m_calls;
    const SystemCalls* m_previous;
};

}  // namespace stimresp::common
