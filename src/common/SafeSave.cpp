#include "common/SafeSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <string>

#include "common/DeferredTermination.h"
#include "common/FileDescriptor.h"
#include "common/LinkResolution.h"
#include "common/SystemCalls.h"

namespace stimresp::common {

namespace {

namespace fs = std::filesystem;

using Resolved = ResolvedPath;

// Whether the caller may write to the file, or create and remove files in the folder.
// Root may write everything, so for root the mode decides: no write bit at all means
// the user wants it kept.
bool MayWrite(const fs::path& path, const struct stat& info, int& error) {
    error = 0;
    const int wanted = S_ISDIR(info.st_mode) ? W_OK | X_OK : W_OK;
    if (Sys().access(path.c_str(), wanted) != 0) {
        error = errno;
    } else if (Sys().geteuid() == 0 && (info.st_mode & 0222) == 0) {
        error = EACCES;
    }
    return error == 0;
}

// The predicate for a file or folder that MayWrite refused.
std::string NotWritable(int error) {
    if (error == EROFS) {
        return "is on a read-only file system";
    }
    if (error == EACCES || error == EPERM) {
        return "is read-only";
    }
    return "cannot be written: " + SystemReason(error);
}

Resolved Inspect(const fs::path& path, const ExistingFileCheck& existing, SaveMode mode) {
    const std::string file = path.string();
    if (path.empty()) {
        throw FileError(file, "cannot save: the path names no file");
    }
    Resolved target = ResolveLinks(path, file);
    // "it is a link to real/x; " before what is said of the real file's folder or content.
    const std::string linkNote =
        target.viaLink ? "it is a link to " + target.file.string() + "; " : std::string();
    if (target.info) {
        const struct stat& info = *target.info;
        if (S_ISDIR(info.st_mode)) {
            throw FileError(file, "cannot save: " + target.Says("is a folder"));
        }
        if (!S_ISREG(info.st_mode)) {
            throw FileError(
                file, "cannot save: " + target.Says("is " + std::string(KindOf(info.st_mode)) +
                                                    ", not a regular file"));
        }
        int error = 0;
        if (!MayWrite(target.file, info, error)) {
            throw FileError(file, "cannot save: " + target.Says(NotWritable(error)));
        }
    } else if (target.file.filename().empty()) {
        throw FileError(file, "cannot save: the path names no file");
    }

    if (mode == SaveMode::Replace || !target.info) {
        const fs::path folder = FolderOf(target.file);
        struct stat folderInfo;
        if (Sys().stat(folder.c_str(), &folderInfo) != 0) {
            throw FileError(file, "cannot save: " + linkNote + "the folder " + folder.string() +
                                      ": " + SystemReason(errno));
        }
        if (!S_ISDIR(folderInfo.st_mode)) {
            throw FileError(file,
                            "cannot save: " + linkNote + folder.string() + " is not a folder");
        }
        int error = 0;
        if (!MayWrite(folder, folderInfo, error)) {
            throw FileError(file, "cannot save: " + linkNote + "the folder " + folder.string() +
                                      " " + NotWritable(error));
        }
    }

    if (target.info && target.info->st_size > 0 && existing) {
        if (std::optional<std::string> refusal = existing(target.file)) {
            throw FileError(file, "cannot save: " + linkNote + *refusal + "; it is left as it is");
        }
    }
    return target;
}

constexpr std::string_view kTemporaryPrefix = ".stimresp-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// A short name that no other save picks at the same moment, with the writer's process:
// ".stimresp-<pid>-<8 hex digits>.tmp".
std::string TemporaryName() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-";
    uint64_t bits = random();
    for (int i = 0; i < 8; ++i, bits >>= 4) {
        name += kHex[bits & 15];
    }
    return name + std::string(kTemporarySuffix);
}

// The writer's process of a temporary file of ours, or nothing for any other name.
std::optional<pid_t> WriterOf(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
        return std::nullopt;
    }
    name.remove_prefix(kTemporaryPrefix.size());
    name.remove_suffix(kTemporarySuffix.size());
    const size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10 ||
        name.find_first_not_of("0123456789") != dash || name.size() - dash - 1 != 8 ||
        name.substr(dash + 1).find_first_not_of("0123456789abcdef") != std::string_view::npos) {
        return std::nullopt;
    }
    pid_t pid = 0;
    for (const char digit : name.substr(0, dash)) {
        pid = pid * 10 + (digit - '0');
    }
    return pid;
}

// Removes the temporary files that saves killed in this folder left behind: a file of
// ours by its name, of this user, whose writer holds no lock on it (a live save holds
// one from the moment it creates the file) and whose process is gone. Best effort.
void RemoveDeadTemporaryFiles(const fs::path& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::optional<pid_t> writer = WriterOf(entry->d_name);
        if (!writer || *writer == ::getpid() || ::kill(*writer, 0) == 0 || errno != ESRCH) {
            continue;
        }
        const fs::path file = folder / entry->d_name;
        FileDescriptor fd(
            Sys().open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0));
        struct stat info;
        if (!fd.IsOpen() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != Sys().geteuid() || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        Sys().unlink(file.c_str());
    }
    ::closedir(listing);
}

// Writes all of bytes, through short writes and interrupted calls. Returns 0 or errno.
int WriteAll(int fd, std::span<const uint8_t> bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t got = Sys().write(fd, bytes.data() + written, bytes.size() - written);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            return EIO;  // a write that makes no progress would loop for ever
        }
        written += static_cast<size_t>(got);
    }
    return 0;
}

