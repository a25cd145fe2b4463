// stimresp: the stimulus/response measurement program's command line.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/Verbs.h"
#include "frontpanel/window/RunAcquireWindow.h"

namespace {

void PrintUsage(std::ostream& out) {
    out << "usage: stimresp VERB [options]\n"
           "       stimresp VERB --help\n\n"
           "Stimulus/response measurements: sine stimulus synthesis, crest and phase analysis.\n\n"
           "verbs:\n";
    for (const auto& verb : stimresp::app::AllVerbs()) {
        std::string name(verb.name);
        name.resize(14, ' ');
        out << "  " << name << verb.summary << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return stimresp::frontpanel::RunAcquireWindow(argc, argv, std::cerr);
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintUsage(std::cout);
        return 0;
    }
    for (const auto& verb : stimresp::app::AllVerbs()) {
        if (verb.name == args[0]) {
            const std::span<const std::string> rest(args.data() + 1, args.size() - 1);
            const int code = verb.run(rest, std::cout, std::cerr);
            std::cout.flush();
            return code;
        }
    }
    std::cerr << "stimresp: unknown verb \"" << args[0] << "\" (see stimresp --help)\n";
    return 2;
}
