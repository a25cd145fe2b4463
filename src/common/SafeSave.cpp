#include "common/SafeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

namespace stimresp::common {

FileError::FileError(std::string file, std::string reason)
    : std::runtime_error(file.empty() ? reason : file + ": " + reason),
      m_file(std::move(file)),
      m_reason(std::move(reason)) {}

namespace {
std::string DisplayPath(const std::filesystem::path& path) {
    return path.string();
}
}  // namespace

namespace {

std::string SystemReason(int error) {
    return std::strerror(error);
}

// A name that no other save picks at the same moment: pid, a counter and random bits.
std::string TemporaryName(const std::string& targetName) {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return "." + targetName + "." + std::to_string(getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + "-" + std::to_string(random() % 1000000) + ".tmp";
}

}  // namespace

void SaveFileSafely(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                    const ExistingFileCheck& existing) {
    const std::string file = DisplayPath(path);
    auto fail = [&](const std::string& step, int error) {
        throw FileError(file, "cannot save: " + step + ": " + SystemReason(error));
    };

    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const std::string targetName = path.filename().string();
    if (targetName.empty()) {
        throw FileError(file, "cannot save: the path names no file");
    }

    struct stat targetStat;
    const bool targetExists = ::stat(path.c_str(), &targetStat) == 0;
    if (targetExists && S_ISDIR(targetStat.st_mode)) {
        throw FileError(file, "cannot save: it is a folder");
    }
    if (targetExists && existing && S_ISREG(targetStat.st_mode) && targetStat.st_size > 0) {
        if (std::optional<std::string> refusal = existing(path)) {
            throw FileError(file, "cannot save: " + *refusal + "; it is left as it is");
        }
    }

    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder / TemporaryName(targetName);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            fail("cannot create a temporary file in the folder " + DisplayPath(folder), errno);
        }
    }
    if (fd < 0) {
        fail("cannot create a temporary file in the folder " + DisplayPath(folder), EEXIST);
    }

    auto failAndRemove = [&](const std::string& step, int error) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temporary.c_str());
        fail(step, error);
    };

    if (targetExists && ::fchmod(fd, targetStat.st_mode & 07777) != 0) {
        failAndRemove("cannot set the permissions of the temporary file", errno);
    }
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t got = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            failAndRemove("writing the temporary file failed", errno);
        }
        written += static_cast<size_t>(got);
    }
    if (::fsync(fd) != 0) {
        failAndRemove("flushing the temporary file to disk failed", errno);
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        failAndRemove("closing the temporary file failed", errno);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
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
    const std::string file = DisplayPath(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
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
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t got = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            // Give the file back the length it had, so no partial line stays behind.
            if (::ftruncate(fd, before.st_size) != 0) {
            }
            ::close(fd);
            throw FileError(file, "cannot append: writing failed: " + SystemReason(error));
        }
        written += static_cast<size_t>(got);
    }
    if (::close(fd) != 0) {
        throw FileError(file, "cannot append: closing the file failed: " + SystemReason(errno));
    }
}

}  // namespace stimresp::common
