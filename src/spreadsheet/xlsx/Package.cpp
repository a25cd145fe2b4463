#include "spreadsheet/xlsx/Package.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/AsciiCase.h"
#include "spreadsheet/xlsx/FileKinds.h"
#include "spreadsheet/xlsx/ReusedMemory.h"
#include "spreadsheet/xlsx/XlsxError.h"
#include "spreadsheet/xlsx/XmlPart.h"
#include "spreadsheet/xlsx/XmlText.h"

namespace stimresp::spreadsheet::xlsx {

namespace {

constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
constexpr const char* kContentTypesNamespace =
    "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kRelationshipsType =
    "application/vnd.openxmlformats-package.relationships+xml";

constexpr uint8_t kOleSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::vector<std::string> Segments(std::string_view path) {
    std::vector<std::string> segments;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string_view::npos ? path.size() : slash;
        segments.emplace_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return segments;
}

std::string FolderOf(std::string_view part) {
    const size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() + 0 && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            out.push_back(
                static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string Extension(std::string_view name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return {};
    }
    return std::string(name.substr(dot + 1));
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes) {
    const std::string file = DisplayPath(path);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        throw XlsxError(file, std::string("cannot open: ") + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        throw XlsxError(file, "cannot open: it is a folder");
    }
    if (!S_ISREG(info.st_mode)) {
        throw XlsxError(file, "cannot open: it is not an ordinary file");
    }
    if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        throw XlsxError(file, "the file is larger than " + std::to_string(maxBytes >> 20) +
                                  " MB, the limit for a workbook");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw XlsxError(file, std::string("cannot open: ") + std::strerror(errno));
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<size_t>(in.gcount()) != bytes.size()) {
        throw XlsxError(file, "cannot read the whole file");
    }
    return bytes;
}

}  // namespace

Package::Package() = default;
Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

Package Package::Open(const std::filesystem::path& path, const ReadLimits& limits) {
    detail::KeepLargeBuffersForReuse();
    return FromBytes(ReadWholeFile(path, limits.maxFileBytes), DisplayPath(path), limits);
}

Package Package::FromBytes(std::vector<uint8_t> bytes, std::string file, const ReadLimits& limits) {
    detail::KeepLargeBuffersForReuse();
    if (bytes.empty()) {
        throw XlsxError(file, "not an OOXML workbook: the file is empty");
    }
    if (bytes.size() >= sizeof kOleSignature &&
        std::equal(std::begin(kOleSignature), std::end(kOleSignature), bytes.begin())) {
        throw XlsxError(file,
                        "not an OOXML workbook: it is an OLE compound file (an Excel 97-2003 "
                        ".xls workbook, or a password-protected workbook); save it as .xlsx "
                        "(Excel Workbook) first");
    }
    if (bytes.size() < 4 || bytes[0] != 'P' || bytes[1] != 'K') {
        throw XlsxError(file, "not an OOXML workbook: it is not a zip archive");
    }
    if (bytes.size() > limits.maxFileBytes) {
        throw XlsxError(file, "the file is larger than " +
                                  std::to_string(limits.maxFileBytes >> 20) +
                                  " MB, the limit for a workbook");
    }
    Package package;
    package.m_file = std::move(file);
    package.m_limits = limits;
    package.m_zip =
        std::make_unique<ZipReader>(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)),
                                    package.m_file, limits.maxEntries);
    if (!package.HasPart(kContentTypesPart)) {
        throw XlsxError(package.m_file,
                        "not an OOXML workbook: the zip archive has no [Content_Types].xml");
    }
    return package;
}

Package Package::Create() {
    detail::KeepLargeBuffersForReuse();
    Package package;
    std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"" +
        std::string(kContentTypesNamespace) + "\"><Default Extension=\"rels\" ContentType=\"" +
        std::string(kRelationshipsType) +
        "\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    package.WritePart(kContentTypesPart, std::move(types));
    return package;
}

