#include "app/StandardOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace stimresp::app {

FdOutputBuffer::FdOutputBuffer(int fd, bool closed) : m_fd(fd), m_error(closed ? EBADF : 0) {
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
}

FdOutputBuffer::~FdOutputBuffer() {
    Flush();
}

bool FdOutputBuffer::WriteOut(const char* data, size_t size) {
    while (size > 0 && m_error == 0) {
        const ssize_t written = ::write(m_fd, data, size);
        if (written < 0) {
            if (errno != EINTR) {
                m_error = errno;
            }
            continue;
        }
        if (written == 0) {
            m_error = EIO;  // no progress: never loop on it
            break;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return m_error == 0;
}

bool FdOutputBuffer::Flush() {
    const bool written = WriteOut(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    return written;
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type c) {
    if (!Flush()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize FdOutputBuffer::xsputn(const char* s, std::streamsize n) {
    if (m_error != 0) {
        return 0;
    }
    const auto size = static_cast<size_t>(n);
    if (size <= static_cast<size_t>(epptr() - pptr())) {
        traits_type::copy(pptr(), s, size);
        pbump(static_cast<int>(n));
        return n;
    }
    // Larger than the room left: what is buffered, then the text itself.
    if (!Flush() || !WriteOut(s, size)) {
        return 0;
    }
    return n;
}

int FdOutputBuffer::sync() {
    return Flush() ? 0 : -1;
}

ClosedStandardDescriptors ReserveStandardDescriptors() {
    ClosedStandardDescriptors closed;
    bool* flags[] = {&closed.input, &closed.output, &closed.error};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            *flags[fd] = true;
            // open() returns the lowest free number: this one, since those below are open.
            const int opened = ::open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) {
                ::close(opened);
            }
        }
    }
    return closed;
}

}  // namespace stimresp::app
