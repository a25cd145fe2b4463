#pragma once
// A workbook named as a command's output, checked before anything runs: a workbook is saved
// whole by replacing its file, so "-" (the standard output), a descriptor (/dev/stdout,
// /dev/fd/N), a FIFO or a character device is refused with a message that says so, where a
// save would otherwise make a file named "-" or fail late on a stream. What a regular file
// or a new name may be is left to the save's own checks and messages.

#include <string>

namespace stimresp::app {

// Throws common::FileError: "-: cannot save: a workbook cannot be written to the standard
// output; name its file".
void RefuseStreamAsWorkbook(const std::string& name);

}  // namespace stimresp::app