std::string Package::Lookup(std::string_view name) const {
    auto present = [&](std::string_view candidate) {
        return !m_removed.contains(candidate) &&
               (m_written.contains(candidate) || m_xml.contains(candidate) ||
                (m_zip && m_zip->Find(candidate)));
    };
    if (present(name)) {
        return std::string(name);
    }
    for (const std::string& candidate : PartNames()) {
        if (common::EqualsIgnoringAsciiCase(candidate, name)) {
            return candidate;
        }
    }
    return {};
}

bool Package::HasPart(std::string_view name) const {
    return !Lookup(name).empty();
}

std::string Package::FreePartName(std::string_view stem, std::string_view extension) const {
    for (int n = 1;; ++n) {
        std::string name = std::string(stem) + std::to_string(n) + std::string(extension);
        if (!HasPart(name)) {
            return name;
        }
    }
}

std::vector<std::string> Package::PartNames() const {
    std::vector<std::string> names;
    if (m_zip) {
        for (const ZipEntry& entry : m_zip->Entries()) {
            if (!m_removed.contains(entry.name) && !entry.name.ends_with('/')) {
                names.push_back(entry.name);
            }
        }
    }
    names.insert(names.end(), m_newParts.begin(), m_newParts.end());
    return names;
}

std::string Package::ReadPart(std::string_view requested) const {
    const std::string name = Lookup(requested);
    if (name.empty()) {
        throw XlsxError(m_file, "the part " + std::string(requested) + " is missing");
    }
    if (auto xml = m_xml.find(name); xml != m_xml.end() && m_xmlChanged.contains(name)) {
        return SerializeXmlPart(*xml->second);
    }
    if (auto written = m_written.find(name); written != m_written.end()) {
        return written->second;
    }
    const size_t index = *m_zip->Find(name);
    const uint64_t left =
        m_limits.maxTotalBytes > m_bytesRead ? m_limits.maxTotalBytes - m_bytesRead : 0;
    if (m_zip->Entries()[index].size > left) {
        throw XlsxError(m_file, "the parts unpack to more than " +
                                    std::to_string(m_limits.maxTotalBytes >> 20) +
                                    " MB in all, the limit for a workbook");
    }
    std::string content = m_zip->Read(index, std::min(m_limits.maxPartBytes, left));
    m_bytesRead += content.size();
    return content;
}

pugi::xml_document& Package::Xml(std::string_view requested) {
    const std::string name = Lookup(requested);
    if (name.empty()) {
        throw XlsxError(m_file, "the part " + std::string(requested) + " is missing");
    }
    if (auto found = m_xml.find(name); found != m_xml.end()) {
        return *found->second;
    }
    auto document = std::make_unique<pugi::xml_document>();
    const std::string text = ReadPart(name);
    ParseXmlPart(*document, text, m_limits.maxXmlDepth, m_file, name);
    return *m_xml.emplace(name, std::move(document)).first->second;
}

pugi::xml_document& Package::ParseXmlAs(std::string_view requested, std::string_view text) {
    const std::string name = Lookup(requested);
    if (name.empty()) {
        throw XlsxError(m_file, "the part " + std::string(requested) + " is missing");
    }
    auto document = std::make_unique<pugi::xml_document>();
    ParseXmlPart(*document, text, m_limits.maxXmlDepth, m_file, name);
    m_xmlChanged.erase(name);
    auto& slot = m_xml[name];
    slot = std::move(document);
    return *slot;
}

void Package::MarkChanged(std::string_view requested) {
    const std::string name = Lookup(requested);
    if (m_xml.contains(name)) {
        m_xmlChanged.insert(name);
    }
}

