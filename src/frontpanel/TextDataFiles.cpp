#include "frontpanel/TextDataFiles.h"

#include <algorithm>

#include "common/SafeSave.h"
#include "frontpanel/ValueText.h"

namespace stimresp::frontpanel {
namespace {

constexpr size_t kMaxValueLine = kMaxValueTextChars + 2;
constexpr size_t kMaxPairLine = 2 * kMaxValueTextChars + 3;

std::span<const uint8_t> Bytes(const char* begin, const char* end) {
    return {reinterpret_cast<const uint8_t*>(begin), static_cast<size_t>(end - begin)};
}

}  // namespace

char* LineBuffer::Reserve(size_t bytes) {
    if (bytes > m_capacity) {
        // Not value-initialised: every byte handed out is written first.
        m_bytes.reset(new char[bytes]);
        m_capacity = bytes;
    }
    return m_bytes.get();
}

std::span<const uint8_t> LineBuffer::ValueLines(std::span<const float> values) {
    char* const begin = Reserve(std::max<size_t>(1, values.size() * kMaxValueLine));
    char* out = begin;
    for (const float value : values) {
        out = WriteListOutputText(out, value);
        out[0] = '\r';
        out[1] = '\n';
        out += 2;
    }
    return Bytes(begin, out);
}

std::span<const uint8_t> LineBuffer::PairLines(std::span<const float> first,
                                               std::span<const float> second) {
    const size_t count = std::min(first.size(), second.size());
    char* const begin = Reserve(std::max<size_t>(1, count * kMaxPairLine));
    char* out = begin;
    for (size_t i = 0; i < count; ++i) {
        out = WriteListOutputText(out, first[i]);
        *out++ = ',';
        out = WriteListOutputText(out, second[i]);
        out[0] = '\r';
        out[1] = '\n';
        out += 2;
    }
    return Bytes(begin, out);
}

void WriteTextFile(const std::filesystem::path& path, common::SaveMode mode,
                   std::span<const uint8_t> bytes) {
    if (mode == common::SaveMode::Replace) {
        common::SaveFileSafely(path, bytes);
    } else {
        common::AppendFileSafely(path, bytes);
    }
}

void ContinuousFile::Open(const std::filesystem::path& path) {
    m_open = false;
    m_blocks = 0;
    m_bytes = 0;
    common::SaveFileSafely(path, {});
    m_path = path;
    m_open = true;
}

void ContinuousFile::Append(std::span<const uint8_t> bytes) {
    common::AppendFileSafely(m_path, bytes);
    ++m_blocks;
    m_bytes += bytes.size();
}

}  // namespace stimresp::frontpanel
