#include "spreadsheet/xlsx/ZipArchive.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <sched.h>
#include <zip.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

// Where each entry's stored data starts in the archive's bytes, by libzip's index (the
// central directory's order), read from the central directory and each entry's local
// header: a deflated entry is then inflated from the bytes held instead of from a copy
// libzip makes of its data (3.4 MB for the analysis workbook). kUnknownOffset where this
// short reading leaves the entry to libzip: zip64 fields, a name that libzip converted
// or that the local header writes otherwise, data that would run past the bytes.
constexpr uint64_t kUnknownOffset = UINT64_MAX;

uint32_t Little16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}
uint32_t Little32(const uint8_t* p) {
    return Little16(p) | Little16(p + 2) << 16;
}

std::vector<uint64_t> DataOffsets(const std::vector<uint8_t>& bytes,
                                  const std::vector<ZipEntry>& entries) {
    constexpr size_t kEndRecord = 22;
    constexpr size_t kCentralHeader = 46;
    constexpr size_t kLocalHeader = 30;
    std::vector<uint64_t> offsets(entries.size(), kUnknownOffset);
    const size_t size = bytes.size();
    if (size < kEndRecord) {
        return offsets;
    }
    // The end record is the one whose comment reaches the end of the bytes.
    size_t end = SIZE_MAX;
    for (size_t at = size - kEndRecord;; --at) {
        if (Little32(&bytes[at]) == 0x06054b50 &&
            at + kEndRecord + Little16(&bytes[at + 20]) == size) {
            end = at;
            break;
        }
        if (at == 0 || size - at >= kEndRecord + 0xFFFF) {
            return offsets;
        }
    }
    const uint32_t count = Little16(&bytes[end + 10]);
    const uint32_t directory = Little32(&bytes[end + 16]);
    if (count != entries.size() || directory == 0xFFFFFFFF) {
        return offsets;
    }
    size_t at = directory;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (at > end || end - at < kCentralHeader || Little32(&bytes[at]) != 0x02014b50) {
            return std::vector<uint64_t>(entries.size(), kUnknownOffset);
        }
        const size_t nameLength = Little16(&bytes[at + 28]);
        const size_t next = at + kCentralHeader + nameLength + Little16(&bytes[at + 30]) +
                            Little16(&bytes[at + 32]);
        if (next > end) {
            return std::vector<uint64_t>(entries.size(), kUnknownOffset);
        }
        const std::string_view name(reinterpret_cast<const char*>(&bytes[at + kCentralHeader]),
                                    nameLength);
        const size_t local = Little32(&bytes[at + 42]);
        if (name == entries[i].name && local < size && size - local >= kLocalHeader &&
            Little32(&bytes[local]) == 0x04034b50 && Little16(&bytes[local + 26]) == nameLength) {
            const size_t data = local + kLocalHeader + nameLength + Little16(&bytes[local + 28]);
            if (data <= size && entries[i].compressedSize <= size - data &&
                std::memcmp(&bytes[local + kLocalHeader], name.data(), nameLength) == 0) {
                offsets[i] = data;
            }
        }
        at = next;
    }
    return offsets;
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
    m_dataOffsets = DataOffsets(*m_bytes, m_entries);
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
    const uint8_t* data = nullptr;
    std::unique_ptr<uint8_t[]> stored;
    if (m_dataOffsets[index] != kUnknownOffset) {
        data = m_bytes->data() + m_dataOffsets[index];
    } else {
        zip_file_t* file = zip_fopen_index(m_handle->archive, index, ZIP_FL_COMPRESSED);
        if (file == nullptr) {
            throw XlsxError(m_file, "cannot unpack the part " + entry.name + ": " +
                                        LowerFirst(zip_strerror(m_handle->archive)));
        }
        stored.reset(new uint8_t[std::max<uint64_t>(entry.compressedSize, 1)]);
        const zip_int64_t got = zip_fread(file, stored.get(), entry.compressedSize);
        const std::string reason = got < 0 ? LowerFirst(zip_file_strerror(file)) : "";
        zip_fclose(file);
        if (got < 0 || static_cast<uint64_t>(got) != entry.compressedSize) {
            throw damaged(got < 0 ? reason : "its data is truncated");
        }
        data = stored.get();
    }
    std::string content(static_cast<size_t>(entry.size), '\0');
    inflate_state state{};
    isal_inflate_init(&state);
    state.next_in = const_cast<uint8_t*>(data);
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
    size_t capacity = 0;

    void Allocate(size_t room) {
        data.reset(new uint8_t[room]);
        size = 0;
        capacity = room;
    }
};

