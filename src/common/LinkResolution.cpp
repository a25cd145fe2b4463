#include "common/LinkResolution.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "common/FileError.h"
#include "common/SystemCalls.h"

namespace stimresp::common {

namespace fs = std::filesystem;

namespace {

// The kernel follows at most 40 links in one lookup; so do we.
constexpr int kMaxLinks = 40;

// A link in a folder that everyone may write to and that has the sticky bit is followed
// only when its owner is the caller or the folder's owner: the kernel's rule for such
// folders (/tmp), kept here because the links are resolved by hand.
bool IsProtectedLink(const fs::path& link, const struct stat& linkInfo) {
    struct stat folder;
    if (Sys().stat(FolderOf(link).c_str(), &folder) != 0) {
        return false;
    }
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return shared && linkInfo.st_uid != Sys().geteuid() && linkInfo.st_uid != folder.st_uid;
}

}  // namespace

std::string ResolvedPath::Says(const std::string& predicate) const {
    if (!viaLink) {
        return "it " + predicate;
    }
    return "it is a link to " + file.string() + ", which " + predicate;
}

std::string SystemReason(int error) {
    return std::strerror(error);
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO (named pipe)";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    return "not a regular file";
}

fs::path FolderOf(const fs::path& file) {
    fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

ResolvedPath ResolveLinks(const fs::path& path, const std::string& file, const StopAtName& stopAt) {
    ResolvedPath resolved;
    resolved.file = path;
    for (int links = 0;; ++links) {
        if (stopAt && stopAt(resolved.file)) {
            return resolved;
        }
        struct stat info;
        if (Sys().lstat(resolved.file.c_str(), &info) != 0) {
            const int error = errno;
            if (error == ENOENT) {
                return resolved;  // a missing name; its folder is checked later
            }
            throw FileError(
                file, "cannot save: " +
                          (resolved.viaLink ? "it is a link to " + resolved.file.string() + ": "
                                            : std::string()) +
                          SystemReason(error));
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved.info = info;
            return resolved;
        }
        if (links == kMaxLinks) {
            throw FileError(file, "cannot save: " + SystemReason(ELOOP));
        }
        if (IsProtectedLink(resolved.file, info)) {
            throw FileError(file, "cannot save: " + resolved.file.string() +
                                      " is a symbolic link of another user in a shared folder "
                                      "(sticky and writable by everyone); it is not followed");
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(resolved.file.c_str(), target.data(), target.size());
        if (length < 0) {
            throw FileError(file, "cannot save: cannot read the symbolic link " +
                                      resolved.file.string() + ": " + SystemReason(errno));
        }
        target.resize(static_cast<size_t>(length));
        const fs::path next(target);
        // Not normalised: ".." after a folder that is itself a link means the parent of
        // the real folder, which only the kernel's lookup gets right.
        resolved.file = next.is_absolute() || resolved.file.parent_path().empty()
                            ? next
                            : resolved.file.parent_path() / next;
        resolved.viaLink = true;
    }
}

}  // namespace stimresp::common
