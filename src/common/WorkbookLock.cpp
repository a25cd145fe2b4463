#include "common/WorkbookLock.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/FileDescriptor.h"
#include "common/LinkResolution.h"

namespace stimresp::common {

namespace fs = std::filesystem;

namespace {

// The profile field of our own lock files: "stimresp:<pid>".
constexpr std::string_view kOurProfile = "stimresp:";
// Far larger than any lock line; a larger file is not one.
constexpr size_t kMaxLockFileBytes = 4096;

struct Held {
    FileDescriptor fd;
    int count = 0;
    fs::path officeLock;
    std::string officeContent;  // what we wrote there; empty when we wrote nothing
};

std::mutex g_mutex;
std::map<std::string, Held>& HeldLocks() {
    static std::map<std::string, Held> held;
    return held;
}

// A forked child does not hold its parent's workbooks: it forgets them (closing its
// copies of the descriptors leaves the parent's locks as they are).
void ForgetInForkedChild() {
    for (auto& [key, held] : HeldLocks()) {
        ::close(held.fd.Release());
    }
    HeldLocks().clear();
}

// The real file behind path, absolute, as the key of the record.
fs::path RealFile(const fs::path& path) {
    fs::path file = path;
    try {
        file = ResolveLinks(path, path.string()).file;
    } catch (const FileError&) {
        // A link that cannot be followed: the save will say so; lock the name itself.
    }
    return fs::absolute(file).lexically_normal();
}

std::optional<std::string> ReadSmallFile(const fs::path& path) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info;
    if (!fd.IsOpen() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    std::string content(kMaxLockFileBytes, '\0');
    const ssize_t got = ::pread(fd.Get(), content.data(), content.size(), 0);
    if (got < 0) {
        return std::nullopt;
    }
    content.resize(static_cast<size_t>(got));
    return content;
}

// The fields of a lock line: name, user, host, date, profile.
std::vector<std::string> FieldsOf(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ';')) {
        line.pop_back();
    }
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            field += line[++i];  // LibreOffice escapes ',' and ';' in a field with '\'
        } else if (line[i] == ',') {
            fields.push_back(std::move(field));
            field.clear();
        } else {
            field += line[i];
        }
    }
    fields.push_back(std::move(field));
    fields.resize(std::max<size_t>(fields.size(), 5));
    return fields;
}

bool IsOurs(const std::vector<std::string>& fields) {
    return fields[4].starts_with(kOurProfile);
}

// "Jane Doe on lab1 since 05.01.2027 02:01", from what the line holds.
std::string HolderOf(const std::vector<std::string>& fields) {
    std::string who = !fields[0].empty() ? fields[0] : !fields[1].empty() ? fields[1] : "someone";
    if (!fields[2].empty()) {
        who += " on " + fields[2];
    }
    if (!fields[3].empty()) {
        who += " since " + fields[3];
    }
    return who;
}

std::string Escaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == ',' || c == ';' || c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