// The temporary file gets the owner and group of the file it replaces, as far as the
// program may set them: the owner needs privilege, the group one the user is in. Set
// before the mode, since a change of owner clears the set-user-ID bits.
void CopyOwner(int fd, const struct stat& from) {
    if (Sys().fchown(fd, from.st_uid, from.st_gid) == 0) {
        return;
    }
    if (Sys().fchown(fd, static_cast<uid_t>(-1), from.st_gid) == 0) {
        return;
    }
    // Neither may be set: the new file is the caller's, as any editor's save makes it.
}

// A temporary file that is removed unless it was renamed into place.
class TemporaryFile {
public:
    TemporaryFile(const fs::path& folder, mode_t mode, const std::string& file) {
        for (int attempt = 0; attempt < 100 && !m_fd.IsOpen(); ++attempt) {
            m_path = folder / TemporaryName();
            m_fd = FileDescriptor(Sys().open(
                m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
            if (!m_fd.IsOpen() && errno != EEXIST) {
                break;
            }
        }
        if (!m_fd.IsOpen()) {
            throw FileError(file, "cannot save: cannot create a temporary file in the folder " +
                                      folder.string() + ": " + SystemReason(errno));
        }
        // Held until the file is renamed or removed: the mark of a live save for
        // RemoveDeadTemporaryFiles.
        ::flock(m_fd.Get(), LOCK_EX | LOCK_NB);
    }
    ~TemporaryFile() {
        if (!m_renamed) {
            m_fd.Close();
            Sys().unlink(m_path.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    FileDescriptor& Descriptor() { return m_fd; }
    const fs::path& Path() const { return m_path; }
    void Renamed() { m_renamed = true; }

private:
    fs::path m_path;
    FileDescriptor m_fd;
    bool m_renamed = false;
};

}  // namespace

SaveTarget CheckSaveTarget(const std::filesystem::path& path, const ExistingFileCheck& existing,
                           SaveMode mode) {
    const Resolved target = Inspect(path, existing, mode);
    return {target.file, target.info.has_value()};
}

void SaveFileSafely(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                    const ExistingFileCheck& existing) {
    const std::string file = path.string();
    const Resolved target = Inspect(path, existing, SaveMode::Replace);
    const fs::path folder = FolderOf(target.file);
    auto fail = [&](const std::string& step, int error) {
        throw FileError(file, "cannot save: " + step + ": " + SystemReason(error));
    };

    RemoveDeadTemporaryFiles(folder);
    TemporaryFile temporary(folder, target.info ? 0600 : 0666, file);
    FileDescriptor& fd = temporary.Descriptor();
    if (target.info) {
        CopyOwner(fd.Get(), *target.info);
        if (Sys().fchmod(fd.Get(), target.info->st_mode & 07777) != 0) {
            fail("cannot set the permissions of the temporary file", errno);
        }
    }
    if (const int error = WriteAll(fd.Get(), bytes)) {
        fail("writing the temporary file failed", error);
    }
    if (Sys().fsync(fd.Get()) != 0) {
        fail("flushing the temporary file to disk failed", errno);
    }
    // From here the file is unlocked; the writer's live process marks it as a live save's.
    if (const int error = fd.Close()) {
        fail("closing the temporary file failed", error);
    }
    // The target again, right before the rename: something else may have been put there
    // while the bytes were written.
    struct stat now;
    if (Sys().lstat(target.file.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
        throw FileError(file, "cannot save: " + target.Says("was replaced by " +
                                                            std::string(KindOf(now.st_mode)) +
                                                            " during the save"));
    }
    if (Sys().rename(temporary.Path().c_str(), target.file.c_str()) != 0) {
        fail("cannot replace the file with the temporary file", errno);
    }
    temporary.Renamed();
    // The data are safe at this point; a folder that cannot be flushed (some file systems
    // refuse fsync on folders) does not make the save fail.
    const FileDescriptor folderFd(
        Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (folderFd.IsOpen()) {
        Sys().fsync(folderFd.Get());
    }
}

void AppendFileSafely(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    const std::string file = path.string();
    const Resolved target = Inspect(path, {}, SaveMode::Append);
    // O_NONBLOCK and O_NOFOLLOW: should the name have become a FIFO or a link since the
    // check, the open neither blocks nor follows it; the type is checked again below.
    FileDescriptor fd(Sys().open(
        target.file.c_str(),
        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0666));
    if (!fd.IsOpen()) {
        throw FileError(file, "cannot open the file to append: " + SystemReason(errno));
    }
    struct stat before;
    if (::fstat(fd.Get(), &before) != 0 || !S_ISREG(before.st_mode)) {
        const int error = errno;
        throw FileError(file, "cannot append: not a regular file" +
                                  (error ? ": " + SystemReason(error) : std::string()));
    }
    {
        // The block goes in whole or not at all, a kill meanwhile included.
        const DeferredTermination wholeBlock;
        if (const int error = WriteAll(fd.Get(), bytes)) {
            // Give the file back the length it had, so no partial line stays behind.
            const int truncated = Sys().ftruncate(fd.Get(), before.st_size);
            throw FileError(
                file, "cannot append: writing failed: " + SystemReason(error) +
                          (truncated == 0 ? std::string() : "; the file keeps the bytes written"));
        }
    }
    if (const int error = fd.Close()) {
        throw FileError(file, "cannot append: closing the file failed: " + SystemReason(error));
    }
}

}  // namespace stimresp::common
