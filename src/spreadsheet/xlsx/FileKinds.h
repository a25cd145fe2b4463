#pragma once
// What kind of file a path holds, as far as opening or replacing it as a workbook goes,
// and the rule built on it for what a workbook save may replace: a missing name, an
// empty file, or an OOXML spreadsheet (a zip archive whose content types name a workbook
// part); every other file (a zip archive, an OpenDocument file, a .docx, an .xls, a text
// file, a file that cannot be read) is refused and left as it is. The save itself is
// common/SafeSave.h's.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "common/SafeSave.h"

namespace stimresp::spreadsheet::xlsx {

// What a file is, as far as opening or replacing it as a workbook goes.
enum class FileKind {
    Empty,                    // nothing to keep
    Workbook,                 // an OOXML spreadsheet (.xlsx, .xlsm, .xltx, .xltm)
    OpenDocumentSpreadsheet,  // .ods
    OpenDocumentOther,        // .odt, .odp, ...
    OoxmlOther,               // .docx, .pptx, ...: an OOXML package without a workbook
    Zip,                      // any other zip archive, or one that cannot be read
    OleCompound,              // .xls, .doc, or a password-protected OOXML file
    Other,                    // not a zip archive (a text file, ...)
    Unreadable,               // cannot be opened or read (Description says why)
    NotRegular,               // a folder, device, FIFO or socket: never opened
};

struct FileDescription {
    FileKind kind = FileKind::Other;
    // A noun phrase: "an OpenDocument spreadsheet", "a zip archive"; for Unreadable the
    // system's reason.
    std::string text;
};

// Looks at the file without changing it: its first bytes, and for a zip archive the
// entries "mimetype" and "[Content_Types].xml" (never more than 1 MiB of them). A FIFO
// or device is not opened. Never throws for what it finds.
FileDescription DescribeFile(const std::filesystem::path& path);

// The check a workbook save passes to common::SaveFileSafely: refuses a non-empty file that is
// not an OOXML spreadsheet, with the reason "the file exists and is an OpenDocument
// spreadsheet, not an OOXML workbook".
common::ExistingFileCheck WorkbookTargetCheck();

// CheckSaveTarget for a workbook: refuses, before anything is computed or written, what
// a workbook save to path would refuse. Throws XlsxError.
void CheckWorkbookTarget(const std::filesystem::path& path);

// Writes the bytes of a workbook to path as common::SaveFileSafely does, replacing only
// what WorkbookTargetCheck accepts. Throws XlsxError naming path and the failing step with
// the system's reason, e.g. "cannot save: writing the temporary file failed: File too large".
void SaveWorkbookFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// For a file given to open as a workbook that is some other office document: the reason
// to refuse it ("not an OOXML workbook: it is an OpenDocument spreadsheet; save it as
// .xlsx"), or nothing when it is a workbook or anything else (the reader then decides).
std::optional<std::string> ForeignDocumentReason(const std::filesystem::path& path);

}  // namespace stimresp::spreadsheet::xlsx
