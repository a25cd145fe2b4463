#pragma once
// The command-line verbs of stimresp. Each verb lives in verbs/<Name>Verb.cpp, is declared
// here and listed once in the table of Verbs.cpp, which the command line dispatches on.
//
// A verb gets its arguments (after the verb's name) and the two output streams, reads its
// options with a VerbCommand (VerbCommand.h: CLI11, with the house rules for values and
// messages), and returns the process exit code: 0 on success, 2 on a usage error or a
// failure that it reported on err as one line. A verb writes its results to out only;
// whether they reached their destination is checked by the caller (StandardOutput.h).
//
// To add a verb: write verbs/<Name>Verb.cpp defining Run<Name>Verb (see StimulusVerb.cpp:
// a VerbCommand, its options, Parse, the work, the output), declare it below and add one
// line to the table in Verbs.cpp. CMake picks up every file in verbs/.

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace stimresp::app {

using VerbFunction = int (*)(std::span<const std::string> args, std::ostream& out,
                             std::ostream& err);

struct Verb {
    std::string_view name;
    std::string_view summary;  // one line for `stimresp --help`
    VerbFunction run;
};

std::span<const Verb> AllVerbs();

int RunStimulusVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunAnalyseVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunMakeLayoutVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunRecalcVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunUpdateVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunRawDataVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunMeasureVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunSweepVerb(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace stimresp::app
