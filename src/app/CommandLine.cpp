#include "app/CommandLine.h"

#include <cstring>
#include <iostream>
#include <ostream>
#include <string_view>

#include "app/Printable.h"
#include "app/StandardOutput.h"
#include "app/Verbs.h"

namespace stimresp::app {
namespace {

void PrintUsage(std::ostream& out) {
    out << "usage: stimresp VERB [options]\n"
           "       stimresp VERB --help\n"
           "       stimresp --version\n\n"
           "Stimulus/response measurements: sine stimulus synthesis, crest and phase analysis.\n\n"
           "verbs:\n";
    for (const auto& verb : AllVerbs()) {
        std::string name(verb.name);
        name.resize(14, ' ');
        out << "  " << name << verb.summary << "\n";
    }
}

}  // namespace

int RunCommandLine(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        PrintUsage(err);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintUsage(out);
        return 0;
    }
    if (args[0] == "--version") {
        out << "stimresp " << STIMRESP_VERSION << "\n";
        return 0;
    }
    for (const auto& verb : AllVerbs()) {
        if (verb.name == args[0]) {
            return verb.run(args.subspan(1), out, err);
        }
    }
    err << "stimresp: unknown verb \"" << Printable(args[0]) << "\" (see stimresp --help)\n";
    return 2;
}

int RunCommandLineOnStandardStreams(std::span<const std::string> args) {
    const ClosedStandardDescriptors closed = ReserveStandardDescriptors();
    FdOutputBuffer buffer(1, closed.output);
    std::ostream out(&buffer);
    int code = RunCommandLine(args, out, std::cerr);
    if (!buffer.Flush()) {
        std::cerr << "stimresp: could not write the output: " << std::strerror(buffer.Error())
                  << "\n";
        code = 2;
    }
    return code;
}

}  // namespace stimresp::app