void Package::WritePart(std::string_view requested, std::string content,
                        std::string_view contentType) {
    std::string name = Lookup(requested);
    if (name.empty()) {
        name = std::string(requested);
    }
    if (auto xml = m_xml.find(name); xml != m_xml.end()) {
        m_xml.erase(xml);
    }
    m_xmlChanged.erase(name);
    const bool inArchive = m_zip && m_zip->Find(name).has_value();
    if (!inArchive && std::find(m_newParts.begin(), m_newParts.end(), name) == m_newParts.end()) {
        m_newParts.push_back(name);
    }
    m_removed.erase(name);
    m_written[name] = std::move(content);
    if (!contentType.empty()) {
        SetContentTypeOverride(name, contentType);
    }
}

void Package::RemovePart(std::string_view requested) {
    const std::string name = Lookup(requested);
    if (name.empty()) {
        return;
    }
    m_written.erase(name);
    m_xml.erase(name);
    m_xmlChanged.erase(name);
    std::erase(m_newParts, name);
    if (m_zip && m_zip->Find(name)) {
        m_removed.insert(name);
    }

    pugi::xml_document& types = ContentTypesXml();
    pugi::xml_node root = types.child("Types");
    for (pugi::xml_node node = root.child("Override"); node;) {
        pugi::xml_node next = node.next_sibling("Override");
        const std::string_view partName = node.attribute("PartName").value();
        if (partName.size() > 1 && common::EqualsIgnoringAsciiCase(partName.substr(1), name)) {
            root.remove_child(node);
            MarkChanged(kContentTypesPart);
        }
        node = next;
    }
    const std::string rels = RelationshipsPartName(name);
    if (HasPart(rels)) {
        RemovePart(rels);
    }
}

pugi::xml_document& Package::ContentTypesXml() {
    return Xml(kContentTypesPart);
}

std::string Package::ContentType(std::string_view name) const {
    // Read-only use: parse a copy when the document is not loaded yet.
    pugi::xml_document local;
    const pugi::xml_document* types = nullptr;
    const std::string typesName = Lookup(kContentTypesPart);
    if (auto found = m_xml.find(typesName); found != m_xml.end()) {
        types = found->second.get();
    } else {
        ParseXmlPart(local, ReadPart(kContentTypesPart), m_limits.maxXmlDepth, m_file,
                     std::string(kContentTypesPart));
        types = &local;
    }
    const pugi::xml_node root = types->child("Types");
    for (pugi::xml_node node : root.children("Override")) {
        const std::string_view partName = node.attribute("PartName").value();
        if (partName.size() > 1 && common::EqualsIgnoringAsciiCase(partName.substr(1), name)) {
            return node.attribute("ContentType").value();
        }
    }
    const std::string extension = Extension(name);
    for (pugi::xml_node node : root.children("Default")) {
        if (common::EqualsIgnoringAsciiCase(node.attribute("Extension").value(), extension)) {
            return node.attribute("ContentType").value();
        }
    }
    return {};
}

void Package::SetContentTypeOverride(std::string_view name, std::string_view contentType) {
    pugi::xml_node root = ContentTypesXml().child("Types");
    const std::string partName = "/" + std::string(name);
    for (pugi::xml_node node : root.children("Override")) {
        if (common::EqualsIgnoringAsciiCase(node.attribute("PartName").value(), partName)) {
            if (std::string_view(node.attribute("ContentType").value()) != contentType) {
                node.attribute("ContentType").set_value(std::string(contentType).c_str());
                MarkChanged(kContentTypesPart);
            }
            return;
        }
    }
    pugi::xml_node node = root.append_child("Override");
    node.append_attribute("PartName").set_value(partName.c_str());
    node.append_attribute("ContentType").set_value(std::string(contentType).c_str());
    MarkChanged(kContentTypesPart);
}

