// One table of hostile targets, run for every way the program saves a file: make-layout,
// recalc in place, recalc to a second name, and the safe save of a text data file. For
// each: the exit code, the message, and every entry of the folder before and after (kind,
// mode, owner, inode, bytes): only the files the row names may change, and nothing may be
// left behind.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/Verbs.h"
#include "common/SafeSave.h"
#include "common/SaveTargetSupport.h"
#include "spreadsheet/xlsx/FileKinds.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"

namespace stimresp::app {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::WriteText;

const std::string kText = "0\r\n0.5\r\n";

// A workbook to start from: the layout, as make-layout writes it.
const std::string& Workbook() {
    static const std::string bytes = [] {
        ScratchFolder folder;
        spreadsheet::xlsx::WriteLayoutWorkbook(folder / "layout.xlsx");
        return testing::ReadText(folder / "layout.xlsx");
    }();
    return bytes;
}

void MakeZip(const fs::path& path, const std::string& entries) {
    const std::string command = "cd '" + path.parent_path().string() + "' && python3 -c '" +
                                "import zipfile,sys\n"
                                "z=zipfile.ZipFile(sys.argv[1],\"w\")\n" +
                                entries + "\nz.close()' '" + path.filename().string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

struct Outcome {
    int code = 0;
    std::string message;               // after "stimresp VERB: " for the verbs; one line
    std::vector<std::string> written;  // entries that are new files afterwards
};

Outcome Saved(std::vector<std::string> written) {
    return {0, "", std::move(written)};
}
Outcome Refused(std::string message) {
    return {2, std::move(message), {}};
}

struct Row {
    const char* name;
    std::string target;
    std::function<void(ScratchFolder&)> make;
    bool needsRoot = false;
    Outcome makeLayout;
    Outcome recalcInPlace;
    Outcome recalcToSecondName;
    Outcome textSave;
};

struct Operation {
    const char* name;
    std::string prefix;  // before the message
    bool writesWorkbook;
    Outcome Row::*expected;
    std::function<Outcome(const std::string& target)> run;
};

Outcome RunVerb(VerbFunction verb, std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    Outcome outcome;
    outcome.code = verb(args, out, err);
    outcome.message = err.str();
    return outcome;
}

std::vector<Operation> Operations() {
    return {
        {"make-layout", "stimresp make-layout: ", true, &Row::makeLayout,
         [](const std::string& target) { return RunVerb(RunMakeLayoutVerb, {target}); }},
        {"recalc in place", "stimresp recalc: ", true, &Row::recalcInPlace,
         [](const std::string& target) { return RunVerb(RunRecalcVerb, {target}); }},
        {"recalc to a second name", "stimresp recalc: ", true, &Row::recalcToSecondName,
         [](const std::string& target) {
             return RunVerb(RunRecalcVerb, {"in.xlsx", target});
         }},
        {"text file save", "", false, &Row::textSave,
         [](const std::string& target) {
             Outcome outcome;
             try {
                 common::SaveFileSafely(target, std::vector<uint8_t>(kText.begin(), kText.end()));
             } catch (const common::FileError& error) {
                 outcome.code = 2;
                 outcome.message = std::string(error.what()) + "\n";
             }
             return outcome;
         }},
    };
}

void Mknod(const char* name, mode_t kind) {
    ASSERT_EQ(::mknod(name, kind | 0644, kind == S_IFCHR ? makedev(1, 3) : 0), 0) << name;
}

const std::string kLongName = std::string(250, 'n') + ".xlsx";  // 255 bytes, NAME_MAX

std::vector<Row> Rows() {
    const std::string zip = "z.writestr(\"a.txt\",\"keep me\")";
    const std::string ods =
        "z.writestr(zipfile.ZipInfo(\"mimetype\"),\"application/vnd.oasis.opendocument."
        "spreadsheet\")\nz.writestr(\"content.xml\",\"<office:document-content/>\")";
    const std::string docx =
        "z.writestr(\"[Content_Types].xml\",\"<Types xmlns=\\\"http://schemas.openxmlformats.org/"
        "package/2006/content-types\\\"><Override PartName=\\\"/word/document.xml\\\" "
        "ContentType=\\\"application/vnd.openxmlformats-officedocument.wordprocessingml."
        "document.main+xml\\\"/></Types>\")\nz.writestr(\"word/document.xml\",\"<w:document/>\")";
    const std::string docxMessage =
        "f.docx: cannot save: the file exists and is an OOXML text document (.docx), not an "
        "OOXML workbook; it is left as it is";
    const std::string fullMessage =
        "full/book.xlsx: cannot save: writing the temporary file failed: No space left on device";
    return {
        {"an existing workbook", "book.xlsx",
         [](ScratchFolder&) { WriteText("book.xlsx", Workbook()); }, false, Saved({"book.xlsx"}),
         Saved({"book.xlsx"}), Saved({"book.xlsx"}), Saved({"book.xlsx"})},
        {"a character device", "dev", [](ScratchFolder&) { Mknod("dev", S_IFCHR); }, true,
         Refused("dev: cannot save: it is a character device, not a regular file"),
         Refused("dev: cannot open: it is not an ordinary file"),
         Refused("dev: cannot save: it is a character device, not a regular file"),
         Refused("dev: cannot save: it is a character device, not a regular file")},
        {"a FIFO", "fifo", [](ScratchFolder&) { Mknod("fifo", S_IFIFO); }, false,
         Refused("fifo: cannot save: it is a FIFO (named pipe), not a regular file"),
         Refused("fifo: cannot open: it is not an ordinary file"),
         Refused("fifo: cannot save: it is a FIFO (named pipe), not a regular file"),
         Refused("fifo: cannot save: it is a FIFO (named pipe), not a regular file")},
        {"a folder", "dir", [](ScratchFolder&) { fs::create_directory("dir"); }, false,
         Refused("dir: cannot save: it is a folder"), Refused("dir: cannot open: it is a folder"),
         Refused("dir: cannot save: it is a folder"), Refused("dir: cannot save: it is a folder")},
        {"a link to a workbook", "link.xlsx",
         [](ScratchFolder&) {
             fs::create_directory("real");
             WriteText("real/book.xlsx", Workbook());
             ::chmod("real/book.xlsx", 0640);
             fs::create_symlink("real/book.xlsx", "link.xlsx");
         },
         false, Saved({"real/book.xlsx"}), Saved({"real/book.xlsx"}), Saved({"real/book.xlsx"}),
         Saved({"real/book.xlsx"})},
        {"a dangling link", "dangling.xlsx",
         [](ScratchFolder&) { fs::create_symlink("made.xlsx", "dangling.xlsx"); }, false,
         Saved({"made.xlsx"}), Refused("dangling.xlsx: cannot open: No such file or directory"),
         Saved({"made.xlsx"}), Saved({"made.xlsx"})},
        {"a link into a missing folder", "nowhere.xlsx",
         [](ScratchFolder&) { fs::create_symlink("missing/x.xlsx", "nowhere.xlsx"); }, false,
         Refused("nowhere.xlsx: cannot save: it is a link to missing/x.xlsx; the folder missing: "
                 "No such file or directory"),
         Refused("nowhere.xlsx: cannot open: No such file or directory"),
         Refused("nowhere.xlsx: cannot save: it is a link to missing/x.xlsx; the folder missing: "
                 "No such file or directory"),
         Refused("nowhere.xlsx: cannot save: it is a link to missing/x.xlsx; the folder missing: "
                 "No such file or directory")},
        {"a zip archive", "keep.zip", [zip](ScratchFolder& f) { MakeZip(f / "keep.zip", zip); },
         false,
         Refused("keep.zip: cannot save: the file exists and is a zip archive, not an OOXML "
                 "workbook; it is left as it is"),
         Refused("keep.zip: not an OOXML workbook: the zip archive has no [Content_Types].xml"),
         Refused("keep.zip: cannot save: the file exists and is a zip archive, not an OOXML "
                 "workbook; it is left as it is"),
         Saved({"keep.zip"})},
        {"an OpenDocument spreadsheet", "f.ods",
         [ods](ScratchFolder& f) { MakeZip(f / "f.ods", ods); }, false,
         Refused("f.ods: cannot save: the file exists and is an OpenDocument spreadsheet, not an "
                 "OOXML workbook; it is left as it is"),
         Refused("f.ods: not an OOXML workbook: it is an OpenDocument spreadsheet; save it as "
                 ".xlsx"),
         Refused("f.ods: cannot save: the file exists and is an OpenDocument spreadsheet, not an "
                 "OOXML workbook; it is left as it is"),
         Saved({"f.ods"})},
        {"an OOXML text document", "f.docx",
         [docx](ScratchFolder& f) { MakeZip(f / "f.docx", docx); }, false, Refused(docxMessage),
         Refused("f.docx: not an OOXML workbook: it is an OOXML text document (.docx)"),
         Refused(docxMessage), Saved({"f.docx"})},
        {"an empty file", "empty.xlsx", [](ScratchFolder&) { WriteText("empty.xlsx", ""); }, false,
         Saved({"empty.xlsx"}), Refused("empty.xlsx: not an OOXML workbook: the file is empty"),
         Saved({"empty.xlsx"}), Saved({"empty.xlsx"})},
        {"a read-only workbook", "ro.xlsx",
         [](ScratchFolder&) {
             WriteText("ro.xlsx", Workbook());
             ::chmod("ro.xlsx", 0444);
         },
         false, Refused("ro.xlsx: cannot save: it is read-only"),
         Refused("ro.xlsx: cannot save: it is read-only"),
         Refused("ro.xlsx: cannot save: it is read-only"),
         Refused("ro.xlsx: cannot save: it is read-only")},
        {"a workbook in a read-only folder", "rodir/book.xlsx",
         [](ScratchFolder&) {
             fs::create_directory("rodir");
             WriteText("rodir/book.xlsx", Workbook());
             ::chmod("rodir", 0555);
         },
         false, Refused("rodir/book.xlsx: cannot save: the folder rodir is read-only"),
         Refused("rodir/book.xlsx: cannot save: the folder rodir is read-only"),
         Refused("rodir/book.xlsx: cannot save: the folder rodir is read-only"),
         Refused("rodir/book.xlsx: cannot save: the folder rodir is read-only")},
        {"a workbook on a full file system", "full/book.xlsx",
         [](ScratchFolder& f) {
             f.MountSmallFileSystem("full", 64 * 1024);
             WriteText("full/book.xlsx", Workbook());
             testing::FillFileSystem("full/filler");
         },
         true, Refused(fullMessage), Refused(fullMessage), Refused(fullMessage),
         Refused(fullMessage)},
        // A workbook is saved by replacing its file: never to the standard output.
        {"the standard output's name", "-", [](ScratchFolder&) {}, false,
         Refused("-: cannot save: a workbook cannot be written to the standard output; name its "
                 "file"),
         Refused("-: cannot open: No such file or directory"),
         Refused("-: cannot save: a workbook cannot be written to the standard output; name its "
                 "file"),
         Saved({"-"})},
        {"a workbook with a 255-byte name", kLongName,
         [](ScratchFolder&) { WriteText(kLongName, Workbook()); }, false, Saved({kLongName}),
         Saved({kLongName}), Saved({kLongName}), Saved({kLongName})},
    };
}

// Runs in the scratch folder, so the messages name the targets as a user gives them.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : m_previous(fs::current_path()) {
        fs::current_path(folder);
    }
    ~InFolder() { fs::current_path(m_previous); }

private:
    fs::path m_previous;
};

