// stimresp measure --save-continuous on the simulated board (virtual clock): every buffer of
// the run in the file, in order, in the panel's combined-file format; the run streamed
// (only its last buffers kept) analysed as a kept run is; the standard output and other
// streams written in place, never replaced; a file that fails stops the run with its
// message.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "VerbTestSupport.h"
#include "app/Verbs.h"
#include "app/measure/ContinuousSave.h"
#include "app/measure/PanelSession.h"
#include "common/OutputTarget.h"
#include "frontpanel/TextDataFiles.h"

namespace stimresp::app::measure {
namespace {

using testing::ReadFile;
using testing::RunProgram;
using testing::RunVerb;
using testing::TestFolder;
using testing::VerbRun;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::VirtualBoardEnvironment);

// 100 samples of 2 cycles a buffer.
const std::vector<std::string> kRun = {"--samples", "100", "--cycles", "2", "--continuous"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The measure verb in a program of its own (its board starts as a new one), its output
// captured in `folder`.
VerbRun Measure(const std::vector<std::string>& args, const TestFolder& folder) {
    return RunProgram(With({"measure"}, args), {{"STIMRESP_SIM_SETTINGS", "clock=virtual"}},
                      folder.Path());
}

// The lines of a text, each ended by CR LF; a last line without its end fails the test.
std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line without CR LF at the end: \"" << text.substr(at) << "\"";
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The session hands every buffer to the save as it is read, in order, and keeps every one
// or only the last ones: the file is the blocks of every buffer, its tail the buffers kept.
TEST(ContinuousSave, HoldsEveryBufferOfTheRunInOrder) {
    constexpr int32_t kBuffers = 7;
    for (const int32_t kept : {0, 3}) {
        SCOPED_TRACE("kept buffers " + std::to_string(kept));
        TestFolder folder;
        const std::string file = folder / "continuous.txt";
        std::ostringstream unused;
        ContinuousSave save(common::ResolveOutput(file), unused);
        std::vector<float> streamed;  // every buffer as the save was given it
        SessionOptions options;
        options.device = 2;
        options.keptBuffers = kept;
        PanelSession* session = nullptr;
        options.bufferStream = [&](std::span<const float> buffer) {
            streamed.insert(streamed.end(), buffer.begin(), buffer.end());
            save.Append(session->State().OutputData(), buffer);
        };
        PanelSession own(options, {});
        session = &own;
        own.Open();
        // 100 samples of 2 cycles on device 2, whose ringing (Q = 5) the run starts with.
        own.Enter(frontpanel::ParameterBox::NumberOfSamples, "100", "--samples");
        own.Enter(frontpanel::ParameterBox::Cycles, "2", "--cycles");
        own.SetContinuous(true);
        const RunRecord run = own.Run(kBuffers, std::chrono::seconds(60));
        ASSERT_EQ(run.buffers, kBuffers);
        // Every buffer read, those the stop reads after the seventh too: the last is InputData.
        const size_t blocks = streamed.size() / 100;
        EXPECT_EQ(streamed.size(), 100 * blocks);
        ASSERT_GE(blocks, static_cast<size_t>(kBuffers));
        EXPECT_EQ(save.BlocksWritten(), blocks);
        EXPECT_TRUE(std::equal(own.State().InputData().begin(), own.State().InputData().end(),
                               streamed.end() - 100));
        // The file: each buffer's block in the panel's format, in the order read.
        frontpanel::LineBuffer lines;
        std::string expected;
        for (size_t b = 0; b < blocks; ++b) {
            const std::span<const uint8_t> block = lines.PairLines(
                run.stimulus, std::span<const float>(streamed).subspan(100 * b, 100));
            expected.append(reinterpret_cast<const char*>(block.data()), block.size());
        }
        EXPECT_EQ(ReadFile(file), expected);
        EXPECT_EQ(CrLfLines(expected).size(), 100 * blocks);
        // What the run kept: the last of the buffers it asked for, oldest first.
        const int32_t held = kept == 0 ? kBuffers : kept;
        EXPECT_EQ(run.droppedBuffers, kBuffers - held);
        ASSERT_EQ(run.response.size(), 100U * held);
        for (size_t i = 0; i < run.response.size(); ++i) {
            ASSERT_EQ(run.response[i], streamed[100U * (kBuffers - held) + i]) << "sample " << i;
        }
    }
}

// The verb: a block of N lines for every buffer read, the stimulus in every block, the last
// block the panel's combined file of the same run.
TEST(ContinuousSave, TheVerbSavesEveryBufferBesideTheOtherSaves) {
    TestFolder folder;
    const std::string file = folder / "continuous.txt";
    const std::string both = folder / "both.txt";
    const std::string ao = folder / "ao.txt";
    const VerbRun run =
        RunVerb(RunMeasureVerb, With(kRun, {"--buffers", "6", "--device", "2", "--save-continuous",
                                            file, "--save-both", both, "--save-ao", ao}));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("files:               " + ao + ", " + both + ", " + file),
              std::string::npos)
        << run.out;
    const std::vector<std::string> lines = CrLfLines(ReadFile(file));
    const std::vector<std::string> last = CrLfLines(ReadFile(both));
    const std::vector<std::string> stimulus = CrLfLines(ReadFile(ao));
    // Six buffers and those the stop reads after them.
    ASSERT_EQ(lines.size() % 100, 0U);
    ASSERT_GE(lines.size(), 600U);
    ASSERT_EQ(last.size(), 100U);
    ASSERT_EQ(stimulus.size(), 100U);
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].substr(0, lines[i].find(',')), stimulus[i % 100]) << "line " << i;
    }
    EXPECT_TRUE(std::equal(last.begin(), last.end(), lines.end() - 100));
    // The blocks differ: the circuit rings at the start of the run.
    EXPECT_NE(std::vector<std::string>(lines.begin(), lines.begin() + 100), last);
}

