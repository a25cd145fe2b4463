#pragma once
// The bytes of the text data files and the continuous combined file.
//
// Format: one record per line, each line ended by CR LF, no heading; a record is one value
// (the AI and AO files) or the stimulus value, a comma and the response value (the combined
// file); values in the list-output text (see ValueText.h).
//
// Every file goes through common::SaveFileSafely (overwrite: the old file stays whole until
// the new one is complete) or common::AppendFileSafely (append: a failed append leaves the
// lines already in the file as they were).
//
// Owner's thread only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "common/SafeSave.h"

namespace stimresp::frontpanel {

// A reusable buffer that holds the lines of one save. It grows to the largest save asked of
// it and is not cleared between saves, so a continuous run formats every buffer into the same
// memory.
class LineBuffer {
public:
    // One value a line. The span is valid until the next call.
    std::span<const uint8_t> ValueLines(std::span<const float> values);
    // first[i], a comma, second[i] a line, for i below the shorter length.
    std::span<const uint8_t> PairLines(std::span<const float> first, std::span<const float> second);

private:
    char* Reserve(size_t bytes);

    std::unique_ptr<char[]> m_bytes;
    size_t m_capacity = 0;
};

// Writes bytes to path: Replace for the overwrite option, Append for the append option.
// Throws common::FileError.
void WriteTextFile(const std::filesystem::path& path, common::SaveMode mode,
                   std::span<const uint8_t> bytes);

// The continuous combined file: created empty at task start, a block of lines appended per
// filled buffer, closed at task done. Counts are 64-bit: a day at the board's maximum rate is
// 2.9e10 lines and 6e11 bytes.
class ContinuousFile {
public:
    // Creates or empties the file. Throws common::FileError; the file is then not open.
    void Open(const std::filesystem::path& path);
    bool IsOpen() const { return m_open; }
    const std::filesystem::path& Path() const { return m_path; }
    // Throws common::FileError; the file keeps the blocks appended before.
    void Append(std::span<const uint8_t> bytes);
    void Close() { m_open = false; }

    uint64_t BlocksWritten() const { return m_blocks; }
    uint64_t BytesWritten() const { return m_bytes; }

private:
    std::filesystem::path m_path;
    bool m_open = false;
    uint64_t m_blocks = 0;
    uint64_t m_bytes = 0;
};

}  // namespace stimresp::frontpanel
