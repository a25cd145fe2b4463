#include "common/FileDescriptor.h"

#include <cerrno>

#include "common/SystemCalls.h"

namespace stimresp::common {

FileDescriptor::~FileDescriptor() {
    Close();
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.Release();
    }
    return *this;
}

int FileDescriptor::Close() {
    if (m_fd < 0) {
        return 0;
    }
    const int fd = Release();
    // Not retried on EINTR: on Linux the descriptor is released whatever close returns.
    return Sys().close(fd) == 0 ? 0 : errno;
}

}  // namespace stimresp::common