// A part deflated before libzip sees it: libzip copies the stored bytes as they are when
// its source says they are deflated, so parts can be compressed on several threads and
// while they are written. The stream is held in blocks, in order.
struct DeflatedPart {
    std::vector<ByteBuffer> stored;  // raw deflate stream
    uint64_t size = 0;               // unpacked
    uint32_t crc = 0;
    size_t block = 0;   // read position while libzip copies it
    size_t offset = 0;  // in stored[block]
    zip_error_t error;

    uint64_t CompressedSize() const {
        uint64_t total = 0;
        for (const ByteBuffer& buffer : stored) {
            total += buffer.size;
        }
        return total;
    }
};

zip_int64_t DeflatedPartSource(void* state, void* data, zip_uint64_t length,
                               zip_source_cmd_t command) {
    auto* part = static_cast<DeflatedPart*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            part->block = 0;
            part->offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            auto* out = static_cast<uint8_t*>(data);
            size_t copied = 0;
            while (copied < length && part->block < part->stored.size()) {
                const ByteBuffer& buffer = part->stored[part->block];
                const size_t count = std::min<size_t>(static_cast<size_t>(length) - copied,
                                                      buffer.size - part->offset);
                std::memcpy(out + copied, buffer.data.get() + part->offset, count);
                copied += count;
                part->offset += count;
                if (part->offset == buffer.size) {
                    ++part->block;
                    part->offset = 0;
                }
            }
            return static_cast<zip_int64_t>(copied);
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
            stat->comp_size = part->CompressedSize();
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

uint32_t Crc(uint32_t crc, std::string_view bytes) {
    return crc32_gzip_refl(crc, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// ISA-L's level and the size of the buffer it needs for it.
struct DeflateLevel {
    explicit DeflateLevel(int level) : isal(std::clamp(level, 0, 3)) {}
    size_t BufferSize() const {
        return isal == 0   ? 0
               : isal == 1 ? ISAL_DEF_LVL1_DEFAULT
               : isal == 2 ? ISAL_DEF_LVL2_DEFAULT
                           : ISAL_DEF_LVL3_DEFAULT;
    }
    int isal;
};

// A piece of a part deflated in one call: a whole text, or a chunk of one that ends in a
// full flush (byte-aligned, no history reaching back before it) unless it ends the
// stream; such chunks concatenate into one valid stream, as parallel gzip does.
struct Piece {
    const uint8_t* data = nullptr;
    size_t length = 0;
    bool last = true;
    std::unique_ptr<uint8_t[]> owned;  // the bytes of a chunk of a written stream
    ByteBuffer stored;
    bool ok = false;
};

void DeflatePiece(Piece& piece, const DeflateLevel& level, std::vector<uint8_t>& levelBuffer) {
    // Stored blocks bound what deflate can add: 5 bytes per 65535, and a header.
    const size_t room = piece.length + piece.length / 8192 + 1024;
    piece.stored.Allocate(room);
    // Zeroed first: the init leaves some fields as they are (hist_bits, the longest
    // distance to look back), and stack garbage there made the output depend on what ran
    // before (up to twice the size).
    isal_zstream stream{};
    isal_deflate_stateless_init(&stream);
    stream.level = static_cast<uint32_t>(level.isal);
    stream.level_buf = levelBuffer.empty() ? nullptr : levelBuffer.data();
    stream.level_buf_size = static_cast<uint32_t>(levelBuffer.size());
    stream.next_in = const_cast<uint8_t*>(piece.data);
    stream.avail_in = static_cast<uint32_t>(piece.length);
    stream.next_out = piece.stored.data.get();
    stream.avail_out = static_cast<uint32_t>(room);
    stream.end_of_stream = piece.last ? 1 : 0;
    stream.flush = piece.last ? NO_FLUSH : FULL_FLUSH;
    piece.ok = isal_deflate_stateless(&stream) == COMP_OK && stream.avail_in == 0;
    piece.stored.size = stream.total_out;
}

// Threads that deflate pieces as they are handed over; the thread that hands them over
// joins in at Finish. Pieces must outlive the pool.
class DeflatePool {
public:
    DeflatePool(size_t workers, const DeflateLevel& level) : m_level(level) {
        for (size_t t = 0; t < workers; ++t) {
            m_threads.emplace_back([this] { Work(); });
        }
    }
    ~DeflatePool() { Stop(); }
    DeflatePool(const DeflatePool&) = delete;
    DeflatePool& operator=(const DeflatePool&) = delete;

    void Submit(Piece& piece) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(&piece);
        }
        m_ready.notify_one();
    }
    // Deflates what is left with the workers and waits for them.
    void Finish() { Stop(); }

private:
    void Stop() {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped) {
                return;
            }
            m_closed = true;
        }
        m_ready.notify_all();
        Work();
        for (std::thread& thread : m_threads) {
            thread.join();
        }
        m_stopped = true;
    }

    void Work() {
        std::vector<uint8_t> levelBuffer(m_level.BufferSize());
        for (;;) {
            Piece* piece = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return !m_queue.empty() || m_closed; });
                if (m_queue.empty()) {
                    return;
                }
                piece = m_queue.front();
                m_queue.pop_front();
            }
            DeflatePiece(*piece, m_level, levelBuffer);
        }
    }

    const DeflateLevel m_level;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Piece*> m_queue;
    bool m_closed = false;
    bool m_stopped = false;
    std::vector<std::thread> m_threads;
};

