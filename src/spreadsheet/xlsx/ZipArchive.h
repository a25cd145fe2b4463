#pragma once
// The zip container of a package, on libzip. Reading works on the whole file held in
// memory, so a save never depends on the file on disk staying as it was. Writing starts
// from the original bytes and replaces, adds or removes entries; libzip copies every
// other entry's compressed data as it was, so unchanged parts stay byte-identical
// (compressed and unpacked) and keep their place in the archive.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/xlsx/PartSink.h"

namespace stimresp::spreadsheet::xlsx {

struct ZipEntry {
    std::string name;
    uint64_t size = 0;            // unpacked, as the archive declares it
    uint64_t compressedSize = 0;  // as stored
    bool encrypted = false;
    bool deflated = false;  // stored with deflate, with its CRC-32 known
    uint32_t crc = 0;       // of the unpacked content, as the archive declares it
};

class ZipReader {
public:
    // Opens the archive held in bytes. file names the source in errors. Throws XlsxError
    // when the bytes are not a readable zip archive or hold more than maxEntries entries.
    ZipReader(std::shared_ptr<const std::vector<uint8_t>> bytes, std::string file,
              size_t maxEntries);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    const std::vector<ZipEntry>& Entries() const { return m_entries; }
    std::optional<size_t> Find(std::string_view name) const;

    // The unpacked content of entry index. Throws XlsxError if it is encrypted, broken
    // (CRC, truncated data) or unpacks to more than limit bytes, whatever it declares.
    std::string Read(size_t index, uint64_t limit) const;

    const std::shared_ptr<const std::vector<uint8_t>>& Bytes() const { return m_bytes; }

private:
    std::string Inflate(size_t index) const;

    std::shared_ptr<const std::vector<uint8_t>> m_bytes;
    std::string m_file;
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    std::vector<ZipEntry> m_entries;
    std::vector<uint64_t> m_dataOffsets;  // of each entry's stored data in m_bytes, if known
};

struct ZipWrite {
    ZipWrite() = default;
    ZipWrite(std::string name, const std::string* content)
        : name(std::move(name)), content(content) {}
    ZipWrite(std::string name, std::function<void(PartSink&)> stream)
        : name(std::move(name)), stream(std::move(stream)) {}

    std::string name;
    const std::string* content = nullptr;  // must outlive WriteZip
    // Instead of content: writes the part into the sink piece by piece while the archive
    // is built, each piece deflated as it comes, so the part is never held whole. Called
    // once.
    std::function<void(PartSink&)> stream;
};

// Builds a new archive: the entries of original (nullptr for a new one) in their order,
// the written ones replaced in place or appended in the given order, the removed ones
// left out. New content is deflated at compressionLevel: 0 to 3 are ISA-L's levels (0
// the fastest; 1 as fast on sheet XML and smaller), higher ones its level 3.
// Throws XlsxError naming file when libzip or the compressor fails; whatever a stream
// writer throws passes through.
std::vector<uint8_t> WriteZip(const std::vector<uint8_t>* original,
                              const std::vector<ZipWrite>& writes,
                              const std::vector<std::string>& removed, int compressionLevel,
                              const std::string& file);

}  // namespace stimresp::spreadsheet::xlsx
