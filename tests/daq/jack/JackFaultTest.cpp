// Faults on the JACK driver, end to end: `stimresp measure` against a server of the test's
// own, with the fault made before or during the run. Each must end the program within 15 s
// with the message that says what happened and the exit code of a failed measurement (2),
// and leave no text
// file of a run that did not complete.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JackTestGraph.h"

namespace stimresp::test::jack {
namespace {

enum class Fault {
    None,             // before the run: the settings or the server say it all
    KillServer,       // SIGTERM to jackd once the stimulus reaches the client
    DisconnectInput,  // the response's connection taken away during the run
};

struct FaultCase {
    const char* name = "";
    std::string settings{};  // "" for the wire graph; the server is added before it
    std::vector<std::string> args{};
    Fault fault = Fault::None;
    int stallMs = 0;  // the wire client overruns its cycle once, during the run
    bool noServer = false;
    int exitCode = 0;
    std::vector<std::string> messages{};  // each must be on stderr
};

const std::string kWireGraph = "d0.output=wire:in,d0.input=wire:out";
const std::vector<std::string> kLongRun = {"measure",   "--samples", "480",   "--cycles",
                                           "10",        "--rate",    "48000", "--continuous",
                                           "--buffers", "3000"};
const std::vector<std::string> kShortRun = {"measure",  "--samples", "480",
                                            "--cycles", "10",        "--rate"};

std::vector<std::string> With(std::vector<std::string> args, const std::string& rate) {
    args.push_back(rate);
    return args;
}

class JackFaults : public ::testing::TestWithParam<FaultCase> {};

// Runs the case on a graph of its own: nothing when a fatal failure was reported.
std::optional<ProgramRun> RunFault(const FaultCase& c);

TEST_P(JackFaults, EndWithTheirMessageAndExitCodeWithinFifteenSeconds) {
    const FaultCase& c = GetParam();
    // A fault other than an xrun must not be hidden by an xrun of the loaded test server
    // (see JackTestGraph::RunProgramThroughXruns): such a run is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<ProgramRun> run = RunFault(c);
        if (!run) {
            return;  // a fatal failure was reported
        }
        if (c.stallMs == 0 && JackTestGraph::IsXrun(*run) && attempt < 2) {
            continue;
        }
        ASSERT_TRUE(run->exitCode) << "still running after 15 s\n" << run->out << run->err;
        EXPECT_EQ(*run->exitCode, c.exitCode) << run->out << run->err;
        for (const std::string& message : c.messages) {
            EXPECT_NE(run->err.find(message), std::string::npos) << message << "\n" << run->err;
        }
        EXPECT_LT(run->seconds, 15.0);
        std::cout << c.name << ": exit " << *run->exitCode << " after " << run->seconds << " s\n"
                  << run->err;
        return;
    }
}

std::optional<ProgramRun> RunFault(const FaultCase& c) {
    JackTestGraph graph(c.name);
    graph.AddClients({{.name = "wire", .circuit = "wire", .stallMs = c.stallMs}});
    if (c.noServer) {
        graph.StopServer();
    }
    const std::filesystem::path both = graph.Folder() / "both.txt";
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--save-both", both.string()});
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<Child> program =
        graph.StartProgram(args, c.settings.empty() ? kWireGraph : c.settings, "program");
    if (c.fault != Fault::None && !graph.WaitForSignal("wire", std::chrono::seconds(10))) {
        ADD_FAILURE() << "the stimulus did not reach the client";
        return std::nullopt;
    }
    if (c.fault == Fault::KillServer) {
        graph.StopServer();
    } else if (c.fault == Fault::DisconnectInput) {
        graph.Disconnect("wire:out", "stimresp:d0-in");
    }
    ProgramRun run = graph.Finish(*program, "program", std::chrono::seconds(15), started);
    EXPECT_FALSE(std::filesystem::exists(both)) << "a text file of a run that failed";
    return run;
}

INSTANTIATE_TEST_SUITE_P(
    Table, JackFaults,
    ::testing::Values(FaultCase{.name = "NoServer",
                                .args = With(kShortRun, "48000"),
                                .noServer = true,
                                .exitCode = 2,
                                .messages = {"no JACK server is running (start jackd, or run under "
                                             "PipeWire's JACK)"}},
                      FaultCase{.name = "ServerKilledMidRun",
                                .args = kLongRun,
                                .fault = Fault::KillServer,
                                .exitCode = 2,
                                .messages = {"the JACK server shut down during the run"}},
                      FaultCase{.name = "PortDisconnectedMidRun",
                                .args = kLongRun,
                                .fault = Fault::DisconnectInput,
                                .exitCode = 2,
                                .messages = {"a port of device 0 was disconnected", "Data lost!"}},
                      FaultCase{.name = "XrunFromAClientThatSleeps",
                                .args = kLongRun,
                                .stallMs = 200,
                                .exitCode = 2,
                                .messages = {"an xrun", "Data lost!"}},
                      FaultCase{
                          .name = "RateTheServerCannotGive",
                          .args = With(kShortRun, "44100"),
                          .exitCode = 2,
                          .messages = {"the sampling frequency 44100 Hz cannot be given: the JACK "
                                       "server runs at 48000 Hz",
                                       "the nearest rates are 48000 Hz"}},
                      FaultCase{.name = "UnknownPortName",
                                .settings = "d0.output=nosuch:in,d0.input=wire:out",
                                .args = With(kShortRun, "48000"),
                                .exitCode = 2,
                                .messages = {"there is no port \"nosuch:in\" on the server"}},
                      FaultCase{.name = "BadSettings",
                                .settings = "d0.output=wire,d0.colour=red,d1.input=wire:out",
                                .args = With(kShortRun, "48000"),
                                .exitCode = 2,
                                .messages = {"bad JACK setting \"d0.output=wire\"",
                                             "bad JACK setting \"d0.colour=red\"",
                                             "device 1 has no output port"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stimresp::test::jack