// A written stream cut into chunks that the pool deflates while the writer goes on.
class ChunkedSink final : public PartSink {
public:
    static constexpr size_t kChunk = 1 << 20;

    ChunkedSink(DeflatePool& pool, std::vector<std::unique_ptr<Piece>>& pieces)
        : m_pool(pool), m_pieces(pieces) {}

    void Write(std::string_view bytes) override {
        crc = Crc(crc, bytes);
        size += bytes.size();
        while (!bytes.empty()) {
            if (!m_current) {
                m_current = std::make_unique<Piece>();
                m_current->owned.reset(new uint8_t[kChunk]);
                m_current->data = m_current->owned.get();
            }
            const size_t count = std::min(bytes.size(), kChunk - m_current->length);
            std::memcpy(m_current->owned.get() + m_current->length, bytes.data(), count);
            m_current->length += count;
            bytes.remove_prefix(count);
            if (m_current->length == kChunk) {
                Hand(false);
            }
        }
    }
    // The last chunk, which ends the stream (empty when the stream is).
    void Finish() {
        if (!m_current) {
            m_current = std::make_unique<Piece>();
        }
        Hand(true);
    }

    uint32_t crc = 0;
    uint64_t size = 0;

private:
    void Hand(bool last) {
        m_current->last = last;
        m_pieces.push_back(std::move(m_current));
        m_pool.Submit(*m_pieces.back());
    }

    DeflatePool& m_pool;
    std::vector<std::unique_ptr<Piece>>& m_pieces;
    std::unique_ptr<Piece> m_current;
};

