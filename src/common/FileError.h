#pragma once
// The error of every file the program reads or writes: names the file and says why, in one
// line a user can act on:
//   "/home/lab/ai.txt: cannot save: writing the temporary file failed: No space left on device"
//   "/dev/null: cannot save: it is a character device, not a regular file"
//   "book.xlsx: cannot save: it is read-only"
// The workbook file layer throws its own kind of it (spreadsheet::xlsx::XlsxError).

#include <stdexcept>
#include <string>

namespace stimresp::common {

class FileError : public std::runtime_error {
public:
    FileError(std::string file, std::string reason);
    // The file as the caller named it (empty for something that has no file yet).
    const std::string& File() const { return m_file; }
    // Why, without the file name.
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_file;
    std::string m_reason;
};

}  // namespace stimresp::common