// Streamed, the run keeps its last M buffers; the transform takes the same cycles of the run
// as over the kept run, after the same settling part, and gives the same result.
TEST(ContinuousSave, AStreamedRunIsAnalysedAsTheKeptRunIs) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int analysedBuffers;
    } cases[] = {
        {"the last buffer", {"--buffers", "9"}, 1},
        {"the last three", {"--buffers", "9", "--average", "3", "--settle", "12"}, 3},
        {"a settling part reaching into the last", {"--buffers", "9", "--settle", "17"}, 1},
    };
    TestFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VerbRun kept = Measure(With(With(kRun, c.args), {"--json"}), folder);
        const VerbRun streamed = Measure(
            With(With(kRun, c.args), {"--json", "--save-continuous", folder / "c.txt"}), folder);
        ASSERT_EQ(kept.code, 0) << kept.err;
        ASSERT_EQ(streamed.code, 0) << streamed.err;
        const nlohmann::json k = nlohmann::json::parse(kept.out);
        const nlohmann::json s = nlohmann::json::parse(streamed.out);
        EXPECT_EQ(s["parameters"]["buffers"], 9);
        EXPECT_EQ(s["parameters"]["analysed_buffers"], c.analysedBuffers);
        EXPECT_EQ(k["parameters"]["analysed_buffers"], 9);
        EXPECT_EQ(s["parameters"]["settle_cycles"], k["parameters"]["settle_cycles"]);
        EXPECT_EQ(s["analysed_cycles"], k["analysed_cycles"]);
        // Two runs of the board: the same but for a step of the input's quantiser now and
        // then (150 uV at +-5 V in 16 bits).
        EXPECT_NEAR(s["gain"].get<double>(), k["gain"].get<double>(), 1e-4);
        EXPECT_NEAR(s["phase_dft_degrees"].get<double>(), k["phase_dft_degrees"].get<double>(),
                    0.01);
    }
}

// The standard output and the other streams are written in place, the data before the
// results; a save that would replace the shell's file would lose what follows it.
TEST(ContinuousSave, WritesTheStandardOutputInPlace) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        size_t lines;  // of data before the results, at least
    } cases[] = {
        {"the continuous save to -", {"--buffers", "3", "--save-continuous", "-"}, 300},
        {"the continuous save to /dev/stdout",
         {"--buffers", "3", "--save-continuous", "/dev/stdout"},
         300},
        {"the response to /dev/fd/1", {"--buffers", "3", "--save-ai", "/dev/fd/1"}, 100},
        {"the pairs to -", {"--buffers", "3", "--save-both", "-"}, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VerbRun run = RunVerb(RunMeasureVerb, With(kRun, c.args));
        ASSERT_EQ(run.code, 0) << run.err;
        const size_t results = run.out.find("frequency (Hz):");
        ASSERT_NE(results, std::string::npos) << run.out;
        // The continuous save holds the buffers the stop reads after the third too.
        const size_t lines = CrLfLines(run.out.substr(0, results)).size();
        EXPECT_GE(lines, c.lines);
        EXPECT_EQ(lines % 100, 0U);
        EXPECT_NE(run.out.find("files:               " + c.args.back()), std::string::npos);
    }
}

// Without the continuous save a run is kept, and one too long to keep is refused with a
// pointer to the save (the plan's test shows the streamed run of any length taken).
TEST(ContinuousSave, ALongRunNeedsTheSave) {
    const VerbRun kept = RunVerb(RunMeasureVerb, With(kRun, {"--buffers", "200000"}));
    EXPECT_EQ(kept.code, 2);
    EXPECT_EQ(kept.err,
              "stimresp measure: --buffers must be a whole number from 1 to 100000, not "
              "\"200000\"; a longer run needs --save-continuous (see stimresp measure --help)\n");
}

// A continuous file that cannot be written stops the run: one line that names it, exit 2.
TEST(ContinuousSave, AFileThatFailsStopsTheRun) {
    TestFolder folder;
    const struct {
        const char* name;
        std::string file;
        std::string err;
    } cases[] = {
        {"a full device", "/dev/full",
         "stimresp measure: /dev/full: cannot write: No space left on device\n"},
        {"a folder", folder.Path().string(),
         "stimresp measure: " + folder.Path().string() + ": cannot save: it is a folder\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VerbRun run =
            RunVerb(RunMeasureVerb, With(kRun, {"--buffers", "5", "--save-continuous", c.file}));
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace stimresp::app::measure
