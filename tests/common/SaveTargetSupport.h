#pragma once
// Fixtures for tests of saves onto hostile targets: a scratch folder that can hold a small
// file system of its own, and a snapshot of every entry of a folder (kind, mode, owner,
// link target and bytes), to show what a save changed and that it left nothing behind.
//
// The small file system is a tmpfs mounted in a mount namespace of the test process's
// own, so it vanishes with the process whatever happens; mounting needs root (as does
// mknod), which the CI runs have.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/FileError.h"

namespace stimresp::testing {

inline std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// The message of the FileError that f throws, or "" when it throws none.
template <typename F>
std::string FailureOf(F&& f) {
    try {
        f();
    } catch (const common::FileError& error) {
        return error.what();
    }
    return "";
}

inline bool RunningAsRoot() {
    return ::geteuid() == 0;
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// One entry of a folder as a save may change it.
struct EntryState {
    char kind = '?';  // 'f' file, 'd' folder, 'l' link, 'c' character device, 'p' FIFO, ...
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    ino_t inode = 0;
    std::string content;  // a file's bytes, a link's target
    bool operator==(const EntryState&) const = default;
};

// Every entry below folder by its path relative to folder; a FIFO or device is never
// opened.
inline std::map<std::string, EntryState> Snapshot(const std::filesystem::path& folder) {
    std::map<std::string, EntryState> entries;
    for (auto it = std::filesystem::recursive_directory_iterator(folder);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::filesystem::path path = it->path();
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0) {
            continue;
        }
        EntryState entry;
        entry.mode = info.st_mode & 07777;
        entry.owner = info.st_uid;
        entry.group = info.st_gid;
        entry.inode = info.st_ino;
        if (S_ISREG(info.st_mode)) {
            entry.kind = 'f';
            entry.content = ReadText(path);
        } else if (S_ISDIR(info.st_mode)) {
            entry.kind = 'd';
        } else if (S_ISLNK(info.st_mode)) {
            entry.kind = 'l';
            entry.content = std::filesystem::read_symlink(path).string();
        } else if (S_ISCHR(info.st_mode)) {
            entry.kind = 'c';
        } else if (S_ISFIFO(info.st_mode)) {
            entry.kind = 'p';
        }
        entries[path.lexically_relative(folder).string()] = entry;
    }
    return entries;
}

// A fresh folder under the system's temporary folder, removed with everything in it
// (small file systems unmounted first).
class ScratchFolder {
public:
    ScratchFolder() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = std::filesystem::temp_directory_path() /
                 ("stimresp-save-" + std::to_string(::getpid()) + "-" + test->name());
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder() {
        for (const auto& mount : m_mounts) {
            ::umount2(mount.c_str(), MNT_DETACH);
        }
        std::error_code ignored;
        // Folders made read-only by a test must be writable again to be emptied.
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                ::chmod(it->path().c_str(), 0755);
            }
        }
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    // Mounts a tmpfs of `bytes` at the new folder `name` and returns its path; the mount
    // lives in this process's own mount namespace. Fails the test when it cannot.
    std::filesystem::path MountSmallFileSystem(const std::string& name, size_t bytes) {
        static const bool privateNamespace = [] {
            return ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        }();
        const std::filesystem::path point = m_path / name;
        std::filesystem::create_directory(point);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (!privateNamespace ||
            ::mount("tmpfs", point.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            ADD_FAILURE() << "cannot mount a small tmpfs at " << point << ": "
                          << std::strerror(errno) << " (the test needs root)";
            return point;
        }
        m_mounts.push_back(point);
        return point;
    }

private:
    std::filesystem::path m_path;
    std::vector<std::filesystem::path> m_mounts;
};

// Writes to path until the file system is full; returns the bytes written.
inline size_t FillFileSystem(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        ADD_FAILURE() << "cannot create " << path << ": " << std::strerror(errno);
        return 0;
    }
    const std::string chunk(512, 'f');
    size_t total = 0;
    for (;;) {
        const ssize_t written = ::write(fd, chunk.data(), chunk.size());
        if (written <= 0) {
            break;
        }
        total += static_cast<size_t>(written);
    }
    // Byte by byte into the last partial block.
    while (::write(fd, "f", 1) == 1) {
        ++total;
    }
    ::close(fd);
    return total;
}

}  // namespace stimresp::testing
