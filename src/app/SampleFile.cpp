#include "app/SampleFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace stimresp::app {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

bool ParseValue(std::string_view text, float& value) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value);
}

}  // namespace

std::vector<float> ReadSampleFile(const std::string& path, size_t maxLines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    }
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::runtime_error("cannot read " + path + ": read error");
    }
    if (content.empty()) {
        throw std::runtime_error(path + ": the file is empty");
    }

    std::vector<float> values;
    size_t start = 0;
    size_t lineNumber = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        std::string_view line(content.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        ++lineNumber;
        if (lineNumber > maxLines) {
            throw std::runtime_error(path + ": more than " + std::to_string(maxLines) + " lines");
        }
        float value = 0;
        if (!ParseValue(line, value)) {
            throw std::runtime_error(path + " line " + std::to_string(lineNumber) + ": \"" +
                                     std::string(line.substr(0, 40)) + "\" is not a number");
        }
        values.push_back(value);
        start = end + 1;
    }
    return values;
}

}  // namespace stimresp::app