TEST(HostileTargets, EverySaveRefusesWhatItMayNotReplaceAndLosesNothing) {
    ASSERT_FALSE(Workbook().empty());
    for (const Row& row : Rows()) {
        for (const Operation& operation : Operations()) {
            SCOPED_TRACE(std::string(row.name) + ", " + operation.name);
            if (row.needsRoot && !testing::RunningAsRoot()) {
                ADD_FAILURE() << "needs root (mknod, mount); the CI runs as root";
                continue;
            }
            ScratchFolder folder;
            const InFolder in(folder.Path());
            WriteText("in.xlsx", Workbook());
            row.make(folder);
            const auto before = testing::Snapshot(".");

            const Outcome& expected = row.*operation.expected;
            const Outcome got = operation.run(row.target);
            EXPECT_EQ(got.code, expected.code);
            EXPECT_EQ(got.message,
                      expected.message.empty() ? "" : operation.prefix + expected.message + "\n");

            const auto after = testing::Snapshot(".");
            const std::set<std::string> written(expected.written.begin(), expected.written.end());
            for (const auto& [name, state] : after) {
                SCOPED_TRACE(name);
                const auto old = before.find(name);
                if (!written.contains(name)) {
                    ASSERT_TRUE(old != before.end()) << "left behind";
                    EXPECT_TRUE(old->second == state) << "changed";
                    continue;
                }
                EXPECT_EQ(state.kind, 'f');
                if (operation.writesWorkbook) {
                    EXPECT_EQ(spreadsheet::xlsx::DescribeFile(name).kind,
                              spreadsheet::xlsx::FileKind::Workbook);
                } else {
                    EXPECT_EQ(state.content, kText);
                }
                if (old != before.end()) {
                    EXPECT_NE(state.inode, old->second.inode) << "not replaced";
                    EXPECT_EQ(state.mode, old->second.mode);
                    EXPECT_EQ(state.owner, old->second.owner);
                    EXPECT_EQ(state.group, old->second.group);
                }
            }
            for (const auto& [name, state] : before) {
                EXPECT_TRUE(after.contains(name)) << name << " is gone";
            }
        }
    }
}

}  // namespace
}  // namespace stimresp::app
