#include "app/CommandLine.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <ostream>
#include <string_view>

#include "app/Printable.h"
#include "app/StandardOutput.h"
#include "app/Verbs.h"
#include "daq/BuiltInDrivers.h"
#include "daq/sim/SimDriver.h"

namespace stimresp::app {
namespace {

void PrintUsage(std::ostream& out) {
    out << "usage: stimresp VERB [options]       the command line\n"
           "       stimresp                      the window Acquire\n"
           "       stimresp VERB --help\n"
           "       stimresp --help | --version\n\n"
           "Stimulus/response measurements: a sine stimulus on a board's analog output, the\n"
           "response sampled on its analog input, the gain, the phase and a Bode plot.\n\n"
           "The window: stimresp without arguments opens Acquire (its Sweep window on the\n"
           "strip); it needs a display (DISPLAY or WAYLAND_DISPLAY), or "
           "QT_QPA_PLATFORM=offscreen.\n\n"
           "verbs:\n";
    for (const auto& verb : AllVerbs()) {
        std::string name(verb.name);
        name.resize(14, ' ');
        out << "  " << name << verb.summary << "\n";
    }
    out << "\n"
           "environment:\n"
           "  STIMRESP_DAQ_DRIVER     the driver: "
        << daq::sim::kSimDriverName
        << " (the simulated board, the default) or jack\n"
           "  STIMRESP_SIM_SETTINGS   the simulated board's settings, e.g. \"clock=virtual\" for\n"
           "                          runs without waiting (src/daq/sim/README.md)\n"
           "  STIMRESP_JACK_SETTINGS  the JACK driver's server and ports (src/daq/jack/README.md)\n"
           "  STIMRESP_JACK_STATISTICS  set: the JACK driver prints its timing after each run\n"
           "  XDG_DATA_HOME, HOME     where an installed program keeps its default files\n"
           "  QT_QPA_PLATFORM         Qt's platform for the window (offscreen: no display)\n"
           "\n"
           "the simulated board's devices (its output drives its input through a circuit):\n";
    for (int16_t device = 0; device < daq::sim::kInstalledDevices; ++device) {
        out << "  " << device << "  " << daq::SimulatedCircuitText(device) << "\n";
    }
    out << "\n"
           "exit codes: 0 done; 1 no driver or no device (the window); 2 a usage error or a\n"
           "failure, said on stderr in one line (the window: the board's critical error); 3 a\n"
           "driver routine failed (the window); 128 + the signal after Ctrl-C (130) or SIGTERM\n"
           "(143), in the window and on the command line, what was measured kept.\n";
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