void Package::SetDefaultContentType(std::string_view extension, std::string_view contentType) {
    pugi::xml_node root = ContentTypesXml().child("Types");
    for (pugi::xml_node node : root.children("Default")) {
        if (common::EqualsIgnoringAsciiCase(node.attribute("Extension").value(), extension)) {
            return;
        }
    }
    pugi::xml_node node = root.prepend_child("Default");
    node.append_attribute("Extension").set_value(std::string(extension).c_str());
    node.append_attribute("ContentType").set_value(std::string(contentType).c_str());
    MarkChanged(kContentTypesPart);
}

std::string Package::RelationshipsPartName(std::string_view sourcePart) {
    const std::string folder = FolderOf(sourcePart);
    const std::string_view file = sourcePart.substr(folder.size());
    return folder + "_rels/" + std::string(file) + ".rels";
}

std::vector<Relationship> Package::Relationships(std::string_view sourcePart) const {
    std::vector<Relationship> relationships;
    const std::string relsName = RelationshipsPartName(sourcePart);
    if (!HasPart(relsName)) {
        return relationships;
    }
    pugi::xml_document local;
    const pugi::xml_document* document = nullptr;
    if (auto found = m_xml.find(Lookup(relsName)); found != m_xml.end()) {
        document = found->second.get();
    } else {
        ParseXmlPart(local, ReadPart(relsName), m_limits.maxXmlDepth, m_file, relsName);
        document = &local;
    }
    for (pugi::xml_node node : document->child("Relationships").children("Relationship")) {
        Relationship relationship;
        relationship.id = node.attribute("Id").value();
        relationship.type = node.attribute("Type").value();
        relationship.target = node.attribute("Target").value();
        relationship.external =
            std::string_view(node.attribute("TargetMode").value()) == "External";
        relationships.push_back(std::move(relationship));
    }
    return relationships;
}

std::string Package::ResolveTarget(std::string_view sourcePart, std::string_view target) {
    std::string_view path = target.substr(0, target.find('#'));
    if (path.find("://") != std::string_view::npos) {
        return {};
    }
    std::string combined;
    if (path.starts_with('/')) {
        combined = PercentDecode(path.substr(1));
    } else {
        combined = FolderOf(sourcePart) + PercentDecode(path);
    }
    std::vector<std::string> resolved;
    for (std::string& segment : Segments(combined)) {
        if (segment.empty() || segment == ".") {
            continue;
        }
        if (segment == "..") {
            if (resolved.empty()) {
                return {};
            }
            resolved.pop_back();
        } else {
            resolved.push_back(std::move(segment));
        }
    }
    std::string part;
    for (const std::string& segment : resolved) {
        if (!part.empty()) {
            part += '/';
        }
        part += segment;
    }
    return part;
}

std::string Package::RelativeTarget(std::string_view sourcePart, std::string_view targetPart) {
    std::vector<std::string> from = Segments(FolderOf(sourcePart));
    if (!from.empty() && from.back().empty()) {
        from.pop_back();
    }
    const std::vector<std::string> to = Segments(targetPart);
    size_t common = 0;
    while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) {
        ++common;
    }
    std::string relative;
    for (size_t i = common; i < from.size(); ++i) {
        relative += "../";
    }
    for (size_t i = common; i < to.size(); ++i) {
        relative += to[i];
        if (i + 1 < to.size()) {
            relative += '/';
        }
    }
    return relative;
}

std::string Package::AddRelationship(std::string_view sourcePart, std::string_view type,
                                     std::string_view targetPart) {
    const std::string relsName = RelationshipsPartName(sourcePart);
    if (!HasPart(relsName)) {
        WritePart(relsName,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                  "<Relationships xmlns=\"" +
                      std::string(kRelationshipsNamespace) + "\"/>");
    }
    pugi::xml_document& document = Xml(relsName);
    pugi::xml_node root = document.child("Relationships");
    std::set<std::string, std::less<>> ids;
    for (pugi::xml_node node : root.children("Relationship")) {
        ids.insert(node.attribute("Id").value());
    }
    std::string id;
    for (int n = 1;; ++n) {
        id = "rId" + std::to_string(n);
        if (!ids.contains(id)) {
            break;
        }
    }
    pugi::xml_node node = root.append_child("Relationship");
    node.append_attribute("Id").set_value(id.c_str());
    node.append_attribute("Type").set_value(std::string(type).c_str());
    node.append_attribute("Target").set_value(RelativeTarget(sourcePart, targetPart).c_str());
    MarkChanged(relsName);
    return id;
}

