// stimresp: the stimulus/response measurement program: the window without arguments, the
// command line with a verb.
#include <iostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "frontpanel/window/RunAcquireWindow.h"
#include "frontpanel/window/sweep/SweepWindow.h"

int main(int argc, char** argv) {
    if (argc <= 1) {
        // The window with the Sweep window of the command line's sweep on its strip.
        return stimresp::frontpanel::RunAcquireWindow(
            argc, argv, std::cerr, [](stimresp::frontpanel::Acquire& window) {
                stimresp::frontpanel::InstallSweepWindow(window);
            });
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    return stimresp::app::RunCommandLineOnStandardStreams(args);
}
