#pragma once
// Where a command's output named by the user goes, decided before anything runs:
//
//   "-", /dev/stdout, /dev/fd/1, /proc/self/fd/1     Stdout: the command's standard output
//   /dev/fd/N, /proc/self/fd/N, /dev/stderr (N open) InPlace: written to descriptor N as it
//                                                    stands (a file the shell opened with
//                                                    "3> f" is written at its offset)
//   a FIFO or a character device (a terminal,        InPlace: opened and written; never
//   /dev/null), directly or through links            replaced, never truncated
//   a regular file or a name not yet taken           Replace: the safe save of SafeSave.h
//
// A stream is never replaced by the temporary-file-and-rename, so a shell's redirection
// ("--csv /dev/stdout > out.txt") keeps every byte. What the safe save refuses (a folder,
// a block device, a socket, a read-only file, a link of another user in /tmp) is refused
// here with the same message. A workbook output is read, changed and written back, so it
// takes only Replace (OutputUse::Workbook).
//
// Two outputs of one command that name the same file are told apart by OutputSet: same
// device and inode for what exists, the same real folder and name for what does not yet.
//
// Any thread; a target is a description, it holds nothing open.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/FileDescriptor.h"
#include "common/SafeSave.h"

namespace stimresp::common {

// The name that means the standard output (for an output) or input (for an input).
inline constexpr std::string_view kStandardStreamName = "-";

enum class OutputKind {
    Replace,  // a regular file or a new name: replaced safely, links kept
    InPlace,  // a descriptor, FIFO or character device: written as it stands
    Stdout,   // the command's standard output
};

// What the output is used for.
enum class OutputUse {
    Stream,    // bytes written once (a CSV, a PNG, a text file): any kind
    Workbook,  // read, changed and saved back: Replace only
};

// What a name denotes, to find two outputs that are one file.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string pending;  // for a name not yet taken: its real folder and name; else empty
    bool operator==(const FileIdentity&) const = default;
};

struct OutputTarget {
    OutputKind kind = OutputKind::Replace;
    std::string name;            // as the user gave it, for messages
    std::filesystem::path file;  // Replace: the real file; InPlace: the path to open
    int descriptor = -1;         // InPlace through /dev/fd/N: N; Stdout: 1; else -1
    FileIdentity identity;

    // Whether the target may be written more than once in a run (a CSV saved after every
    // point): only a file that is replaced. Write a stream once, at the end.
    bool Rewritable() const { return kind == OutputKind::Replace; }
};

// Decides where name goes, with every check the write would make (for Replace, those of
// CheckSaveTarget with `existing`). Throws FileError with the message the write would
// give, e.g. "out/: cannot save: it is a folder", "/dev/fd/7: cannot save: descriptor 7
// is not open", "-: cannot save: a workbook cannot be written to the standard output".
OutputTarget ResolveOutput(const std::string& name, OutputUse use = OutputUse::Stream,
                           const ExistingFileCheck& existing = {});

// Writes bytes to the target: Replace by SaveFileSafely, Stdout to standardOutput (the
// command's stream, flushed), InPlace to its descriptor or to the FIFO or device opened
// for writing (a FIFO that no program reads is refused at once, not waited on). A failed
// write to a stream cannot be taken back: what was written stays. Throws FileError.
void WriteOutput(const OutputTarget& target, std::span<const uint8_t> bytes,
                 std::ostream& standardOutput, const ExistingFileCheck& existing = {});

// Opens now a target of kind InPlace that names a FIFO or a device (not a descriptor) and
// points the target at the descriptor it returns, which the caller holds for the run: a
// FIFO that no program reads is refused before anything runs rather than after it, and the
// reader sees one stream for the whole run (a FIFO opened and closed in between would end
// its reader). Any other target is left as it is, and the result holds nothing. Throws
// FileError as WriteOutput would.
FileDescriptor HoldOpen(OutputTarget& target);

// The outputs of one command. Add resolves a name and refuses one that is the same file as
// an output added before:
//   "f.csv: --png names the same file as --csv; give each output a file of its own"
// Character devices are exempt (--csv /dev/null --png /dev/null discards both).
class OutputSet {
public:
    // option as the user typed it ("--csv"). Throws FileError.
    const OutputTarget& Add(std::string option, const std::string& name,
                            OutputUse use = OutputUse::Stream,
                            const ExistingFileCheck& existing = {});
    const std::vector<OutputTarget>& Targets() const { return m_targets; }

private:
    std::vector<std::string> m_options;
    std::vector<OutputTarget> m_targets;
};

// The path to read for an input named by the user: "-" is the standard input.
std::filesystem::path InputPath(const std::string& name);

}  // namespace stimresp::common
