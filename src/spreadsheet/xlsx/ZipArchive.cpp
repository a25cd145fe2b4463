#include "spreadsheet/xlsx/ZipArchive.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <sched.h>
#include <zip.h>

#include <atomic>
#include <ctime>
#include <thread>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "spreadsheet/xlsx/XlsxError.h"

namespace stimresp::spreadsheet::xlsx {

namespace {

std::string ErrorText(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

// libzip's own texts start with a capital ("Not a zip archive"); our messages continue
// after a colon.
std::string LowerFirst(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

}  // namespace

struct ZipReader::Handle {
    zip_t* archive = nullptr;
    ~Handle() {
        if (archive != nullptr) {
            zip_discard(archive);
        }
    }
};

ZipReader::ZipReader(std::shared_ptr<const std::vector<uint8_t>> bytes, std::string file,
                     size_t maxEntries)
    : m_bytes(std::move(bytes)), m_file(std::move(file)), m_handle(std::make_unique<Handle>()) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(m_bytes->data(), m_bytes->size(), 0, &error);
    if (source == nullptr) {
        throw XlsxError(m_file, "cannot read the zip archive: " + LowerFirst(ErrorText(&error)));
    }
    m_handle->archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (m_handle->archive == nullptr) {
        zip_source_free(source);
        throw XlsxError(m_file, "not a readable zip archive (damaged or truncated): " +
                                    LowerFirst(ErrorText(&error)));
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(m_handle->archive, 0);
    if (count < 0 || static_cast<uint64_t>(count) > maxEntries) {
        throw XlsxError(
            m_file, "the zip archive holds more than " + std::to_string(maxEntries) + " entries");
    }
    m_entries.reserve(static_cast<size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(m_handle->archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
            (stat.valid & ZIP_STAT_NAME) == 0) {
            throw XlsxError(m_file, "the zip archive has an unreadable entry");
        }
        ZipEntry entry;
        entry.name = stat.name;
        entry.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
        entry.compressedSize = (stat.valid & ZIP_STAT_COMP_SIZE) != 0 ? stat.comp_size : 0;
        entry.encrypted =
            (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
        constexpr zip_uint64_t kKnown =
            ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        entry.deflated = (stat.valid & kKnown) == kKnown && stat.comp_method == ZIP_CM_DEFLATE;
        entry.crc = (stat.valid & ZIP_STAT_CRC) != 0 ? stat.crc : 0;
        m_entries.push_back(std::move(entry));
    }
}

ZipReader::~ZipReader() = default;

std::optional<size_t> ZipReader::Find(std::string_view name) const {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

std::string ZipReader::Read(size_t index, uint64_t limit) const {
    const ZipEntry& entry = m_entries.at(index);
    if (entry.encrypted) {
        throw XlsxError(m_file, "the part " + entry.name + " is encrypted");
    }
    const std::string tooLarge = "the part " + entry.name + " unpacks to more than " +
                                 std::to_string(limit) + " bytes (the limit for one part)";
    if (entry.size > limit) {
        throw XlsxError(m_file, tooLarge);
    }
    if (entry.deflated) {
        return Inflate(index);
    }
    zip_file_t* file = zip_fopen_index(m_handle->archive, index, 0);
    if (file == nullptr) {
        throw XlsxError(m_file, "cannot unpack the part " + entry.name + ": " +
                                    LowerFirst(zip_strerror(m_handle->archive)));
    }
    std::string content;
    content.reserve(static_cast<size_t>(entry.size));
    char chunk[64 * 1024];
    for (;;) {
        const zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
        if (got < 0) {
            std::string reason = LowerFirst(zip_file_strerror(file));
            zip_fclose(file);
            throw XlsxError(m_file, "the part " + entry.name + " is damaged: " + reason);
        }
        if (got == 0) {
            break;
        }
        if (content.size() + static_cast<uint64_t>(got) > limit) {
            zip_fclose(file);
            throw XlsxError(m_file, tooLarge);
        }
        content.append(chunk, static_cast<size_t>(got));
    }
    zip_fclose(file);
    return content;
}

// A deflated entry unpacked by ISA-L in one call (several times zlib's speed) into exactly
// the size the archive declares: a stream that holds more or less, or whose CRC-32
// differs, is damaged.
std::string ZipReader::Inflate(size_t index) const {
    const ZipEntry& entry = m_entries[index];
    auto damaged = [&](const std::string& reason) {
        return XlsxError(m_file, "the part " + entry.name + " is damaged: " + reason);
    };
    zip_file_t* file = zip_fopen_index(m_handle->archive, index, ZIP_FL_COMPRESSED);
    if (file == nullptr) {
        throw XlsxError(m_file, "cannot unpack the part " + entry.name + ": " +
                                    LowerFirst(zip_strerror(m_handle->archive)));
    }
    std::unique_ptr<uint8_t[]> stored(new uint8_t[std::max<uint64_t>(entry.compressedSize, 1)]);
    const zip_int64_t got = zip_fread(file, stored.get(), entry.compressedSize);
    const std::string reason = got < 0 ? LowerFirst(zip_file_strerror(file)) : "";
    zip_fclose(file);
    if (got < 0 || static_cast<uint64_t>(got) != entry.compressedSize) {
        throw damaged(got < 0 ? reason : "its data is truncated");
    }
    std::string content(static_cast<size_t>(entry.size), '\0');
    inflate_state state;
    isal_inflate_init(&state);
    state.next_in = stored.get();
    state.avail_in = static_cast<uint32_t>(entry.compressedSize);
    state.next_out = reinterpret_cast<uint8_t*>(content.data());
    state.avail_out = static_cast<uint32_t>(content.size());
    const int result = isal_inflate_stateless(&state);
    if (result == ISAL_OUT_OVERFLOW) {
        throw XlsxError(m_file, "the part " + entry.name + " unpacks to more than the " +
                                    std::to_string(entry.size) + " bytes it declares");
    }
    if (result != ISAL_DECOMP_OK || state.block_state != ISAL_BLOCK_FINISH ||
        state.avail_out != 0) {
        throw damaged("its compressed data is invalid or truncated");
    }
    if (crc32_gzip_refl(0, reinterpret_cast<const uint8_t*>(content.data()), content.size()) !=
        entry.crc) {
        throw damaged("its CRC-32 does not match");
    }
    return content;
}

namespace {

// Bytes that need no zero-filling: a deflate stream is written over them.
struct ByteBuffer {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;

    void Allocate(size_t capacity) {
        data.reset(new uint8_t[capacity]);
        size = 0;
    }
};

// A part deflated before libzip sees it: libzip copies the stored bytes as they are when
// its source says they are deflated, so parts can be compressed on several threads.
struct DeflatedPart {
    ByteBuffer stored;  // raw deflate stream
    uint64_t size = 0;  // unpacked
    uint32_t crc = 0;
    size_t offset = 0;  // read position while libzip copies it
    zip_error_t error;
};

zip_int64_t DeflatedPartSource(void* state, void* data, zip_uint64_t length,
                               zip_source_cmd_t command) {
    auto* part = static_cast<DeflatedPart*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            part->offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const size_t count =
                std::min<size_t>(static_cast<size_t>(length), part->stored.size - part->offset);
            std::memcpy(data, part->stored.data.get() + part->offset, count);
            part->offset += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            if (length < sizeof(zip_stat_t)) {
                return -1;
            }
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->size = part->size;
            stat->comp_size = part->stored.size;
            stat->comp_method = ZIP_CM_DEFLATE;
            stat->crc = part->crc;
            stat->mtime = std::time(nullptr);
            stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                          ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&part->error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&part->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// The cores this process may run on (its affinity, as taskset sets it), at least one.
size_t UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return std::max(1u, std::thread::hardware_concurrency());
    }
    return std::max(1, CPU_COUNT(&set));
}

// Deflates every text with ISA-L's deflate, on up to eight threads, one per usable core.
// On sheet XML its level 1 is three times as fast as zlib's level 1 and twice as fast as
// libdeflate's, at a smaller size than either (bench/spreadsheet/xlsx: BM_Deflate). A
// text is one stream made in one call; when there are cores to spare, a text of more
// than kParallelFrom bytes is cut into chunks of kChunk deflated on several threads, each
// chunk ending in a full flush (byte-aligned, no history reaching back before it) but
// the last, which ends the stream: the chunks concatenate into one valid stream, as
// parallel gzip does.
std::vector<DeflatedPart> DeflateAll(const std::vector<ZipWrite>& writes, int level, bool& ok) {
    constexpr size_t kChunk = 1 << 20;
    constexpr size_t kParallelFrom = 4 * kChunk;
    const size_t cores = std::min<size_t>(UsableCores(), 8);
    const int isalLevel = std::clamp(level, 0, 3);
    const size_t levelBufferSize = isalLevel == 0   ? 0
                                   : isalLevel == 1 ? ISAL_DEF_LVL1_DEFAULT
                                   : isalLevel == 2 ? ISAL_DEF_LVL2_DEFAULT
                                                    : ISAL_DEF_LVL3_DEFAULT;
    struct Chunk {
        size_t part;
        size_t offset;
        size_t length;
        bool last;
        ByteBuffer stored;
        bool ok = false;
    };
    std::vector<Chunk> chunks;
    for (size_t p = 0; p < writes.size(); ++p) {
        const size_t size = writes[p].content->size();
        const size_t piece =
            cores == 1 || size <= kParallelFrom ? std::max<size_t>(size, 1) : kChunk;
        size_t offset = 0;
        do {
            const size_t length = std::min(piece, size - offset);
            chunks.push_back({p, offset, length, offset + length == size, {}, false});
            offset += length;
        } while (offset < size);
    }
    // The largest pieces first, so that one long text does not start last.
    std::vector<size_t> order(chunks.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return chunks[a].length > chunks[b].length; });
    std::atomic<size_t> next{0};
    auto work = [&] {
        std::vector<uint8_t> levelBuffer(levelBufferSize);
        for (size_t n = next++; n < chunks.size(); n = next++) {
            Chunk& chunk = chunks[order[n]];
            // Stored blocks bound what deflate can add: 5 bytes per 65535, and a header.
            const size_t room = chunk.length + chunk.length / 8192 + 1024;
            chunk.stored.Allocate(room);
            isal_zstream stream;
            isal_deflate_stateless_init(&stream);
            stream.level = static_cast<uint32_t>(isalLevel);
            stream.level_buf = levelBuffer.empty() ? nullptr : levelBuffer.data();
            stream.level_buf_size = static_cast<uint32_t>(levelBuffer.size());
            stream.next_in = reinterpret_cast<uint8_t*>(
                const_cast<char*>(writes[chunk.part].content->data() + chunk.offset));
            stream.avail_in = static_cast<uint32_t>(chunk.length);
            stream.next_out = chunk.stored.data.get();
            stream.avail_out = static_cast<uint32_t>(room);
            stream.end_of_stream = chunk.last ? 1 : 0;
            stream.flush = chunk.last ? NO_FLUSH : FULL_FLUSH;
            chunk.ok = isal_deflate_stateless(&stream) == COMP_OK && stream.avail_in == 0;
            chunk.stored.size = stream.total_out;
        }
    };
    const size_t threads = std::min(chunks.size(), cores);
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) {
        pool.emplace_back(work);
    }
    work();
    for (std::thread& thread : pool) {
        thread.join();
    }

    std::vector<DeflatedPart> parts(writes.size());
    ok = true;
    for (size_t first = 0; first < chunks.size();) {
        const size_t p = chunks[first].part;
        size_t end = first;
        size_t total = 0;
        while (end < chunks.size() && chunks[end].part == p) {
            ok = ok && chunks[end].ok;
            total += chunks[end].stored.size;
            ++end;
        }
        DeflatedPart& part = parts[p];
        if (end == first + 1) {
            part.stored = std::move(chunks[first].stored);
        } else {
            part.stored.Allocate(total);
            for (size_t c = first; c < end; ++c) {
                std::memcpy(part.stored.data.get() + part.stored.size, chunks[c].stored.data.get(),
                            chunks[c].stored.size);
                part.stored.size += chunks[c].stored.size;
                chunks[c].stored = {};
            }
        }
        const std::string& content = *writes[p].content;
        part.size = content.size();
        part.crc =
            crc32_gzip_refl(0, reinterpret_cast<const uint8_t*>(content.data()), content.size());
        first = end;
    }
    for (DeflatedPart& part : parts) {
        zip_error_init(&part.error);
    }
    return parts;
}

// The original archive, opened for reading from its bytes.
zip_t* OpenOriginal(const std::vector<uint8_t>& original, const std::string& file) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* input = zip_source_buffer_create(original.data(), original.size(), 0, &error);
    if (input == nullptr) {
        throw XlsxError(file, "cannot read the zip archive: " + LowerFirst(ErrorText(&error)));
    }
    zip_t* source = zip_open_from_source(input, ZIP_RDONLY, &error);
    if (source == nullptr) {
        zip_source_free(input);
        throw XlsxError(file, "cannot read the zip archive: " + LowerFirst(ErrorText(&error)));
    }
    zip_error_fini(&error);
    return source;
}

// A new archive built in a memory buffer from entries of the original and written parts.
// Owns the original while it builds; a failure throws XlsxError naming the file, and
// whatever the builder holds is freed.
class ArchiveBuilder {
public:
    ArchiveBuilder(zip_t* original, const std::string& file) : m_original(original), m_file(file) {
        zip_error_t error;
        zip_error_init(&error);
        m_target = zip_source_buffer_create(nullptr, 0, 0, &error);
        if (m_target != nullptr) {
            m_archive = zip_open_from_source(m_target, ZIP_CREATE | ZIP_TRUNCATE, &error);
        }
        if (m_archive == nullptr) {
            std::string reason = "cannot build the zip archive: " + LowerFirst(ErrorText(&error));
            Release();
            throw XlsxError(file, reason);
        }
        zip_error_fini(&error);
        // One more reference, so that the buffer with the written archive outlives
        // zip_close.
        zip_source_keep(m_target);
    }
    ~ArchiveBuilder() { Release(); }
    ArchiveBuilder(const ArchiveBuilder&) = delete;
    ArchiveBuilder& operator=(const ArchiveBuilder&) = delete;

