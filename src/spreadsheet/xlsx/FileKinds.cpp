#include "spreadsheet/xlsx/FileKinds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <pugixml.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/AsciiCase.h"
#include "spreadsheet/xlsx/OoxmlNames.h"
#include "spreadsheet/xlsx/XlsxError.h"
#include "spreadsheet/xlsx/XmlPart.h"

namespace stimresp::spreadsheet::xlsx {

namespace {

constexpr std::array<uint8_t, 8> kOleSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::string_view kTypeWorkbookMacroEnabledTemplate =
    "application/vnd.ms-excel.template.macroEnabled.main+xml";
constexpr std::string_view kOpenDocumentPrefix = "application/vnd.oasis.opendocument.";
// More than the content types of any real package; a larger entry is not looked into.
constexpr uint64_t kMaxEntryBytes = 1 << 20;

bool IsWorkbookType(std::string_view type) {
    return type == names::kTypeWorkbook || type == names::kTypeWorkbookMacroEnabled ||
           type == names::kTypeWorkbookTemplate || type == kTypeWorkbookMacroEnabledTemplate;
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// The entry's bytes, or nothing when it is missing, cannot be read or is too large.
std::optional<std::string> ReadEntry(zip_t* archive, const char* name) {
    const zip_int64_t index = zip_name_locate(archive, name, ZIP_FL_NOCASE);
    if (index < 0) {
        return std::nullopt;
    }
    zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (entry == nullptr) {
        return std::nullopt;
    }
    std::string content;
    std::array<char, 16384> chunk;
    for (;;) {
        const zip_int64_t got = zip_fread(entry, chunk.data(), chunk.size());
        if (got < 0 || content.size() + static_cast<uint64_t>(got) > kMaxEntryBytes) {
            zip_fclose(entry);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        content.append(chunk.data(), static_cast<size_t>(got));
    }
    zip_fclose(entry);
    return content;
}

bool HasEntry(zip_t* archive, std::string_view name) {
    return zip_name_locate(archive, std::string(name).c_str(), ZIP_FL_NOCASE) >= 0;
}

bool HasEntryWithExtension(zip_t* archive, std::string_view extension) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        const std::string_view entry = name ? name : "";
        const size_t dot = entry.rfind('.');
        if (dot != std::string_view::npos &&
            common::EqualsIgnoringAsciiCase(entry.substr(dot + 1), extension)) {
            return true;
        }
    }
    return false;
}

FileDescription OpenDocumentKind(std::string_view mimetype) {
    const std::string_view kind = mimetype.substr(kOpenDocumentPrefix.size());
    if (kind == "spreadsheet" || kind == "spreadsheet-template") {
        return {FileKind::OpenDocumentSpreadsheet, "an OpenDocument spreadsheet"};
    }
    if (kind.starts_with("text")) {
        return {FileKind::OpenDocumentOther, "an OpenDocument text document"};
    }
    if (kind.starts_with("presentation")) {
        return {FileKind::OpenDocumentOther, "an OpenDocument presentation"};
    }
    return {FileKind::OpenDocumentOther, "an OpenDocument file"};
}

// An archive with content types: a workbook when an override names an existing part of
// a workbook type (or a default gives that type to an extension some entry has).
FileDescription OoxmlKind(zip_t* archive, const std::string& types, const std::string& file) {
    pugi::xml_document document;
    try {
        ParseXmlPart(document, types, 256, file, "[Content_Types].xml");
    } catch (const XlsxError&) {
        return {FileKind::Zip, "a zip archive whose [Content_Types].xml cannot be read"};
    }
    const pugi::xml_node root = document.child("Types");
    std::string_view mainType;
    for (const pugi::xml_node node : root.children("Override")) {
        const std::string_view type = node.attribute("ContentType").value();
        const std::string_view part = node.attribute("PartName").value();
        if (IsWorkbookType(type) && part.starts_with('/') && HasEntry(archive, part.substr(1))) {
            return {FileKind::Workbook, "an OOXML workbook"};
        }
        if (type.ends_with(".main+xml") && mainType.empty()) {
            mainType = type;
        }
    }
    for (const pugi::xml_node node : root.children("Default")) {
        if (IsWorkbookType(node.attribute("ContentType").value()) &&
            HasEntryWithExtension(archive, node.attribute("Extension").value())) {
            return {FileKind::Workbook, "an OOXML workbook"};
        }
    }
    if (mainType.find("wordprocessingml") != std::string_view::npos) {
        return {FileKind::OoxmlOther, "an OOXML text document (.docx)"};
    }
    if (mainType.find("presentationml") != std::string_view::npos) {
        return {FileKind::OoxmlOther, "an OOXML presentation (.pptx)"};
    }
    return {FileKind::OoxmlOther, "an OOXML package without a workbook"};
}

FileDescription ZipKind(int fd, const std::string& file) {
    int error = 0;
    // On success the archive owns the descriptor; on failure it is still ours.
    ZipHandle archive(zip_fdopen(fd, ZIP_RDONLY, &error));
    if (!archive) {
        ::close(fd);
        return {FileKind::Zip, "a zip archive that cannot be read"};
    }
    if (const auto mimetype = ReadEntry(archive.get(), "mimetype");
        mimetype && mimetype->starts_with(kOpenDocumentPrefix)) {
        return OpenDocumentKind(*mimetype);
    }
    if (const auto types = ReadEntry(archive.get(), "[Content_Types].xml")) {
        return OoxmlKind(archive.get(), *types, file);
    }
    return {FileKind::Zip, "a zip archive"};
}

}  // namespace

FileDescription DescribeFile(const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        return {FileKind::Unreadable, std::strerror(errno)};
    }
    if (!S_ISREG(info.st_mode)) {
        return {FileKind::NotRegular, "not a regular file"};
    }
    // Non-blocking, and checked again once open: the name may have changed meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return {FileKind::Unreadable, std::strerror(errno)};
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {FileKind::NotRegular, "not a regular file"};
    }
    if (info.st_size == 0) {
        ::close(fd);
        return {FileKind::Empty, "an empty file"};
    }
    std::array<uint8_t, 8> head{};
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    if (got < 0) {
        const int error = errno;
        ::close(fd);
        return {FileKind::Unreadable, std::strerror(error)};
    }
    if (got == static_cast<ssize_t>(head.size()) && head == kOleSignature) {
        ::close(fd);
        return {FileKind::OleCompound,
                "an OLE compound file (an Excel 97-2003 .xls workbook, another Office 97-2003 "
                "document, or a password-protected file)"};
    }
    if (got < 4 || head[0] != 'P' || head[1] != 'K') {
        ::close(fd);
        return {FileKind::Other, "not a zip archive"};
    }
    return ZipKind(fd, path.string());
}

