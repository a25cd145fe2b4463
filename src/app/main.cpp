// stimresp: the stimulus/response measurement program's command line.
#include <string>
#include <vector>

#include "app/CommandLine.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return stimresp::app::RunCommandLineOnStandardStreams(args);
}
