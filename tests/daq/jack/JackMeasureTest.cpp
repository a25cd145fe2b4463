// `stimresp measure` on the JACK driver through a wire client, with a reference looped back
// through a pass-through client; both add the same delay that the server is not told about.
// The text file must hold the stimulus and the response as the timing contract says:
// response sample n + 1 is stimulus sample n (and response sample 0 of the last buffer the
// stimulus's last sample, played just before it).

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "JackTestGraph.h"

namespace stimresp::test::jack {
namespace {

// 2 periods and 37 samples that the clients add; the loop through another client adds a
// period of its own.
constexpr int kHiddenDelay = 2 * 256 + 37;
constexpr int kLoopDelay = 256 + kHiddenDelay;

struct Pairs {
    std::vector<float> stimulus;
    std::vector<float> response;
};

Pairs ReadPairs(const std::filesystem::path& path) {
    Pairs pairs;
    std::istringstream in(ReadText(path));
    std::string line;
    while (std::getline(in, line)) {
        const size_t comma = line.find(',');
        pairs.stimulus.push_back(std::stof(line.substr(0, comma)));
        pairs.response.push_back(std::stof(line.substr(comma + 1)));
    }
    return pairs;
}

struct MeasureCase {
    const char* name;
    const char* rate;
    bool continuous;
    float tolerance;  // volts, for a 1 V stimulus
};

class JackMeasure : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(JackMeasure, ResponseSampleNPlusOneIsStimulusSampleN) {
    const MeasureCase& c = GetParam();
    JackTestGraph graph(c.name);
    graph.AddClients({{.name = "wire", .circuit = "wire", .delay = kHiddenDelay},
                      {.name = "ref", .circuit = "wire", .delay = kHiddenDelay}});
    const std::filesystem::path both = graph.Folder() / "both.txt";
    std::vector<std::string> args{"measure", "--samples", "480",         "--cycles",   "10",
                                  "--rate",  c.rate,      "--save-both", both.string()};
    if (c.continuous) {
        args.insert(args.end(), {"--continuous", "--buffers", "10"});
    }
    const ProgramRun run = graph.RunProgramThroughXruns(
        args, "d0.output=wire:in+ref:in,d0.input=wire:out,d0.reference=ref:out",
        std::chrono::seconds(30));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("latency " + std::to_string(kLoopDelay) +
                           " samples, measured from the reference"),
              std::string::npos)
        << run.err;
    const Pairs pairs = ReadPairs(both);
    ASSERT_EQ(pairs.stimulus.size(), 480U);
    EXPECT_NEAR(pairs.response[0], pairs.stimulus[479], c.tolerance);
    for (size_t n = 0; n + 1 < pairs.stimulus.size(); ++n) {
        ASSERT_NEAR(pairs.response[n + 1], pairs.stimulus[n], c.tolerance) << "sample " << n;
    }
}

// At the server's rate the samples go through unchanged; at a third of it they pass the
// resampler twice (up for the output, down for the input).
INSTANTIATE_TEST_SUITE_P(
    Runs, JackMeasure,
    ::testing::Values(MeasureCase{"OneShotAtTheServersRate", "48000", false, 0.0F},
                      MeasureCase{"ContinuousAtTheServersRate", "48000", true, 0.0F},
                      MeasureCase{"OneShotAtAThird", "16000", false, 1e-3F},
                      MeasureCase{"ContinuousAtAThird", "16000", true, 1e-3F}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stimresp::test::jack
