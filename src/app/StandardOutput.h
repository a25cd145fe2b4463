#pragma once
// The process's standard output for the verbs, with every write checked: a write or
// flush that fails is remembered, so the program can end with exit code 2 and say why
// instead of reporting success over lost output (a full disk, /dev/full, a closed
// descriptor). Main thread only.

#include <array>
#include <streambuf>

namespace stimresp::app {

// A stream buffer over a file descriptor. After the first failed write it takes no more
// output (the stream sets badbit); Error() tells why.
class FdOutputBuffer : public std::streambuf {
public:
    // closed: the descriptor was not open when the program started (see
    // ReserveStandardDescriptors): every write fails with EBADF.
    explicit FdOutputBuffer(int fd, bool closed = false);
    ~FdOutputBuffer() override;

    // Writes what is buffered; false once any write has failed.
    bool Flush();
    // The errno of the first failed write, 0 while none failed.
    int Error() const { return m_error; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool WriteOut(const char* data, size_t size);

    int m_fd;
    int m_error = 0;
    std::array<char, 65536> m_buffer;
};

// Which of the descriptors 0, 1 and 2 were closed at start. Each closed one is opened on
// /dev/null, so that no file the program opens later takes its number (a workbook's
// temporary file opened as descriptor 1 would receive the program's output).
struct ClosedStandardDescriptors {
    bool input = false;
    bool output = false;
    bool error = false;
};
ClosedStandardDescriptors ReserveStandardDescriptors();

}  // namespace stimresp::app
