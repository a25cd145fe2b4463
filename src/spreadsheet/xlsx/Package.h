#pragma once
// An Open Packaging Conventions package (the zip of an .xlsx file): its parts by name,
// their content types and the relationships between them.
//
// Part names are written as in the zip, without the leading "/" ("xl/workbook.xml").
// A part is read from the original file until it is written; parts never written are
// saved exactly as they were (see ZipArchive.h). A part edited through Xml() keeps its
// document, so every element and attribute that the editor does not touch is saved as
// read. Once a save has built its archive, the package holds that archive as if it had
// been read (the documents it keeps stay), whether or not the file could then be
// written. Not thread-safe; one owner at a time.

#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/xlsx/ReadLimits.h"
#include "spreadsheet/xlsx/ZipArchive.h"

namespace stimresp::spreadsheet::xlsx {

struct Relationship {
    std::string id;
    std::string type;
    std::string target;  // as written: relative, absolute ("/xl/..."), or an external URI
    bool external = false;
};

class Package {
public:
    // Reads the whole file and opens its archive. Throws XlsxError naming the file when
    // it cannot be read, is too large, or is not a zip archive; an OLE compound file
    // (an Excel 97-2003 .xls, or an encrypted workbook) is named as such.
    static Package Open(const std::filesystem::path& path, const ReadLimits& limits = {});
    static Package FromBytes(std::vector<uint8_t> bytes, std::string file,
                             const ReadLimits& limits = {});
    // An empty package: only "[Content_Types].xml" with the defaults for rels and xml.
    static Package Create();

    Package(Package&&) noexcept;
    Package& operator=(Package&&) noexcept;
    ~Package();

    const std::string& File() const { return m_file; }
    void SetFile(std::string file) { m_file = std::move(file); }
    const ReadLimits& Limits() const { return m_limits; }

    bool HasPart(std::string_view name) const;
    // The first name stem<n>extension (n = 1, 2, ...) of no part: "xl/charts/chart3.xml".
    std::string FreePartName(std::string_view stem, std::string_view extension) const;
    // Every present part in archive order, new parts last in the order written.
    std::vector<std::string> PartNames() const;

    // The current bytes of a part. Throws XlsxError when the part is missing or breaks
    // a limit (its own size, or the total read from the file so far).
    std::string ReadPart(std::string_view name) const;
    // The part's document, parsed on first use and kept; call MarkChanged after editing.
    pugi::xml_document& Xml(std::string_view name);
    void MarkChanged(std::string_view name);
    // Parses text as the document kept for an existing part, without marking the part
    // changed: for a reader that holds part of the content elsewhere (the cells of a
    // sheet live in the model, its document keeps an empty cell table). Whoever edits
    // such a document must write the whole part.
    pugi::xml_document& ParseXmlAs(std::string_view name, std::string_view text);
    // Replaces or adds a part with these bytes, with contentType as its override (empty
    // keeps the present one, or leaves it to the extension's default).
    void WritePart(std::string_view name, std::string content, std::string_view contentType = {});
    // Removes a part, its content-type override and its relationships part.
    void RemovePart(std::string_view name);

    std::string ContentType(std::string_view name) const;
    void SetContentTypeOverride(std::string_view name, std::string_view contentType);
    void SetDefaultContentType(std::string_view extension, std::string_view contentType);

    // "xl/_rels/workbook.xml.rels" for "xl/workbook.xml"; "_rels/.rels" for "".
    static std::string RelationshipsPartName(std::string_view sourcePart);
    // The relationships of a part ("" for the package itself), empty when it has none.
    std::vector<Relationship> Relationships(std::string_view sourcePart) const;
    // The part a target names, resolved against the source part's folder ("" for
    // targets that leave the package).
    static std::string ResolveTarget(std::string_view sourcePart, std::string_view target);
    // The relative target from sourcePart to targetPart ("../charts/chart1.xml").
    static std::string RelativeTarget(std::string_view sourcePart, std::string_view targetPart);
    // Adds a relationship with a fresh id ("rId<n>") and returns the id.
    std::string AddRelationship(std::string_view sourcePart, std::string_view type,
                                std::string_view targetPart);
    void RemoveRelationship(std::string_view sourcePart, std::string_view id);

    // Parts whose bytes a save writes straight into its archive (ZipWrite::stream), each
    // replacing the part of that name or added after the others. After a built archive
    // they are parts like any other; if the build fails they are not in the package.
    struct Streamed {
        std::vector<ZipWrite> parts;
        // Called once the archive that holds them is built.
        std::function<void()> built;
    };

    // The package as zip bytes; see ZipArchive.h for what is copied as it was.
    std::vector<uint8_t> SaveToBytes(int compressionLevel = 1, Streamed streamed = {});
    // Saves to path safely (SafeSave.h); refuses to replace an existing file that is
    // not an OOXML workbook (such a file is not ours to overwrite), before anything is
    // built. Sets File() to path.
    void SaveAs(const std::filesystem::path& path, int compressionLevel = 1,
                Streamed streamed = {});

private:
    Package();
    std::string Lookup(std::string_view name) const;  // exact, else ASCII case-blind; "" if none
    pugi::xml_document& ContentTypesXml();
    // Builds the archive and holds it as the package's content from then on.
    std::shared_ptr<const std::vector<uint8_t>> Build(int compressionLevel, Streamed streamed);

    std::string m_file;
    ReadLimits m_limits;
    std::unique_ptr<ZipReader> m_zip;
    mutable uint64_t m_bytesRead = 0;
    std::map<std::string, std::string, std::less<>> m_written;
    std::vector<std::string> m_newParts;  // written parts not in the archive, in order
    std::set<std::string, std::less<>> m_removed;
    std::map<std::string, std::unique_ptr<pugi::xml_document>, std::less<>> m_xml;
    std::set<std::string, std::less<>> m_xmlChanged;
};

}  // namespace stimresp::spreadsheet::xlsx
