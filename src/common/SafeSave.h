#pragma once
// Saving a file so that a failed or interrupted save leaves the old file as it was: the
// bytes go to a new temporary file in the same folder, are flushed to the disk, and the
// temporary file is renamed over the target (an atomic replace on one file system); then
// the folder is flushed so the rename itself survives a crash. On any failure the
// temporary file is removed and the target is untouched. Every file the program writes
// goes through here (workbooks and the text data files).
//
// Any thread; two saves to the same target at once are not ordered.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace stimresp::common {

// A file that could not be saved or checked: names the file and says why, in one line:
//   "/home/lab/ai.txt: cannot save: writing the temporary file failed: No space left on device"
class FileError : public std::runtime_error {
public:
    FileError(std::string file, std::string reason);
    const std::string& File() const { return m_file; }      // as the caller named it
    const std::string& Reason() const { return m_reason; }  // without the file name

private:
    std::string m_file;
    std::string m_reason;
};

// Decides whether an existing, non-empty regular file may be replaced: returns the reason
// to refuse it ("it is a zip archive, not an OOXML spreadsheet"), or nothing to accept it.
using ExistingFileCheck = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// Writes bytes to path as described above. A replaced file keeps its permission bits; a
// new file gets those of a newly created file (0666 less the umask). `existing` is asked
// about a non-empty file already at the target. Throws FileError.
void SaveFileSafely(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                    const ExistingFileCheck& existing = {});

// Appends bytes to the file at path, creating it when it is missing. A failed append
// leaves the file with the bytes it had before. Throws FileError.
void AppendFileSafely(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace stimresp::common