    [[noreturn]] void Fail(const std::string& what) {
        throw XlsxError(m_file, what + ": " + LowerFirst(zip_strerror(m_archive)));
    }

    // A written part, deflated already: libzip copies its stored bytes.
    void AddWritten(const std::string& name, DeflatedPart& part) {
        zip_source_t* data = zip_source_function(m_archive, DeflatedPartSource, &part);
        if (data == nullptr) {
            Fail("cannot add the part " + name);
        }
        if (zip_file_add(m_archive, name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(data);
            Fail("cannot add the part " + name);
        }
    }

    // An entry of the original with its compressed data as stored (zip_source_zip of a
    // whole entry is not inflated) and its name as written.
    void CopyEntry(zip_uint64_t index, const char* rawName) {
        zip_source_t* data = zip_source_zip(m_archive, m_original, index, 0, 0, -1);
        if (data == nullptr) {
            Fail("cannot copy the part " + std::string(rawName));
        }
        if (zip_file_add(m_archive, rawName, data, ZIP_FL_ENC_RAW) < 0) {
            zip_source_free(data);
            Fail("cannot copy the part " + std::string(rawName));
        }
    }

    void CopyComment() {
        int length = 0;
        const char* comment = zip_get_archive_comment(m_original, &length, ZIP_FL_ENC_RAW);
        if (comment != nullptr && length > 0) {
            zip_set_archive_comment(m_archive, comment, static_cast<zip_uint16_t>(length));
        }
    }

    // Writes the archive and returns its bytes.
    std::vector<uint8_t> Finish() {
        if (zip_close(m_archive) != 0) {
            Fail("cannot write the zip archive");
        }
        m_archive = nullptr;  // zip_close freed it
        if (m_original != nullptr) {
            zip_discard(m_original);
            m_original = nullptr;
        }
        std::vector<uint8_t> bytes;
        zip_stat_t stat;
        zip_stat_init(&stat);
        bool ok = zip_source_stat(m_target, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 &&
                  zip_source_open(m_target) == 0;
        if (ok) {
            bytes.resize(static_cast<size_t>(stat.size));
            const zip_int64_t got = zip_source_read(m_target, bytes.data(), bytes.size());
            ok = got == static_cast<zip_int64_t>(bytes.size());
            zip_source_close(m_target);
        }
        if (!ok) {
            throw XlsxError(m_file, "cannot read back the written zip archive");
        }
        return bytes;
    }

private:
    void Release() {
        if (m_archive != nullptr) {
            zip_discard(m_archive);  // drops its reference to the target
        }
        if (m_target != nullptr) {
            zip_source_free(m_target);
        }
        if (m_original != nullptr) {
            zip_discard(m_original);
        }
        m_archive = nullptr;
        m_target = nullptr;
        m_original = nullptr;
    }

    zip_t* m_original;
    const std::string& m_file;
    zip_source_t* m_target = nullptr;
    zip_t* m_archive = nullptr;
};

}  // namespace

std::vector<uint8_t> WriteZip(const std::vector<uint8_t>* original,
                              const std::vector<ZipWrite>& writes,
                              const std::vector<std::string>& removed, int compressionLevel,
                              const std::string& file) {
    if (original != nullptr && writes.empty() && removed.empty()) {
        return *original;
    }
    // The archive is built anew: entries that stay are copied from the original with
    // their compressed data as stored, written ones are deflated at the requested level
    // in their place. Editing the original in place would keep the order as well, but
    // libzip then ignores the level of a replaced entry that was deflated before.
    zip_t* source = original != nullptr ? OpenOriginal(*original, file) : nullptr;
    ArchiveBuilder archive(source, file);
    bool deflated = false;
    std::vector<DeflatedPart> parts = DeflateAll(writes, compressionLevel, deflated);
    if (!deflated) {
        archive.Fail("cannot compress the parts");
    }
    std::vector<bool> written(writes.size(), false);
    const zip_int64_t count = source != nullptr ? zip_get_num_entries(source, 0) : 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* rawName = zip_get_name(source, index, ZIP_FL_ENC_RAW);
        if (rawName == nullptr) {
            archive.Fail("cannot read an entry name");
        }
        const std::string name = rawName;
        if (std::find(removed.begin(), removed.end(), name) != removed.end()) {
            continue;
        }
        const auto replacement =
            std::find_if(writes.begin(), writes.end(),
                         [&](const ZipWrite& write) { return write.name == name; });
        if (replacement == writes.end()) {
            archive.CopyEntry(index, rawName);
            continue;
        }
        const auto w = static_cast<size_t>(replacement - writes.begin());
        written[w] = true;
        archive.AddWritten(replacement->name, parts[w]);
    }
    for (size_t w = 0; w < writes.size(); ++w) {
        if (!written[w]) {
            archive.AddWritten(writes[w].name, parts[w]);
        }
    }
    if (source != nullptr) {
        archive.CopyComment();
    }
    return archive.Finish();
}

}  // namespace stimresp::spreadsheet::xlsx
