#pragma once
// An open file descriptor that is closed when it goes out of scope, so no failure path of a
// save has to close it by hand. Closing goes through Sys().close (common/SystemCalls.h).
// Move-only; one owner, any thread.

namespace stimresp::common {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    // Closes now; returns 0, or the errno of a failed close (the descriptor is gone
    // either way, as the kernel has it).
    int Close();
    // Gives the descriptor up without closing it.
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

}  // namespace stimresp::common
