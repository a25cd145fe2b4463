#include "common/SystemCalls.h"

#include <unistd.h>

#include <atomic>

namespace stimresp::common {

namespace {

const SystemCalls& RealCalls() {
    static const SystemCalls calls = SystemCalls::Real();
    return calls;
}

std::atomic<const SystemCalls*> g_calls{nullptr};

}  // namespace

SystemCalls SystemCalls::Real() {
    SystemCalls calls;
    calls.open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
    calls.write = [](int fd, const void* data, size_t size) { return ::write(fd, data, size); };
    calls.fsync = [](int fd) { return ::fsync(fd); };
    calls.fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); };
    calls.fchown = [](int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); };
    calls.ftruncate = [](int fd, off_t length) { return ::ftruncate(fd, length); };
    calls.close = [](int fd) { return ::close(fd); };
    calls.rename = [](const char* from, const char* to) { return ::rename(from, to); };
    calls.unlink = [](const char* path) { return ::unlink(path); };
    calls.stat = [](const char* path, struct stat* info) { return ::stat(path, info); };
    calls.lstat = [](const char* path, struct stat* info) { return ::lstat(path, info); };
    calls.access = [](const char* path, int mode) {
        return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS);
    };
    calls.geteuid = [] { return ::geteuid(); };
    return calls;
}

const SystemCalls& Sys() {
    const SystemCalls* calls = g_calls.load(std::memory_order_acquire);
    return calls != nullptr ? *calls : RealCalls();
}

ScopedSystemCalls::ScopedSystemCalls(SystemCalls calls)
    : m_calls(std::move(calls)), m_previous(g_calls.load()) {
    g_calls.store(&m_calls, std::memory_order_release);
}

ScopedSystemCalls::~ScopedSystemCalls() {
    g_calls.store(m_previous, std::memory_order_release);
}

}  // namespace stimresp::common
