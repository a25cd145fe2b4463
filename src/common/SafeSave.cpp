#include "common/SafeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <string>

#include "common/LinkResolution.h"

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
    if (::faccessat(AT_FDCWD, path.c_str(), wanted, AT_EACCESS) != 0) {
        error = errno;
    } else if (::geteuid() == 0 && (info.st_mode & 0222) == 0) {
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
        if (::stat(folder.c_str(), &folderInfo) != 0) {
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

// A short name that no other save picks at the same moment.
std::string TemporaryName() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = ".stimresp-";
    uint64_t bits = random();
    for (int i = 0; i < 8; ++i, bits >>= 4) {
        name += kHex[bits & 15];
    }
    return name + ".tmp";
}

bool WriteAll(int fd, std::span<const uint8_t> bytes, int& error) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t got = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return false;
        }
        written += static_cast<size_t>(got);
    }
    return true;
}

// The temporary file gets the owner and group of the file it replaces, as far as the
// program may set them: the owner needs privilege, the group one the user is in. Set
// before the mode, since a change of owner clears the set-user-ID bits.
void CopyOwner(int fd, const struct stat& from) {
    if (::fchown(fd, from.st_uid, from.st_gid) == 0) {
        return;
    }
    if (::fchown(fd, static_cast<uid_t>(-1), from.st_gid) == 0) {
        return;
    }
    // Neither may be set: the new file is the caller's, as any editor's save makes it.
}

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

    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder / TemporaryName();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    target.info ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) {
            fail("cannot create a temporary file in the folder " + folder.string(), errno);
        }
    }
    if (fd < 0) {
        fail("cannot create a temporary file in the folder " + folder.string(), EEXIST);
    }

    auto failAndRemove = [&](const std::string& step, int error) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temporary.c_str());
        fail(step, error);
    };

    if (target.info) {
        CopyOwner(fd, *target.info);
        if (::fchmod(fd, target.info->st_mode & 07777) != 0) {
            failAndRemove("cannot set the permissions of the temporary file", errno);
        }
    }
    int error = 0;
    if (!WriteAll(fd, bytes, error)) {
        failAndRemove("writing the temporary file failed", error);
    }
    if (::fsync(fd) != 0) {
        failAndRemove("flushing the temporary file to disk failed", errno);
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        failAndRemove("closing the temporary file failed", errno);
    }
    // The target again, right before the rename: something else may have been put there
    // while the bytes were written.
    struct stat now;
    if (::lstat(target.file.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
        ::unlink(temporary.c_str());
        throw FileError(file, "cannot save: " + target.Says("was replaced by " +
                                                            std::string(KindOf(now.st_mode)) +
                                                            " during the save"));
    }
    if (::rename(temporary.c_str(), target.file.c_str()) != 0) {
        failAndRemove("cannot replace the file with the temporary file", errno);
    }
    // The data are safe at this point; a folder that cannot be flushed (some file systems
    // refuse fsync on folders) does not make the save fail.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

void AppendFileSafely(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    const std::string file = path.string();
    const Resolved target = Inspect(path, {}, SaveMode::Append);
    // O_NONBLOCK and O_NOFOLLOW: should the name have become a FIFO or a link since the
    // check, the open neither blocks nor follows it; the type is checked again below.
    const int fd = ::open(
        target.file.c_str(),
        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0666);
    if (fd < 0) {
        throw FileError(file, "cannot open the file to append: " + SystemReason(errno));
    }
    struct stat before;
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
        const int error = errno;
        ::close(fd);
        throw FileError(file, "cannot append: not a regular file" +
                                  (error ? ": " + SystemReason(error) : std::string()));
    }
    int error = 0;
    if (!WriteAll(fd, bytes, error)) {
        // Give the file back the length it had, so no partial line stays behind.
        const int truncated = ::ftruncate(fd, before.st_size);
        ::close(fd);
        throw FileError(
            file, "cannot append: writing failed: " + SystemReason(error) +
                      (truncated == 0 ? std::string() : "; the file keeps the bytes written"));
    }
    if (::close(fd) != 0) {
        throw FileError(file, "cannot append: closing the file failed: " + SystemReason(errno));
    }
}

}  // namespace stimresp::common