common::ExistingFileCheck WorkbookTargetCheck() {
    return [](const std::filesystem::path& file) -> std::optional<std::string> {
        const FileDescription found = DescribeFile(file);
        switch (found.kind) {
            case FileKind::Empty:
            case FileKind::Workbook:
                return std::nullopt;
            case FileKind::Other:
                return "the file exists and is not an OOXML workbook (not a zip archive)";
            case FileKind::Unreadable:
                return "the file exists and cannot be read to check that it is a workbook: " +
                       found.text;
            case FileKind::NotRegular:
                return "the file is no longer a regular file";
            default:
                return "the file exists and is " + found.text + ", not an OOXML workbook";
        }
    };
}

void CheckWorkbookTarget(const std::filesystem::path& path) {
    try {
        common::CheckSaveTarget(path, WorkbookTargetCheck());
    } catch (const XlsxError&) {
        throw;
    } catch (const common::FileError& error) {
        throw XlsxError(error.File(), error.Reason());
    }
}

void SaveWorkbookFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    try {
        common::SaveFileSafely(path, bytes, WorkbookTargetCheck());
    } catch (const XlsxError&) {
        throw;
    } catch (const common::FileError& error) {
        throw XlsxError(error.File(), error.Reason());
    }
}

std::optional<std::string> ForeignDocumentReason(const std::filesystem::path& path) {
    const FileDescription found = DescribeFile(path);
    switch (found.kind) {
        case FileKind::OpenDocumentSpreadsheet:
            return "not an OOXML workbook: it is " + found.text + "; save it as .xlsx";
        case FileKind::OpenDocumentOther:
        case FileKind::OoxmlOther:
            return "not an OOXML workbook: it is " + found.text;
        default:
            return std::nullopt;
    }
}

}  // namespace stimresp::spreadsheet::xlsx