// A written stream deflated on the writer's thread as it comes, by ISA-L's streaming
// deflate: on one core, as fast as one call over the whole text, without holding it.
class StreamingSink final : public PartSink {
public:
    StreamingSink(const DeflateLevel& level, std::vector<uint8_t>& levelBuffer) {
        isal_deflate_init(&m_stream);
        m_stream.level = static_cast<uint32_t>(level.isal);
        m_stream.level_buf = levelBuffer.empty() ? nullptr : levelBuffer.data();
        m_stream.level_buf_size = static_cast<uint32_t>(levelBuffer.size());
        m_stream.flush = NO_FLUSH;
        m_stream.next_out = nullptr;
        m_stream.avail_out = 0;
    }

    void Write(std::string_view bytes) override {
        crc = Crc(crc, bytes);
        size += bytes.size();
        m_stream.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
        m_stream.avail_in = static_cast<uint32_t>(bytes.size());
        Run();
    }
    // Ends the stream; ok says whether every call succeeded.
    void Finish() {
        m_stream.end_of_stream = 1;
        Run();
        Close();
    }

    std::vector<ByteBuffer> stored;
    uint32_t crc = 0;
    uint64_t size = 0;
    bool ok = true;

private:
    static constexpr size_t kMinimumOut = 64 * 1024;

    // Deflates the input given and, at the end, the rest of the stream, in new blocks
    // as the output needs them.
    void Run() {
        bool freshBlock = false;
        for (;;) {
            const bool finished = m_stream.end_of_stream == 0
                                      ? m_stream.avail_in == 0
                                      : m_stream.internal_state.state == ZSTATE_END;
            if (finished) {
                return;
            }
            if (m_stream.avail_out < kMinimumOut && !freshBlock) {
                NewBlock();
                freshBlock = true;
            }
            const uint32_t inBefore = m_stream.avail_in;
            const uint32_t outBefore = m_stream.avail_out;
            if (isal_deflate(&m_stream) != COMP_OK) {
                ok = false;
                return;
            }
            const bool progress = m_stream.avail_in != inBefore || m_stream.avail_out != outBefore;
            if (!progress && freshBlock) {
                ok = false;  // a whole new block and nothing done: never to end
                return;
            }
            freshBlock = false;
            if (!progress) {
                NewBlock();
                freshBlock = true;
            }
        }
    }
    void NewBlock() {
        Close();
        ByteBuffer block;
        block.Allocate(stored.empty() ? 256 * 1024
                                      : std::min<size_t>(2 * stored.back().capacity, 8 << 20));
        m_stream.next_out = block.data.get();
        m_stream.avail_out = static_cast<uint32_t>(block.capacity);
        stored.push_back(std::move(block));
        m_open = true;
    }
    // The bytes of the block being filled.
    void Close() {
        if (m_open) {
            stored.back().size = stored.back().capacity - m_stream.avail_out;
            m_open = false;
            m_stream.avail_out = 0;
        }
    }

    isal_zstream m_stream{};  // zeroed, as in DeflatePiece
    bool m_open = false;
};

