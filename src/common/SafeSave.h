#pragma once
// Saving a file so that a failed or interrupted save leaves the old file as it was. Every
// file the program writes goes through here (workbooks and the text data files).
//
// The target named by the caller is first resolved through symbolic links: the real file
// is replaced and the link stays. Only a regular file or a missing name is ever a target;
// a folder, a device, a FIFO or a socket is refused before anything is opened for writing
// (a FIFO is never opened, so nothing blocks on it). A file the user may not write is
// refused as read-only, for root too (root could write it, but the mode says the user
// wants it kept). An existing non-empty file may also be vetted by the caller (a workbook
// save refuses a file that is not a workbook).
//
// A replace writes the bytes to a new temporary file with a short name in the same folder
// (".stimresp-XXXXXXXX.tmp", so a target name of any length the file system takes
// works), flushes it to the disk and renames it over the real file, an atomic replace;
// then the folder is flushed so the rename itself survives a crash. The new file keeps
// the mode of the one it replaces and, where the program may set them, its owner and
// group; it is a new file, so other hard links to the old one keep the old content. On
// any failure the temporary file is removed and the target is untouched.
//
// Any thread; two saves to the same target at once are not ordered.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "common/FileError.h"

namespace stimresp::common {

// Decides whether an existing, non-empty regular file may be replaced: returns the reason
// to refuse it ("the file exists and is a zip archive, not an OOXML workbook"), or nothing
// to accept it. It is given the real file (links resolved), which it may only read, and
// must open it non-blocking and check it is still a regular file.
using ExistingFileCheck = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// What the file will be written to.
enum class SaveMode {
    Replace,  // a new file renamed over the target: needs a writable folder
    Append,   // written at the end of the target, created when missing
};

struct SaveTarget {
    std::filesystem::path file;  // the real file: the path with its symbolic links resolved
    bool exists = false;         // a regular file is there now (perhaps empty)
};

// Checks, without opening anything for writing, that path may be saved to in the given
// mode: refuses what SaveFileSafely and AppendFileSafely refuse (a target that is not a
// regular file or a missing name, a read-only file, a folder where the file cannot be
// created or replaced, a loop of links, and a file `existing` refuses). For a stream
// that is opened at the start of a run and written buffer by buffer: check at the
// start, so the run fails before it begins. Throws FileError with the message the save
// would give.
SaveTarget CheckSaveTarget(const std::filesystem::path& path,
                           const ExistingFileCheck& existing = {},
                           SaveMode mode = SaveMode::Replace);

// Writes bytes to path as described above (SaveMode::Replace). A new file gets the mode
// of a newly created file (0666 less the umask). `existing` is asked about a non-empty
// file already at the target. Throws FileError.
void SaveFileSafely(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                    const ExistingFileCheck& existing = {});

// Appends bytes to the file at path (links resolved), creating it when it is missing,
// after the checks of CheckSaveTarget in SaveMode::Append. A failed append leaves the
// file with the bytes it had before. Throws FileError.
void AppendFileSafely(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace stimresp::common
