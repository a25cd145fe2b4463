// Parts written piece by piece into the save's deflate (ZipWrite::stream, TextBuffer with
// a sink): what they write reads back whole, on one core (deflated as it comes) and on
// several (deflated in chunks on other threads), and a writer that fails leaves no file
// and the package as it was.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <csignal>
#include <optional>
#include <stdexcept>

#include "XlsxTestSupport.h"
#include "spreadsheet/xlsx/Package.h"
#include "spreadsheet/xlsx/TextBuffer.h"
#include "spreadsheet/xlsx/XlsxError.h"

namespace stimresp::spreadsheet::xlsx {
namespace {

using testing::MakeZip;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Limits the calling thread (and the threads it starts) to one core while it lives: the
// save then deflates without other threads.
class OneCore {
public:
    OneCore() {
        CPU_ZERO(&m_saved);
        sched_getaffinity(0, sizeof m_saved, &m_saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneCore() { sched_setaffinity(0, sizeof m_saved, &m_saved); }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    cpu_set_t m_saved;
};

// Sheet-like text of about size bytes, and noise that does not compress.
std::string RowsText(size_t size) {
    std::string text;
    for (int row = 1; text.size() < size; ++row) {
        text += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"><v>" +
                std::to_string(row * 0.1234567) + "</v></c></row>";
    }
    text.resize(size);
    return text;
}

std::string Noise(size_t size) {
    std::string text(size, '\0');
    uint32_t x = 987654321;
    for (char& c : text) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return text;
}

// Hands text to the sink in pieces of the given sizes, cycling through them.
ZipWrite Streamed(const std::string& name, const std::string& text,
                  std::vector<size_t> pieces = {1000, 1, 70000, 3 << 20}) {
    return ZipWrite(name, [&text, pieces](PartSink& sink) {
        size_t at = 0;
        for (size_t i = 0; at < text.size(); ++i) {
            const size_t count = std::min(pieces[i % pieces.size()], text.size() - at);
            sink.Write(std::string_view(text).substr(at, count));
            at += count;
        }
    });
}

TEST(XlsxStreamedPart, ReadsBackWholeAtEverySizeLevelAndCoreCount) {
    const std::string sheet = RowsText(9 << 20);  // several of the chunks of both ways
    const std::string noise = Noise(3 << 20);
    const std::string small = "<worksheet/>";
    const std::string empty;
    const std::string held = RowsText(5 << 20);  // a held part beside the streamed ones
    for (const bool oneCore : {true, false}) {
        for (const int level : {0, 1, 3}) {
            SCOPED_TRACE(std::string(oneCore ? "one core" : "all cores") + ", level " +
                         std::to_string(level));
            std::optional<OneCore> pinned;
            if (oneCore) {
                pinned.emplace();
            }
            std::vector<ZipWrite> writes;
            writes.push_back(Streamed("xl/sheet.xml", sheet));
            writes.push_back(Streamed("xl/noise.bin", noise));
            writes.emplace_back("xl/held.xml", &held);
            writes.push_back(Streamed("xl/small.xml", small));
            writes.push_back(Streamed("xl/empty.xml", empty));
            writes.emplace_back("[Content_Types].xml", &small);
            const std::vector<uint8_t> bytes = WriteZip(nullptr, writes, {}, level, "test");
            Package reread = Package::FromBytes(bytes, "streamed.xlsx");
            EXPECT_EQ(
                reread.PartNames(),
                (std::vector<std::string>{"xl/sheet.xml", "xl/noise.bin", "xl/held.xml",
                                          "xl/small.xml", "xl/empty.xml", "[Content_Types].xml"}));
            EXPECT_TRUE(reread.ReadPart("xl/sheet.xml") == sheet);
            EXPECT_TRUE(reread.ReadPart("xl/noise.bin") == noise);
            EXPECT_TRUE(reread.ReadPart("xl/held.xml") == held);
            EXPECT_EQ(reread.ReadPart("xl/small.xml"), small);
            EXPECT_EQ(reread.ReadPart("xl/empty.xml"), "");
        }
    }
}

// A text buffer over a sink hands over chunks that join into what it writes into a
// string, whatever the pieces: markup short and long, a text longer than a chunk.
TEST(XlsxStreamedPart, TextBufferChunksJoinIntoTheSameText) {
    struct Collect final : PartSink {
        void Write(std::string_view bytes) override {
            EXPECT_FALSE(bytes.empty());
            text += bytes;
            ++writes;
        }
        std::string text;
        int writes = 0;
    };
    const detail::Markup shortTag("<c r=\"");
    const detail::Markup longTag("<x:averyveryverylongprefix:row r=\"");
    const std::string longText = RowsText(3 * detail::TextBuffer::kSinkChunk) + "&<>\"\r";
    auto write = [&](detail::TextBuffer& buffer) {
        for (int i = 0; i < 20000; ++i) {
            buffer.Ensure(2 * detail::TextBuffer::kNumberRoom + 8);
            buffer.Put(shortTag);
            buffer.PutCellReference({i + 1, i % 700 + 1});
            buffer.Put('"');
            buffer.PutShortest(i * 0.1);
            buffer.Append(longTag);
            if (i % 5000 == 0) {
                buffer.AppendEscaped(longText, i % 10000 == 0);
            }
        }
        buffer.Finish();
    };
    std::string expected;
    {
        detail::TextBuffer buffer(expected);
        write(buffer);
    }
    Collect sink;
    detail::TextBuffer buffer(sink);
    write(buffer);
    EXPECT_GT(sink.writes, 3);
    EXPECT_TRUE(sink.text == expected);
}

// A writer that fails mid-part: the save fails with what it threw, no file is left and
// the old one is as it was; the package keeps its parts as they were, and the next save
// writes them.
TEST(XlsxStreamedPart, AFailingWriterLeavesTheOldFileAndThePackageAsTheyWere) {
    TempFolder folder;
    const std::filesystem::path target = folder / "book.xlsx";
    const std::vector<uint8_t> original = MakeZip(testing::MinimalWorkbookParts());
    WriteBytes(target, original);
    const std::string rows = RowsText(4 << 20);
    for (const bool oneCore : {true, false}) {
        SCOPED_TRACE(oneCore ? "one core" : "all cores");
        std::optional<OneCore> pinned;
        if (oneCore) {
            pinned.emplace();
        }
        Package package = Package::Open(target);
        package.WritePart("xl/extra.xml", "<extra/>");
        bool built = false;
        Package::Streamed streamed;
        streamed.parts.emplace_back("xl/worksheets/sheet1.xml", [&](PartSink& sink) {
            sink.Write(std::string_view(rows).substr(0, 3 << 20));
            throw std::runtime_error("the cells ran out");
        });
        streamed.built = [&] { built = true; };
        try {
            package.SaveAs(target, 1, std::move(streamed));
            ADD_FAILURE() << "the save did not fail";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "the cells ran out");
        }
        EXPECT_FALSE(built);
        EXPECT_EQ(ReadBytes(target), original);
        EXPECT_EQ(folder.FileNames(), std::vector<std::string>{"book.xlsx"});
        EXPECT_EQ(package.File(), target.string());
        EXPECT_EQ(package.ReadPart("xl/worksheets/sheet1.xml"),
                  testing::MinimalWorkbookParts().back().second);
        package.SaveAs(folder / "again.xlsx");
        Package again = Package::Open(folder / "again.xlsx");
        EXPECT_EQ(again.ReadPart("xl/extra.xml"), "<extra/>");
        EXPECT_EQ(again.ReadPart("xl/worksheets/sheet1.xml"),
                  testing::MinimalWorkbookParts().back().second);
        std::filesystem::remove(folder / "again.xlsx");
    }
}

// Once built, the archive is the package's content: the streamed part reads back from it,
// the built callback has run, and a save without changes gives the same bytes again, even
// when the file could not be written (here: larger than the process may write).
TEST(XlsxStreamedPart, TheBuiltArchiveIsThePackagesContent) {
    TempFolder folder;
    const std::string rows = RowsText(2 << 20);
    Package package = Package::FromBytes(MakeZip(testing::MinimalWorkbookParts()), "in.xlsx");
    package.WritePart("xl/extra.xml", "<extra/>");
    bool built = false;
    Package::Streamed streamed;
    streamed.parts.push_back(Streamed("xl/worksheets/sheet1.xml", rows));
    streamed.parts.push_back(Streamed("xl/added.xml", rows, {7}));
    streamed.built = [&] { built = true; };
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &limited);
    EXPECT_THROW(package.SaveAs(folder / "book.xlsx", 1, std::move(streamed)), XlsxError);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(folder.FileNames().empty());
    EXPECT_TRUE(built);
    EXPECT_TRUE(package.ReadPart("xl/worksheets/sheet1.xml") == rows);
    EXPECT_TRUE(package.ReadPart("xl/added.xml") == rows);
    EXPECT_EQ(package.PartNames().back(), "xl/added.xml");
    const std::vector<uint8_t> first = package.SaveToBytes();
    EXPECT_EQ(package.SaveToBytes(), first);
    Package reread = Package::FromBytes(first, "out.xlsx");
    EXPECT_TRUE(reread.ReadPart("xl/worksheets/sheet1.xml") == rows);
    EXPECT_EQ(reread.ReadPart("xl/extra.xml"), "<extra/>");
}

}  // namespace
}  // namespace stimresp::spreadsheet::xlsx
