#include "common/OutputTarget.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

#include "common/LinkResolution.h"

namespace stimresp::common {

namespace fs = std::filesystem;

namespace {

constexpr int kStandardOutput = 1;

bool AllDigits(std::string_view text) {
    return !text.empty() && text.size() < 10 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string RealPathOf(const fs::path& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

// N when path names this process's descriptor N (/dev/fd/N, /proc/self/fd/N,
// /proc/thread-self/fd/N, /proc/<our pid>/fd/N, or a link to one), else -1.
int DescriptorNamed(const fs::path& path) {
    const std::string last = path.filename().string();
    if (!AllDigits(last)) {
        return -1;
    }
    const std::string folder = RealPathOf(FolderOf(path));
    const std::string ours = "/proc/" + std::to_string(::getpid());
    const bool processFolder = folder == ours + "/fd";
    const bool threadFolder = folder.starts_with(ours + "/task/") && folder.ends_with("/fd") &&
                              AllDigits(std::string_view(folder).substr(
                                  ours.size() + 6, folder.size() - ours.size() - 9));
    if (!processFolder && !threadFolder) {
        return -1;
    }
    int number = -1;
    std::from_chars(last.data(), last.data() + last.size(), number);
    return number;
}

FileIdentity IdentityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, {}};
}

// A name not yet taken: its real folder and its name.
FileIdentity PendingIdentity(const fs::path& file) {
    const std::string folder = RealPathOf(FolderOf(file));
    return {0, 0,
            (folder.empty() ? FolderOf(file).string() : folder) + "/" + file.filename().string()};
}

OutputTarget DescriptorTarget(const std::string& name, int descriptor, OutputUse use) {
    struct stat info;
    if (::fstat(descriptor, &info) != 0) {
        throw FileError(name,
                        "cannot save: descriptor " + std::to_string(descriptor) + " is not open");
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        throw FileError(name, "cannot save: descriptor " + std::to_string(descriptor) +
                                  " is not open for writing");
    }
    if (use == OutputUse::Workbook) {
        throw FileError(name,
                        "cannot save: a workbook is saved by replacing its file, so it is "
                        "not written to a descriptor; name its file");
    }
    OutputTarget target;
    target.kind = descriptor == kStandardOutput ? OutputKind::Stdout : OutputKind::InPlace;
    target.name = name;
    target.descriptor = descriptor;
    target.identity = IdentityOf(info);
    return target;
}

void WriteAllTo(int fd, std::span<const uint8_t> bytes, const std::string& name) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t got = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (got >= 0) {
            written += static_cast<size_t>(got);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A descriptor left non-blocking by whoever opened it: wait until it drains.
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) {
                continue;
            }
        }
        throw FileError(name, "cannot write: " + SystemReason(errno) +
                                  (written > 0 ? " (after " + std::to_string(written) + " bytes)"
                                               : std::string()));
    }
}

// Opens a FIFO or a character device for writing without blocking on a FIFO that no
// program reads, then makes the descriptor blocking for the write.
int OpenInPlace(const OutputTarget& target) {
    const int fd = ::open(target.file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENXIO) {
            throw FileError(target.name, "cannot write: no program is reading from the FIFO");
        }
        throw FileError(target.name, "cannot open to write: " + SystemReason(errno));
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || IdentityOf(info) != target.identity) {
        ::close(fd);
        throw FileError(target.name, "cannot write: it was replaced since it was checked");
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

}  // namespace

OutputTarget ResolveOutput(const std::string& name, OutputUse use,
                           const ExistingFileCheck& existing) {
    if (name == kStandardStreamName) {
        if (use == OutputUse::Workbook) {
            throw FileError(name,
                            "cannot save: a workbook cannot be written to the standard "
                            "output; name its file");
        }
        return DescriptorTarget(name, kStandardOutput, use);
    }
    int descriptor = -1;
    const ResolvedPath resolved =
        name.empty() ? ResolvedPath{} : ResolveLinks(name, name, [&](const fs::path& path) {
            descriptor = DescriptorNamed(path);
            return descriptor >= 0;
        });
    if (descriptor >= 0) {
        return DescriptorTarget(name, descriptor, use);
    }
    OutputTarget target;
    target.name = name;
    if (use == OutputUse::Stream && resolved.info &&
        (S_ISFIFO(resolved.info->st_mode) || S_ISCHR(resolved.info->st_mode))) {
        target.kind = OutputKind::InPlace;
        target.file = resolved.file;
        target.identity = IdentityOf(*resolved.info);
        return target;
    }
    // Everything else is the safe save's to accept or refuse, with its messages.
    const SaveTarget checked = CheckSaveTarget(name, existing);
    target.kind = OutputKind::Replace;
    target.file = checked.file;
    struct stat info;
    target.identity = checked.exists && ::stat(checked.file.c_str(), &info) == 0
                          ? IdentityOf(info)
                          : PendingIdentity(checked.file);
    return target;
}

void WriteOutput(const OutputTarget& target, std::span<const uint8_t> bytes,
                 std::ostream& standardOutput, const ExistingFileCheck& existing) {
    switch (target.kind) {
        case OutputKind::Replace:
            SaveFileSafely(target.name, bytes, existing);
            return;
        case OutputKind::Stdout:
            standardOutput.write(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<std::streamsize>(bytes.size()));
            standardOutput.flush();
            if (!standardOutput) {
                throw FileError(target.name, "cannot write to the standard output");
            }
            return;
        case OutputKind::InPlace:
            if (target.descriptor >= 0) {
                WriteAllTo(target.descriptor, bytes, target.name);
                return;
            }
            const int fd = OpenInPlace(target);
            try {
                WriteAllTo(fd, bytes, target.name);
            } catch (...) {
                ::close(fd);
                throw;
            }
            if (::close(fd) != 0 && errno != EINTR) {
                throw FileError(target.name, "cannot write: " + SystemReason(errno));
            }
            return;
    }
}

FileDescriptor HoldOpen(OutputTarget& target) {
    if (target.kind != OutputKind::InPlace || target.descriptor >= 0) {
        return {};
    }
    FileDescriptor held(OpenInPlace(target));
    target.descriptor = held.Get();
    return held;
}

const OutputTarget& OutputSet::Add(std::string option, const std::string& name, OutputUse use,
                                   const ExistingFileCheck& existing) {
    OutputTarget target = ResolveOutput(name, use, existing);
    struct stat info;
    const bool device = target.kind == OutputKind::InPlace && target.descriptor < 0 &&
                        ::stat(target.file.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
    for (size_t i = 0; i < m_targets.size() && !device; ++i) {
        if (m_targets[i].identity == target.identity) {
            throw FileError(name, "cannot save: " + option + " names the same file as " +
                                      m_options[i] + "; give each output a file of its own");
        }
    }
    m_options.push_back(std::move(option));
    m_targets.push_back(std::move(target));
    return m_targets.back();
}

fs::path InputPath(const std::string& name) {
    return name == kStandardStreamName ? fs::path("/dev/stdin") : fs::path(name);
}

}  // namespace stimresp::common
