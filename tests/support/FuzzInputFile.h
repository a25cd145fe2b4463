#pragma once
// A fuzz input as a file, for parsers that take a path: an anonymous in-memory file
// (memfd) named through /proc/self/fd, rewritten for every input, so a fuzz target
// touches no disk and leaves nothing behind. One per fuzz target (not thread-safe).

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace stimresp::testing {

class FuzzInputFile {
public:
    FuzzInputFile() : m_fd(memfd_create("fuzz-input", MFD_CLOEXEC)) {
        if (m_fd < 0) {
            std::abort();
        }
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~FuzzInputFile() { close(m_fd); }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    // The file's content becomes the given bytes; returns its path.
    const std::string& Hold(const uint8_t* data, size_t size) {
        if (ftruncate(m_fd, 0) != 0) {
            std::abort();
        }
        size_t done = 0;
        while (done < size) {
            const ssize_t wrote = pwrite(m_fd, data + done, size - done, static_cast<off_t>(done));
            if (wrote <= 0) {
                std::abort();
            }
            done += static_cast<size_t>(wrote);
        }
        return m_path;
    }

private:
    int m_fd;
    std::string m_path;
};

}  // namespace stimresp::testing
