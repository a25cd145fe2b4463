// Every number option of the verbs, given a value at or past its bound: refused in one
// line that names the option and the value as given, before anything runs (no file read
// or written, no board opened for the sweep); never replaced by a limit, saturated, or
// checked after its rounding to single precision.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VerbTestSupport.h"

namespace stimresp::app::measure {
namespace {

using testing::RunVerb;
using testing::TestFolder;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::VirtualBoardEnvironment);

TEST(OptionRanges, AValueAtOrPastItsBoundIsRefusedAsGiven) {
    TestFolder folder;
    const std::string ao = folder / "ao.txt";
    testing::WriteText(ao, RunVerb(RunStimulusVerb, {"--samples", "1000", "--cycles", "5"}).out);
    const std::string layout = folder / "layout.xlsx";
    ASSERT_EQ(RunVerb(RunMakeLayoutVerb, {layout}).code, 0);
    const std::string before = testing::ReadFile(layout);
    const std::vector<std::string> files = {"--ai", ao, "--ao", ao, "--cycles", "5"};
    const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::vector<std::string> update = with({"--layout", layout}, files);
    const std::vector<std::string> sweep = {"--device", "0", "--from", "100", "--to", "1000"};
    const std::string cyclesRange = "is out of range: more than 0, at most 16777216";
    struct Case {
        VerbFunction verb;
        std::vector<std::string> args;
        std::string message;  // after "stimresp VERB: "
    };
    const Case cases[] = {
        // Cycles past 2^24, whose single-precision rounding is 2^24.
        {RunStimulusVerb, {"--cycles", "16777217"}, "--cycles 16777217 " + cyclesRange},
        {RunStimulusVerb, {"--cycles", "16777216.5"}, "--cycles 16777216.5 " + cyclesRange},
        {RunStimulusVerb, {"--cycles", "1e30"}, "--cycles 1e30 " + cyclesRange},
        {RunStimulusVerb, {"--cycles", "-0"}, "--cycles -0 " + cyclesRange},
        {RunStimulusVerb, {"--cycles", "1e-320"}, "--cycles 1e-320 " + cyclesRange},
        {RunAnalyseVerb,
         {"--ai", ao, "--ao", ao, "--cycles", "16777217"},
         "--cycles 16777217 " + cyclesRange},
        {RunMeasureVerb, {"--cycles", "16777217"}, "--cycles 16777217 " + cyclesRange},
        // The rate, which analyse takes too, and the samples.
        {RunAnalyseVerb, with(files, {"--rate", "333333.5"}),
         "--rate 333333.5 is out of range: 1 to 333333"},
        {RunAnalyseVerb, with(files, {"--rate", "0.5"}), "--rate 0.5 is out of range: 1 to 333333"},
        {RunAnalyseVerb, with(files, {"--rate", "-5"}), "--rate -5 is out of range: 1 to 333333"},
        {RunUpdateVerb, with(update, {"--rate", "1e30"}),
         "--rate 1e30 is out of range: 1 to 333333"},
        {RunStimulusVerb,
         {"--samples", "32766.6"},
         "--samples 32766.6 is out of range: 1 to 32766"},
        {RunStimulusVerb, {"--samples", "0.4"}, "--samples 0.4 is out of range: 1 to 32766"},
        {RunMeasureVerb, {"--samples", "-1e-320"}, "--samples -1e-320 is out of range: 1 to 32766"},
        {RunUpdateVerb, with(update, {"--amplitude", "1e39"}),
         "--amplitude 1e39 is out of range: beyond single precision"},
        // Counts: past int32 refused as given, not saturated.
        {RunSweepVerb, with(sweep, {"--points", "1e30"}),
         "--points 1e30 is out of range: a whole number up to 2147483647 (see stimresp sweep "
         "--help)"},
        {RunSweepVerb, with(sweep, {"--per-decade", "4294967297"}),
         "--per-decade 4294967297 is out of range: a whole number up to 2147483647 (see "
         "stimresp sweep --help)"},
        {RunSweepVerb, with(sweep, {"--points", "3", "--average", "9e18"}),
         "--average 9e18 is out of range: a whole number up to 2147483647 (see stimresp sweep "
         "--help)"},
        {RunSweepVerb, with(sweep, {"--points", "3", "--average", "1001"}),
         "--average must be 1 to 1000 buffers. (see stimresp sweep --help)"},
        {RunMeasureVerb,
         {"--device", "32768"},
         "--device must be a whole number from 0 to 32767, not \"32768\" (see stimresp measure "
         "--help)"},
        {RunMeasureVerb,
         {"--continuous", "--buffers", "100001"},
         "--buffers must be a whole number from 1 to 100000, not \"100001\"; a longer run "
         "needs --save-continuous (see stimresp measure --help)"},
        // Not numbers in full.
        {RunStimulusVerb,
         {"--amplitude", "nan"},
         "--amplitude needs a number, got \"nan\" (see stimresp stimulus --help)"},
        {RunAnalyseVerb, with(files, {"--rate", "inf"}),
         "--rate needs a number, got \"inf\" (see stimresp analyse --help)"},
        {RunUpdateVerb, with(update, {"--rate", "0x10"}),
         "--rate needs a number, got \"0x10\" (see stimresp update --help)"},
        {RunSweepVerb, with(sweep, {"--points", "5abc"}),
         "--points needs a number, got \"5abc\" (see stimresp sweep --help)"},
        {RunMeasureVerb,
         {"--settle", "1 2"},
         "--settle needs a number, got \"1 2\" (see stimresp measure --help)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const testing::VerbRun r = RunVerb(c.verb, c.args);
        EXPECT_EQ(r.code, 2);
        const std::string verb = r.err.substr(0, r.err.find(':') + 2);
        EXPECT_TRUE(verb.starts_with("stimresp ")) << r.err;
        EXPECT_EQ(r.err, verb + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(testing::ReadFile(layout), before);
    }
}

}  // namespace
}  // namespace stimresp::app::measure
