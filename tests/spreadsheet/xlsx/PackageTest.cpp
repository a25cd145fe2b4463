// The package layer: parts copied as they were, parts edited in place, relationships and
// content types, and the safe save.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zip.h>

#include <csignal>

#include "XlsxTestSupport.h"
#include "spreadsheet/xlsx/FileKinds.h"
#include "spreadsheet/xlsx/Package.h"
#include "spreadsheet/xlsx/XlsxError.h"
#include "spreadsheet/xlsx/XmlPart.h"
#include "spreadsheet/xlsx/ZipArchive.h"

namespace stimresp::spreadsheet::xlsx {
namespace {

using testing::MakeZip;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// The stored (compressed) bytes of every entry, in archive order, read through libzip
// directly so the check does not rely on the code under test.
std::vector<std::pair<std::string, std::string>> RawEntries(const std::vector<uint8_t>& zipBytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    EXPECT_NE(archive, nullptr);
    std::vector<std::pair<std::string, std::string>> entries;
    if (archive == nullptr) {
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        zip_file_t* file =
            zip_fopen_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
        std::string raw(static_cast<size_t>(stat.comp_size), '\0');
        const zip_int64_t got = zip_fread(file, raw.data(), raw.size());
        raw.resize(got < 0 ? 0 : static_cast<size_t>(got));
        zip_fclose(file);
        entries.emplace_back(stat.name, std::move(raw));
    }
    zip_discard(archive);
    return entries;
}

// A one-entry archive written by hand around stored deflate data, so that its headers
// can say what libzip would not write: an archive comment, an extra field in the local
// header only, a name in the old DOS code page.
struct HandMadeEntry {
    std::string name;        // raw bytes, UTF-8 flag off
    std::string data;        // deflate stream as stored
    uint32_t crc = 0;        // of the unpacked text
    uint32_t size = 0;       // unpacked
    std::string localExtra;  // in the local header only
    std::string comment;     // of the archive
};

std::vector<uint8_t> HandMadeZip(const HandMadeEntry& entry) {
    std::vector<uint8_t> out;
    auto u16 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    auto bytes = [&](const std::string& text) { out.insert(out.end(), text.begin(), text.end()); };
    const auto compressed = static_cast<uint32_t>(entry.data.size());
    const auto nameLength = static_cast<uint32_t>(entry.name.size());
    u32(0x04034b50);
    u16(20), u16(0), u16(8), u16(0), u16(0x21);  // version, flags, deflate, time, date
    u32(entry.crc), u32(compressed), u32(entry.size);
    u16(nameLength), u16(static_cast<uint32_t>(entry.localExtra.size()));
    bytes(entry.name), bytes(entry.localExtra), bytes(entry.data);
    const auto directory = static_cast<uint32_t>(out.size());
    u32(0x02014b50);
    u16(20), u16(20), u16(0), u16(8), u16(0), u16(0x21);
    u32(entry.crc), u32(compressed), u32(entry.size);
    u16(nameLength), u16(0), u16(0), u16(0), u16(0), u32(0), u32(0);  // ..., local at 0
    bytes(entry.name);
    const auto directorySize = static_cast<uint32_t>(out.size()) - directory;
    u32(0x06054b50);
    u16(0), u16(0), u16(1), u16(1), u32(directorySize), u32(directory);
    u16(static_cast<uint32_t>(entry.comment.size()));
    bytes(entry.comment);
    return out;
}

// A deflated entry unpacks from the archive's bytes as they are held, wherever its
// headers put its data; an entry whose name libzip converts is read through libzip; and
// damaged data is reported as such either way.
TEST(XlsxZipReader, DeflatedEntriesUnpackWhateverTheirHeadersHold) {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7) + "</v></c>";
    }
    const std::vector<uint8_t> built = MakeZip({{"xl/part.xml", text}});
    HandMadeEntry base;
    base.data = RawEntries(built).at(0).second;
    {
        const ZipReader reader(std::make_shared<const std::vector<uint8_t>>(built), "built", 10);
        base.crc = reader.Entries().at(0).crc;
    }
    base.size = static_cast<uint32_t>(text.size());
    base.name = "xl/part.xml";
    struct Case {
        const char* what;
        HandMadeEntry entry;
        std::string readName;  // as libzip gives it
        bool damaged;
    };
    HandMadeEntry commented = base;
    commented.comment = "an archive comment with PK\x05\x06 in it";
    HandMadeEntry localExtra = base;
    localExtra.localExtra = std::string(
        "\xfe\xca\x04\x00"
        "abcd",
        8);
    HandMadeEntry dosName = base;
    dosName.name = "xl/p\x81rt.xml";  // u with diaeresis in code page 437
    HandMadeEntry damaged = base;
    damaged.data[damaged.data.size() / 2] ^= 0x5A;
    HandMadeEntry damagedDosName = dosName;
    damagedDosName.data = damaged.data;
    const Case cases[] = {
        {"as libzip writes it", base, "xl/part.xml", false},
        {"an archive comment", commented, "xl/part.xml", false},
        {"an extra field in the local header", localExtra, "xl/part.xml", false},
        {"a code page 437 name", dosName, "xl/p\xc3\xbcrt.xml", false},
        {"damaged data", damaged, "xl/part.xml", true},
        {"damaged data under a code page 437 name", damagedDosName, "xl/p\xc3\xbcrt.xml", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZipReader reader(std::make_shared<const std::vector<uint8_t>>(HandMadeZip(c.entry)),
                               "hand-made.zip", 10);
        ASSERT_EQ(reader.Entries().size(), 1u);
        EXPECT_EQ(reader.Entries()[0].name, c.readName);
        if (c.damaged) {
            try {
                (void)reader.Read(0, 1 << 20);
                ADD_FAILURE() << "damaged data read";
            } catch (const XlsxError& error) {
                EXPECT_NE(std::string(error.what()).find("is damaged"), std::string::npos)
                    << error.what();
            }
        } else {
            EXPECT_EQ(reader.Read(0, 1 << 20), text);
        }
    }
}

TEST(XlsxPackage, UnchangedPartsKeepTheirStoredBytesAndPlace) {
    const std::string styles(20000, 's');
    const std::string chart =
        R"(<c:chartSpace xmlns:c="urn:c" xmlns:mc="urn:mc"><mc:AlternateContent><mc:Choice Requires="c14"/>)"
        R"(</mc:AlternateContent><c:chart><c:plotVisOnly val="1"/></c:chart><c:extLst><c:ext uri="{X}"/></c:extLst></c:chartSpace>)";
    const std::vector<uint8_t> original = MakeZip({{"[Content_Types].xml", "<Types/>"},
                                                   {"xl/styles.xml", styles},
                                                   {"xl/charts/chart1.xml", chart},
                                                   {"xl/sheet.xml", "<old/>"},
                                                   {"docProps/app.xml", "<Properties/>"}},
                                                  9);
    Package package = Package::FromBytes(original, "in.xlsx");
    package.WritePart("xl/sheet.xml", "<new/>");
    pugi::xml_document& document = package.Xml("xl/charts/chart1.xml");
    document.child("c:chartSpace").child("c:chart").child("c:plotVisOnly").attribute("val") = "0";
    package.MarkChanged("xl/charts/chart1.xml");
    package.WritePart("xl/added.xml", "<added/>");
    const std::vector<uint8_t> saved = package.SaveToBytes();

    const auto before = RawEntries(original);
    const auto after = RawEntries(saved);
    ASSERT_EQ(after.size(), 6u);
    const std::vector<std::string> order = {"[Content_Types].xml",  "xl/styles.xml",
                                            "xl/charts/chart1.xml", "xl/sheet.xml",
                                            "docProps/app.xml",     "xl/added.xml"};
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(after[i].first, order[i]) << i;
    }
    for (size_t i : {0u, 1u, 4u}) {
        EXPECT_EQ(after[i].second, before[i].second) << "stored bytes of " << order[i];
    }