std::string OurLockLine() {
    const std::string pid = std::to_string(::getpid());
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const passwd* user = ::getpwuid(::geteuid());
    char date[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%d.%m.%Y %H:%M", &local);
    return Escaped("stimresp (process " + pid + ")") + "," +
           Escaped(user != nullptr ? user->pw_name : std::to_string(::geteuid())) + "," +
           Escaped(host) + "," + date + "," + std::string(kOurProfile) + pid + ";";
}

std::string Seconds(std::chrono::milliseconds wait) {
    const auto tenths = (wait.count() + 50) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") +
           " s";
}

// Our lock of `locked` (the file, or its folder while the file does not exist), taken on
// the one that is at the name once we hold it. Waits up to `wait` for our other
// processes. Empty when there is nothing to lock (the name went away: the change itself
// then says what is missing).
FileDescriptor LockFile(const fs::path& locked, const std::string& name,
                        std::chrono::milliseconds wait, const fs::path& officeLock) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        FileDescriptor fd(::open(locked.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!fd.IsOpen()) {
            if (errno == ENOENT) {
                return fd;
            }
            throw FileError(name, "cannot change it: cannot lock " + locked.string() + ": " +
                                      SystemReason(errno));
        }
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            struct stat ours;
            struct stat now;
            if (::fstat(fd.Get(), &ours) == 0 && ::stat(locked.c_str(), &now) == 0 &&
                ours.st_dev == now.st_dev && ours.st_ino == now.st_ino) {
                return fd;
            }
            continue;  // a save put a new file there while we waited: lock that one
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            throw FileError(name, "cannot change it: cannot lock " + locked.string() + ": " +
                                      SystemReason(errno));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::string who = "another stimresp process";
            if (const auto line = ReadSmallFile(officeLock)) {
                const auto fields = FieldsOf(*line);
                if (IsOurs(fields)) {
                    who += " (" + fields[4].substr(kOurProfile.size()) + ")";
                }
            }
            throw FileError(name, "cannot change it: " + who +
                                      " has been changing it for more "
                                      "than " +
                                      Seconds(wait) + "; try again when it is done");
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

// Refuses a spreadsheet program's lock file; replaces one of ours that a killed process
// left (we hold the file, so no live process of ours wrote it). Returns what we wrote.
std::string TakeOfficeLock(const fs::path& officeLock, const std::string& name) {
    const std::string line = OurLockLine();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const auto existing = ReadSmallFile(officeLock)) {
            const auto fields = FieldsOf(*existing);
            if (!IsOurs(fields)) {
                throw FileError(name, "cannot change it: it is open in LibreOffice (locked by " +
                                          HolderOf(fields) + "); close it there, or remove " +
                                          officeLock.filename().string() +
                                          " if no LibreOffice has it open");
            }
            ::unlink(officeLock.c_str());
        }
        const FileDescriptor fd(
            ::open(officeLock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!fd.IsOpen()) {
            if (errno == EEXIST) {
                continue;  // LibreOffice took it this moment: read what it wrote
            }
            return {};  // a folder we may not write: the change will fail there itself
        }
        if (::write(fd.Get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            ::unlink(officeLock.c_str());
            return {};
        }
        return line;
    }
    return {};
}

}  // namespace

fs::path OfficeLockFileOf(const fs::path& path) {
    return FolderOf(path) / (".~lock." + path.filename().string() + "#");
}

WorkbookLock::WorkbookLock(const fs::path& path, std::chrono::milliseconds wait) {
    static const int registered = ::pthread_atfork(nullptr, nullptr, ForgetInForkedChild);
    (void)registered;
    const fs::path file = RealFile(path);
    struct stat info;
    const bool exists = ::stat(file.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        return;  // a folder, device or FIFO: never opened here; the change refuses it
    }
    // A workbook not yet made: its folder, so two that would make it take turns; no
    // spreadsheet program has it open.
    const fs::path locked = exists ? file : fs::absolute(FolderOf(file)).lexically_normal();
    m_key = locked.string();
    {
        const std::lock_guard<std::mutex> guard(g_mutex);
        const auto it = HeldLocks().find(m_key);
        if (it != HeldLocks().end()) {
            ++it->second.count;
            return;
        }
    }
    const std::string name = path.string();
    const fs::path officeLock = OfficeLockFileOf(file);
    Held held;
    held.fd = LockFile(locked, name, wait, officeLock);
    if (!held.fd.IsOpen()) {
        m_key.clear();
        return;
    }
    if (exists) {
        held.officeLock = officeLock;
        held.officeContent = TakeOfficeLock(officeLock, name);  // on a throw, fd lets go
    }
    held.count = 1;
    const std::lock_guard<std::mutex> guard(g_mutex);
    HeldLocks().emplace(m_key, std::move(held));
}

WorkbookLock::~WorkbookLock() {
    if (m_key.empty()) {
        return;
    }
    const std::lock_guard<std::mutex> guard(g_mutex);
    const auto it = HeldLocks().find(m_key);
    if (it == HeldLocks().end() || --it->second.count > 0) {
        return;
    }
    Held& held = it->second;
    if (!held.officeContent.empty() && ReadSmallFile(held.officeLock) == held.officeContent) {
        ::unlink(held.officeLock.c_str());
    }
    HeldLocks().erase(it);  // closes the descriptor: the lock is let go
}

}  // namespace stimresp::common
