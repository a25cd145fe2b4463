#pragma once
// Following the symbolic links of a name the user gave to the real file behind it, by hand
// and one link at a time, so a save can replace the file a link points to and keep the
// link, and messages can say where a link led. Used by the safe save and the output
// targets; any thread.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace stimresp::common {

// The target with its links resolved, and how the messages speak of it.
struct ResolvedPath {
    std::filesystem::path file;
    bool viaLink = false;
    std::optional<struct stat> info;  // lstat of file; empty when the name is missing

    // "it is a folder", or "it is a link to real/x, which is a folder".
    std::string Says(const std::string& predicate) const;
};

// Returns true to stop the resolution at this name (a link not to be followed further).
using StopAtName = std::function<bool(const std::filesystem::path&)>;

// Follows path's links (at most 40, as the kernel does). A link of another user in a
// sticky folder that everyone may write to is not followed (the kernel's rule for /tmp).
// `stopAt` is asked about path and every name a link leads to, before it is examined;
// when it says stop, that name is returned as it is (viaLink set when a link led there,
// info empty). Throws FileError(file, "cannot save: ...").
ResolvedPath ResolveLinks(const std::filesystem::path& path, const std::string& file,
                          const StopAtName& stopAt = {});

// "a character device", "a FIFO (named pipe)", ... for what is not a regular file.
const char* KindOf(mode_t mode);

// The folder a file is in ("." for a bare name).
std::filesystem::path FolderOf(const std::filesystem::path& file);

// The system's text for an errno value.
std::string SystemReason(int error);

}  // namespace stimresp::common