    Package reread = Package::FromBytes(saved, "out.xlsx");
    EXPECT_EQ(reread.ReadPart("xl/styles.xml"), styles);
    EXPECT_EQ(reread.ReadPart("xl/sheet.xml"), "<new/>");
    EXPECT_EQ(reread.ReadPart("xl/added.xml"), "<added/>");
    const std::string editedChart = reread.ReadPart("xl/charts/chart1.xml");
    EXPECT_NE(editedChart.find(R"(<c:plotVisOnly val="0"/>)"), std::string::npos) << editedChart;
    EXPECT_NE(editedChart.find(R"(<mc:AlternateContent><mc:Choice Requires="c14"/>)"),
              std::string::npos)
        << editedChart;
    EXPECT_NE(editedChart.find(R"(<c:extLst><c:ext uri="{X}"/></c:extLst>)"), std::string::npos)
        << editedChart;
}

// Written parts are deflated whole or, when large and there are cores to spare, in
// chunks that make one stream; every kind reads back as written, CRC and size checked by
// libzip.
TEST(XlsxPackage, WrittenPartsOfEverySizeReadBack) {
    std::string large;
    for (int row = 0; large.size() < (9u << 20); ++row) {
        large += "<row r=\"" + std::to_string(row) + "\"><c><v>" + std::to_string(row * 0.37) +
                 "</v></c></row>";
    }
    const std::string incompressible = [] {
        std::string text;
        uint32_t x = 12345;
        for (int i = 0; i < (5 << 20); ++i) {
            x = x * 1664525u + 1013904223u;
            text += static_cast<char>(x >> 24);
        }
        return text;
    }();
    const std::vector<std::pair<const char*, std::string>> parts = {
        {"xl/empty.xml", ""},
        {"xl/small.xml", "<small/>"},
        {"xl/large.xml", large},
        {"xl/random.bin", incompressible}};
    for (int level : {0, 1, 9}) {
        SCOPED_TRACE(level);
        Package package = Package::Create();
        for (const auto& [name, content] : parts) {
            package.WritePart(name, content);
        }
        Package reread = Package::FromBytes(package.SaveToBytes(level), "sizes.xlsx");
        for (const auto& [name, content] : parts) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(reread.ReadPart(name) == content);
        }
    }
}