void Package::RemoveRelationship(std::string_view sourcePart, std::string_view id) {
    const std::string relsName = RelationshipsPartName(sourcePart);
    if (!HasPart(relsName)) {
        return;
    }
    pugi::xml_node root = Xml(relsName).child("Relationships");
    for (pugi::xml_node node : root.children("Relationship")) {
        if (std::string_view(node.attribute("Id").value()) == id) {
            root.remove_child(node);
            MarkChanged(relsName);
            return;
        }
    }
}

std::shared_ptr<const std::vector<uint8_t>> Package::Build(int compressionLevel,
                                                           Streamed streamed) {
    std::vector<std::pair<std::string, std::string>> serialized;
    for (const std::string& name : m_xmlChanged) {
        serialized.emplace_back(name, SerializeXmlPart(*m_xml.at(name)));
    }
    std::vector<ZipWrite> writes;
    std::vector<bool> placed(streamed.parts.size(), false);
    auto addWrite = [&](const std::string& name) {
        for (size_t s = 0; s < streamed.parts.size(); ++s) {
            if (!placed[s] && streamed.parts[s].name == name) {
                placed[s] = true;
                writes.push_back(std::move(streamed.parts[s]));
                return;
            }
        }
        for (const auto& [changedName, text] : serialized) {
            if (changedName == name) {
                writes.push_back({name, &text});
                return;
            }
        }
        if (auto written = m_written.find(name); written != m_written.end()) {
            writes.push_back({name, &written->second});
        }
    };
    for (const std::string& name : PartNames()) {
        addWrite(name);
    }
    for (size_t s = 0; s < streamed.parts.size(); ++s) {
        if (!placed[s]) {
            writes.push_back(std::move(streamed.parts[s]));
        }
    }
    if (m_zip && writes.empty() && m_removed.empty()) {
        if (streamed.built) {
            streamed.built();
        }
        return m_zip->Bytes();
    }
    std::vector<std::string> removed(m_removed.begin(), m_removed.end());
    auto bytes = std::make_shared<const std::vector<uint8_t>>(WriteZip(
        m_zip ? m_zip->Bytes().get() : nullptr, writes, removed, compressionLevel, m_file));
    // Our own archive: as many entries as the package has parts, whatever the limit.
    auto zip = std::make_unique<ZipReader>(
        bytes, m_file,
        std::max<size_t>(m_limits.maxEntries,
                         writes.size() + (m_zip ? m_zip->Entries().size() : 0)));
    m_zip = std::move(zip);
    m_written.clear();
    m_newParts.clear();
    m_removed.clear();
    m_xmlChanged.clear();
    if (streamed.built) {
        streamed.built();
    }
    return bytes;
}

std::vector<uint8_t> Package::SaveToBytes(int compressionLevel, Streamed streamed) {
    return *Build(compressionLevel, std::move(streamed));
}

void Package::SaveAs(const std::filesystem::path& path, int compressionLevel, Streamed streamed) {
    // A target that is not ours to replace is refused before the package is serialised;
    // the save checks it again right before it writes.
    CheckWorkbookTarget(path);
    const std::string previous = m_file;
    m_file = DisplayPath(path);
    try {
        const std::shared_ptr<const std::vector<uint8_t>> bytes =
            Build(compressionLevel, std::move(streamed));
        SaveWorkbookFile(path, *bytes);
    } catch (...) {
        m_file = previous;
        throw;
    }
}

}  // namespace stimresp::spreadsheet::xlsx