// Deflates every part with ISA-L's deflate: texts held whole in one call, written streams
// as they come. On sheet XML its level 1 is three times as fast as zlib's level 1 and
// twice as fast as libdeflate's, at a smaller size than either (bench/spreadsheet/xlsx:
// BM_Deflate). With cores to spare (up to eight, one per usable core), the held texts
// are deflated on other threads while the streams are written, a text of more than
// kParallelFrom bytes and every stream cut into chunks of 1 MiB, each deflated on its
// own; on one core no thread is started.
std::vector<DeflatedPart> DeflateAll(const std::vector<ZipWrite>& writes, int compressionLevel,
                                     bool& ok) {
    constexpr size_t kChunk = ChunkedSink::kChunk;
    constexpr size_t kParallelFrom = 4 * kChunk;
    const size_t cores = std::min<size_t>(UsableCores(), 8);
    const DeflateLevel level(compressionLevel);
    std::vector<uint8_t> levelBuffer(level.BufferSize());
    std::vector<std::vector<std::unique_ptr<Piece>>> pieces(writes.size());
    std::vector<DeflatedPart> parts(writes.size());
    std::vector<bool> streamOk(writes.size(), true);
    {
        std::optional<DeflatePool> pool;
        if (cores > 1) {
            pool.emplace(cores - 1, level);
        }
        std::vector<Piece*> held;
        for (size_t p = 0; p < writes.size(); ++p) {
            if (writes[p].content == nullptr) {
                continue;
            }
            const std::string& content = *writes[p].content;
            const size_t size = content.size();
            const size_t piece =
                !pool || size <= kParallelFrom ? std::max<size_t>(size, 1) : kChunk;
            size_t offset = 0;
            do {
                auto chunk = std::make_unique<Piece>();
                chunk->data = reinterpret_cast<const uint8_t*>(content.data()) + offset;
                chunk->length = std::min(piece, size - offset);
                offset += chunk->length;
                chunk->last = offset == size;
                held.push_back(chunk.get());
                pieces[p].push_back(std::move(chunk));
            } while (offset < size);
        }
        // The largest pieces first, so that one long text does not start last.
        std::stable_sort(held.begin(), held.end(),
                         [](const Piece* a, const Piece* b) { return a->length > b->length; });
        for (Piece* piece : held) {
            if (pool) {
                pool->Submit(*piece);
            } else {
                DeflatePiece(*piece, level, levelBuffer);
            }
        }
        for (size_t p = 0; p < writes.size(); ++p) {
            if (writes[p].content != nullptr) {
                continue;
            }
            DeflatedPart& part = parts[p];
            if (pool) {
                ChunkedSink sink(*pool, pieces[p]);
                writes[p].stream(sink);
                sink.Finish();
                part.crc = sink.crc;
                part.size = sink.size;
            } else {
                StreamingSink sink(level, levelBuffer);
                writes[p].stream(sink);
                sink.Finish();
                part.stored = std::move(sink.stored);
                part.crc = sink.crc;
                part.size = sink.size;
                streamOk[p] = sink.ok;
            }
        }
        if (pool) {
            pool->Finish();
        }
    }
    ok = true;
    for (size_t p = 0; p < writes.size(); ++p) {
        DeflatedPart& part = parts[p];
        ok = ok && streamOk[p];
        for (std::unique_ptr<Piece>& piece : pieces[p]) {
            ok = ok && piece->ok;
            part.stored.push_back(std::move(piece->stored));
            piece->owned.reset();
        }
        if (const std::string* content = writes[p].content) {
            part.size = content->size();
            part.crc = Crc(0, *content);
        }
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

// The archive's bytes as libzip writes them, straight into one vector with room for
// them beforehand: libzip's own buffer source keeps them in blocks of its own, which had
// to be copied out again (two more copies of the whole archive, and their pages).
struct ArchiveTarget {
    std::vector<uint8_t> bytes;    // committed
    std::vector<uint8_t> writing;  // from the start of a write to its commit
    size_t room = 0;               // reserved for writing
    size_t readAt = 0;
    size_t writeAt = 0;
    zip_error_t error;
};

zip_int64_t ArchiveTargetSource(void* state, void* data, zip_uint64_t length,
                                zip_source_cmd_t command) {
    auto* target = static_cast<ArchiveTarget*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            target->readAt = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const size_t count = std::min<size_t>(static_cast<size_t>(length),
                                                  target->bytes.size() - target->readAt);
            std::memcpy(data, target->bytes.data() + target->readAt, count);
            target->readAt += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t at = zip_source_seek_compute_offset(
                target->readAt, target->bytes.size(), data, length, &target->error);
            if (at < 0) {
                return -1;
            }
            target->readAt = static_cast<size_t>(at);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(target->readAt);
        case ZIP_SOURCE_STAT: {
            if (length < sizeof(zip_stat_t)) {
                zip_error_set(&target->error, ZIP_ER_INVAL, 0);
                return -1;
            }
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->size = target->bytes.size();
            stat->valid = ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&target->error, data, length);
        case ZIP_SOURCE_BEGIN_WRITE:
            try {
                target->writing.clear();
                target->writing.reserve(target->room);
            } catch (const std::bad_alloc&) {
                zip_error_set(&target->error, ZIP_ER_MEMORY, 0);
                return -1;
            }
            target->writeAt = 0;
            return 0;
        case ZIP_SOURCE_WRITE: {
            // Over what is there (a local header written again), the rest appended.
            std::vector<uint8_t>& out = target->writing;
            const auto* in = static_cast<const uint8_t*>(data);
            const size_t count = static_cast<size_t>(length);
            const size_t over = std::min(count, out.size() - target->writeAt);
            std::memcpy(out.data() + target->writeAt, in, over);
            try {
                out.insert(out.end(), in + over, in + count);
            } catch (const std::bad_alloc&) {
                zip_error_set(&target->error, ZIP_ER_MEMORY, 0);
                return -1;
            }
            target->writeAt += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t at = zip_source_seek_compute_offset(
                target->writeAt, target->writing.size(), data, length, &target->error);
            if (at < 0) {
                return -1;
            }
            target->writeAt = static_cast<size_t>(at);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(target->writeAt);
        case ZIP_SOURCE_COMMIT_WRITE:
            target->bytes = std::move(target->writing);
            target->writing = {};
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            target->writing = {};
            return 0;
        case ZIP_SOURCE_REMOVE:  // an archive left without entries
            target->bytes = {};
            target->writing = {};
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default:
            zip_error_set(&target->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// A new archive built in a memory buffer from entries of the original and written parts.
// Owns the original while it builds; a failure throws XlsxError naming the file, and
// whatever the builder holds is freed.
class ArchiveBuilder {
public:
    ArchiveBuilder(zip_t* original, const std::string& file) : m_original(original), m_file(file) {
        zip_error_t error;
        zip_error_init(&error);
        zip_error_init(&m_targetBytes.error);
        m_target = zip_source_function_create(ArchiveTargetSource, &m_targetBytes, &error);
        if (m_target != nullptr) {
            m_archive = zip_open_from_source(m_target, ZIP_CREATE | ZIP_TRUNCATE, &error);
        }
        if (m_archive == nullptr) {
            std::string reason = "cannot build the zip archive: " + LowerFirst(ErrorText(&error));
            Release();
            throw XlsxError(file, reason);
        }
        zip_error_fini(&error);
        // One more reference, so that the source outlives zip_close.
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

    // Room for an archive of about this many bytes, so that it is written without moving.
    void Expect(size_t bytes) { m_targetBytes.room = bytes; }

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
        return std::move(m_targetBytes.bytes);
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
    ArchiveTarget m_targetBytes;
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
    // Room for the original less the entries written anew, and for those as written
    // with their headers; more would take fresh pages where freed ones would do.
    size_t expected = (original != nullptr ? original->size() : 0) + 4096;
    const zip_int64_t entries = source != nullptr ? zip_get_num_entries(source, 0) : 0;
    for (zip_int64_t i = 0; i < entries; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(source, static_cast<zip_uint64_t>(i), 0, &stat) == 0 &&
            (stat.valid & (ZIP_STAT_NAME | ZIP_STAT_COMP_SIZE)) ==
                (ZIP_STAT_NAME | ZIP_STAT_COMP_SIZE) &&
            std::any_of(writes.begin(), writes.end(),
                        [&](const ZipWrite& write) { return write.name == stat.name; })) {
            expected -= std::min<size_t>(expected, stat.comp_size);
        }
    }
    for (size_t w = 0; w < writes.size(); ++w) {
        expected += parts[w].CompressedSize() + 2 * (writes[w].name.size() + 100);
    }
    archive.Expect(expected);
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