TEST(XlsxPackage, NothingChangedSavesTheSameBytes) {
    const std::vector<uint8_t> original = MakeZip(testing::MinimalWorkbookParts());
    Package package = Package::FromBytes(original, "in.xlsx");
    package.Xml("xl/workbook.xml");  // reading a document does not change its part
    EXPECT_EQ(package.SaveToBytes(), original);
}

TEST(XlsxPackage, ResolvesRelationshipTargets) {
    struct Case {
        const char* name;
        const char* source;
        const char* target;
        const char* part;
    };
    const Case cases[] = {
        {"relative to the package", "", "xl/workbook.xml", "xl/workbook.xml"},
        {"relative to the part's folder", "xl/workbook.xml", "worksheets/sheet1.xml",
         "xl/worksheets/sheet1.xml"},
        {"up one folder", "xl/worksheets/sheet1.xml", "../drawings/drawing1.xml",
         "xl/drawings/drawing1.xml"},
        {"absolute", "xl/drawings/drawing1.xml", "/xl/charts/chart1.xml", "xl/charts/chart1.xml"},
        {"dot segments", "xl/workbook.xml", "./worksheets/./sheet1.xml",
         "xl/worksheets/sheet1.xml"},
        {"percent-encoded", "xl/workbook.xml", "worksheets/my%20sheet.xml",
         "xl/worksheets/my sheet.xml"},
        {"fragment dropped", "xl/workbook.xml", "worksheets/sheet1.xml#A1",
         "xl/worksheets/sheet1.xml"},
        {"leaves the package", "xl/workbook.xml", "../../outside.xml", ""},
        {"external URI", "xl/workbook.xml", "http://example.org/a.xml", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Package::ResolveTarget(c.source, c.target), c.part);
    }
}

