#include "app/SampleFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "common/OutputTarget.h"
#include "common/Trim.h"

namespace stimresp::app {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Shown of a line that is not a number.
constexpr size_t kShownBytes = 40;

class SampleReader {
public:
    SampleReader(const std::string& path, size_t maxLines) : m_path(path), m_maxLines(maxLines) {
        m_line.reserve(kMaxSampleLineBytes + 2);
    }

    // One line's bytes without its LF.
    void Line(std::string_view line) {
        ++m_lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (m_lineNumber == 1 && line.starts_with(kByteOrderMark)) {
            line.remove_prefix(kByteOrderMark.size());
        }
        if (line.size() > kMaxSampleLineBytes) {
            TooLong();
        }
        const std::string_view text = common::Trim(line);
        if (text.empty()) {
            if (m_firstEmptyLine == 0) {
                m_firstEmptyLine = m_lineNumber;
            }
            return;
        }
        if (m_firstEmptyLine != 0) {
            throw std::runtime_error(At(m_firstEmptyLine) + " is empty");
        }
        if (m_values.size() == m_maxLines) {
            throw std::runtime_error(m_path + ": more than " + std::to_string(m_maxLines) +
                                     " lines");
        }
        m_values.push_back(Parse(text));
    }

    // Reads the bytes of the file in pieces, keeping no more than the current line.
    void Bytes(std::string_view bytes) {
        while (!bytes.empty()) {
            const size_t end = bytes.find('\n');
            const std::string_view piece = bytes.substr(0, end);
            // Room for the line's CR, and for the byte-order mark before the first line.
            const size_t room = kMaxSampleLineBytes + 1 + (m_lineNumber == 0 ? 3 : 0);
            if (m_line.size() + piece.size() > room) {
                ++m_lineNumber;
                TooLong();
            }
            m_line.append(piece);
            if (end == std::string_view::npos) {
                return;
            }
            Line(m_line);
            m_line.clear();
            bytes.remove_prefix(end + 1);
        }
    }

    std::vector<float> Finish(bool sawBytes) {
        if (!m_line.empty()) {
            Line(m_line);
        }
        if (!sawBytes) {
            throw std::runtime_error(m_path + ": the file is empty");
        }
        if (m_values.empty()) {
            throw std::runtime_error(m_path + ": the file holds no value");
        }
        return std::move(m_values);
    }

private:
    std::string At(size_t line) const { return m_path + " line " + std::to_string(line); }

    [[noreturn]] void TooLong() const {
        throw std::runtime_error(At(m_lineNumber) + " is longer than " +
                                 std::to_string(kMaxSampleLineBytes) + " bytes");
    }

    float Parse(std::string_view text) const {
        std::string_view number = text;
        if (number.size() > 1 && number[0] == '+' && number[1] != '-') {
            number.remove_prefix(1);  // from_chars takes no plus sign
        }
        float value = 0;
        const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        const bool whole = !number.empty() && ptr == number.data() + number.size();
        if (whole && ec == std::errc::result_out_of_range) {
            throw std::runtime_error(At(m_lineNumber) + ": \"" + std::string(text) +
                                     "\" is out of range");
        }
        if (!whole || ec != std::errc() || !std::isfinite(value)) {
            const bool cut = text.size() > kShownBytes;
            throw std::runtime_error(At(m_lineNumber) + ": \"" +
                                     std::string(text.substr(0, kShownBytes)) +
                                     (cut ? "...\"" : "\"") + " is not a number");
        }
        return value;
    }

    const std::string& m_path;
    size_t m_maxLines;
    std::string m_line;
    size_t m_lineNumber = 0;
    size_t m_firstEmptyLine = 0;
    std::vector<float> m_values;
};

}  // namespace

std::vector<float> ReadSampleFile(const std::string& name, size_t maxLines) {
    const bool standardInput = name == common::kStandardStreamName;
    const std::string path = standardInput ? std::string(kStandardInputName) : name;
    // The standard input is read where it stands (a file the shell opened, at its offset).
    const int fd =
        standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        throw std::runtime_error(path + ": cannot read: " + std::strerror(errno));
    }
    struct Closer {
        int fd;
        bool own;
        ~Closer() {
            if (own) {
                ::close(fd);
            }
        }
    } closer{fd, !standardInput};
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        throw std::runtime_error(path + ": cannot read: " + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        throw std::runtime_error(path + ": cannot read: it is a folder");
    }

    SampleReader reader(path, maxLines);
    std::array<char, 65536> buffer;
    bool sawBytes = false;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(path + ": cannot read: " + std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        sawBytes = true;
        reader.Bytes(std::string_view(buffer.data(), static_cast<size_t>(got)));
    }
    return reader.Finish(sawBytes);
}

SamplePair ReadSamplePair(const std::string& responsePath, const std::string& stimulusPath,
                          size_t maxLines) {
    if (responsePath == common::kStandardStreamName &&
        stimulusPath == common::kStandardStreamName) {
        throw std::runtime_error(
            "--ai and --ao cannot both be the standard input (\"-\"): give one a file");
    }
    SamplePair pair{ReadSampleFile(responsePath, maxLines), ReadSampleFile(stimulusPath, maxLines)};
    if (pair.response.size() != pair.stimulus.size()) {
        const auto named = [](const std::string& name) {
            return name == common::kStandardStreamName ? std::string(kStandardInputName) : name;
        };
        throw std::runtime_error(
            named(responsePath) + " has " + std::to_string(pair.response.size()) + " lines but " +
            named(stimulusPath) + " has " + std::to_string(pair.stimulus.size()));
    }
    return pair;
}

}  // namespace stimresp::app
