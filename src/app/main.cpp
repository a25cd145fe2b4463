// stimresp: the stimulus/response measurement program: the window without arguments, the
// command line with a verb.
#include <iostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "frontpanel/window/RunAcquireWindow.h"

int main(int argc, char** argv) {
    if (argc <= 1) {
        return stimresp::frontpanel::RunAcquireWindow(argc, argv, std::cerr);
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    return stimresp::app::RunCommandLineOnStandardStreams(args);
}