TEST(XlsxPackage, WritesRelativeTargets) {
    struct Case {
        const char* source;
        const char* part;
        const char* target;
    };
    const Case cases[] = {
        {"", "xl/workbook.xml", "xl/workbook.xml"},
        {"xl/workbook.xml", "xl/worksheets/sheet1.xml", "worksheets/sheet1.xml"},
        {"xl/worksheets/sheet1.xml", "xl/drawings/drawing1.xml", "../drawings/drawing1.xml"},
        {"xl/drawings/drawing1.xml", "xl/charts/chart1.xml", "../charts/chart1.xml"},
        {"xl/workbook.xml", "xl/sharedStrings.xml", "sharedStrings.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.part);
        EXPECT_EQ(Package::RelativeTarget(c.source, c.part), c.target);
        EXPECT_EQ(Package::ResolveTarget(c.source, Package::RelativeTarget(c.source, c.part)),
                  c.part);
    }
}

TEST(XlsxPackage, ContentTypesAndRelationshipsFollowTheParts) {
    Package package = Package::FromBytes(
        MakeZip(testing::WithPart(testing::MinimalWorkbookParts(), "xl/_rels/calcChain.xml.rels",
                                  "<Relationships/>")),
        "in.xlsx");
    EXPECT_EQ(package.ContentType("xl/workbook.xml"),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    EXPECT_EQ(package.ContentType("xl/other.xml"), "application/xml");
    EXPECT_EQ(package.ContentType("XL/Workbook.XML"), package.ContentType("xl/workbook.xml"));

    const std::string id =
        package.AddRelationship("xl/workbook.xml", "urn:calcChain", "xl/calcChain.xml");
    EXPECT_EQ(id, "rId2");
    package.WritePart("xl/calcChain.xml", "<calcChain/>", "application/calc");
    EXPECT_EQ(package.ContentType("xl/calcChain.xml"), "application/calc");
    const std::vector<Relationship> relationships = package.Relationships("xl/workbook.xml");
    ASSERT_EQ(relationships.size(), 2u);
    EXPECT_EQ(relationships[1].target, "calcChain.xml");

    package.RemovePart("xl/calcChain.xml");
    package.RemoveRelationship("xl/workbook.xml", id);
    Package reread = Package::FromBytes(package.SaveToBytes(), "out.xlsx");
    EXPECT_FALSE(reread.HasPart("xl/calcChain.xml"));
    EXPECT_FALSE(reread.HasPart("xl/_rels/calcChain.xml.rels"));
    EXPECT_EQ(reread.ContentType("xl/calcChain.xml"), "application/xml");
    EXPECT_EQ(reread.Relationships("xl/workbook.xml").size(), 1u);
}

TEST(XlsxPackage, CreatedPackageStartsWithItsContentTypes) {
    Package package = Package::Create();
    package.WritePart("a.xml", "<a/>", "application/a");
    Package reread = Package::FromBytes(package.SaveToBytes(), "new.xlsx");
    const std::vector<std::string> names = reread.PartNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "[Content_Types].xml");
    EXPECT_EQ(reread.ContentType("a.xml"), "application/a");
    EXPECT_EQ(reread.ContentType("_rels/.rels"),
              "application/vnd.openxmlformats-package.relationships+xml");
}

TEST(XlsxXmlDepth, CountsElementNestingOnly) {
    std::string deep;
    for (int i = 0; i < 300; ++i) {
        deep += "<e>";
    }
    struct Case {
        const char* name;
        std::string text;
        int depth;
    };
    const Case cases[] = {
        {"no elements", "just text", 0},
        {"one empty element", "<a/>", 1},
        {"nested", "<a><b><c/></b><d/></a>", 3},
        {"declaration and comment", "<?xml version=\"1.0\"?><!-- <x><y><z> --><a/>", 1},
        {"CDATA", "<a><![CDATA[<b><c><d>]]></a>", 1},
        {"quoted >", "<a t=\"x>y\"><b u='/>'/></a>", 2},
        {"doctype with subset", "<!DOCTYPE a [<!ENTITY e \"<b>\">]><a/>", 1},
        {"deeper than the limit stops counting", deep, 257},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XmlElementDepth(c.text, 256), c.depth);
    }
}

