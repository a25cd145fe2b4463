#pragma once
// The command line: `stimresp VERB [options]` dispatched on the table of Verbs.h, with
// `stimresp --help` listing the verbs.

#include <iosfwd>
#include <span>
#include <string>

namespace stimresp::app {

// Runs the verb that args (the program's arguments after its name) begin with, on the
// given streams. Returns the exit code: the verb's, 0 for the help, 2 for no verb or an
// unknown one (reported on err as one line).
int RunCommandLine(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// RunCommandLine on the process's standard output and error. Every write to the standard
// output is checked: when a write or the flush at the end fails, the exit code is 2 and
// stderr gets one line, "stimresp: could not write the output: No space left on device".
int RunCommandLineOnStandardStreams(std::span<const std::string> args);

}  // namespace stimresp::app