// Every save failure leaves the old file as it was, leaves no temporary file behind,
// and says which file and why.
TEST(XlsxSafeSave, FailuresLeaveTheOldFileAndNameTheCause) {
    struct Case {
        const char* name;
        std::string target;  // relative to the test's folder
        rlim_t sizeLimit;    // RLIM_INFINITY for none
        const char* reason;
    };
    const std::vector<uint8_t> oldBytes = MakeZip(testing::MinimalWorkbookParts());
    const std::vector<uint8_t> newBytes(64 * 1024, 'n');
    const Case cases[] = {
        {"folder missing", "missing/book.xlsx", RLIM_INFINITY, "No such file or directory"},
        {"target is a folder", "folder", RLIM_INFINITY, "it is a folder"},
        {"file size limit", "book.xlsx", 1000, "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::filesystem::create_directory(folder / "folder");
        WriteBytes(folder / "book.xlsx", oldBytes);
        const std::vector<std::string> before = folder.FileNames();

        rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.sizeLimit != RLIM_INFINITY) {
            rlimit limited = saved;
            limited.rlim_cur = c.sizeLimit;
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        const std::filesystem::path target = folder / c.target;
        try {
            SaveWorkbookFile(target, newBytes);
            ADD_FAILURE() << "the save did not fail";
        } catch (const XlsxError& error) {
            EXPECT_EQ(error.File(), target.string());
            EXPECT_NE(std::string(error.what()).find(target.string()), std::string::npos)
                << error.what();
            EXPECT_NE(error.Reason().find(c.reason), std::string::npos) << error.what();
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(ReadBytes(folder / "book.xlsx"), oldBytes);
        EXPECT_EQ(folder.FileNames(), before);
    }
}

TEST(XlsxSafeSave, ReplacesTheFileAndKeepsItsPermissions) {
    TempFolder folder;
    const std::filesystem::path target = folder / "book.xlsx";
    WriteBytes(target, MakeZip(testing::MinimalWorkbookParts()));
    ::chmod(target.c_str(), 0640);
    SaveWorkbookFile(target, std::vector<uint8_t>{'n', 'e', 'w'});
    EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(folder.FileNames(), std::vector<std::string>{"book.xlsx"});
}

TEST(XlsxSafeSave, SaveAsRefusesToReplaceAFileThatIsNotAWorkbook) {
    TempFolder folder;
    const std::filesystem::path target = folder / "notes.xlsx";
    const std::vector<uint8_t> text = {'m', 'y', ' ', 'n', 'o', 't', 'e', 's'};
    WriteBytes(target, text);
    Package package = Package::FromBytes(MakeZip(testing::MinimalWorkbookParts()), "in.xlsx");
    try {
        package.SaveAs(target);
        ADD_FAILURE() << "the save did not fail";
    } catch (const XlsxError& error) {
        EXPECT_NE(std::string(error.what()).find("is not an OOXML workbook"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(ReadBytes(target), text);
    EXPECT_EQ(package.File(), "in.xlsx");
}

}  // namespace
}  // namespace stimresp::spreadsheet::xlsx
