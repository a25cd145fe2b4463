#include "app/Verbs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace stimresp::app {
namespace {

struct VerbRun {
    int code;
    std::string out;
    std::string err;
};

VerbRun RunVerb(VerbFunction verb, std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = verb(args, out, err);
    return {code, out.str(), err.str()};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class TempDir {
public:
    TempDir() {
        m_path =
            std::filesystem::temp_directory_path() /
            ("stimresp-verbs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::string Write(const std::string& name, const std::string& content) const {
        const auto p = m_path / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }

private:
    std::filesystem::path m_path;
};

TEST(StimulusVerb, PrintsTheWaveInTextFileForm) {
    // N = 4, amplitude 2, offset 0.5: 0.5, 2.5, 0.5, -1.5 after narrowing.
    const VerbRun r = RunVerb(
        RunStimulusVerb, {"--samples", "4", "--cycles", "1", "--amplitude", "2", "--offset=0.5"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "0.5\n2.5\n0.5\n-1.5\n");
    EXPECT_EQ(r.err, "");
}

TEST(StimulusVerb, DefaultsGiveTheFrontPanelsWave) {
    const VerbRun r = RunVerb(RunStimulusVerb, {});
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines[0], "0");
    EXPECT_EQ(lines[250], "1");
}

TEST(StimulusVerb, ReadsValuesLikeTheBoxes) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        size_t lines;
        std::string errPart;
    } cases[] = {
        {"count above the limit", {"--samples", "40000"}, 32766, "taken as 32766"},
        {"count of zero aliases with one cycle", {"--samples", "0"}, 1, "Aliasing"},
        {"half-even rounding", {"--samples", "2.5", "--cycles", "0.5"}, 2, ""},
        {"cycles at half the count warns", {"--samples", "10", "--cycles", "5"}, 10, "Aliasing"},
        {"count warning left to the cycles", {"--samples", "2", "--cycles", "0.5"}, 2, ""},
        {"non-positive cycles become 1", {"--samples", "4", "--cycles", "-3"}, 4, "taken as 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VerbRun r = RunVerb(RunStimulusVerb, c.args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(Lines(r.out).size(), c.lines);
        if (c.errPart.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        }
    }
}

TEST(Verbs, UsageErrorsExitWithTwoAndPrintNothing) {
    const struct {
        const char* name;
        VerbFunction verb;
        std::vector<std::string> args;
        std::string errPart;
    } cases[] = {
        {"unknown option", RunStimulusVerb, {"--frequency", "5"}, "unknown option --frequency"},
        {"missing value", RunStimulusVerb, {"--samples"}, "needs a value"},
        {"stray argument", RunStimulusVerb, {"5"}, "unexpected argument"},
        {"flag with a value",
         RunAnalyseVerb,
         {"--json=1", "--ai", "a", "--ao", "b"},
         "takes no value"},
        {"amplitude beyond single range",
         RunStimulusVerb,
         {"--amplitude", "1e39"},
         "Value out of range."},
        {"analyse without files", RunAnalyseVerb, {"--ai", "x"}, "both --ai and --ao"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VerbRun r = RunVerb(c.verb, c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
}

TEST(Verbs, HelpDescribesEveryOption) {
    const VerbRun s = RunVerb(RunStimulusVerb, {"--help"});
    EXPECT_EQ(s.code, 0);
    for (const char* o : {"--samples", "--cycles", "--amplitude", "--offset"}) {
        EXPECT_NE(s.out.find(o), std::string::npos) << o;
    }
    const VerbRun a = RunVerb(RunAnalyseVerb, {"--help"});
    EXPECT_EQ(a.code, 0);
    for (const char* o : {"--ai", "--ao", "--cycles", "--json"}) {
        EXPECT_NE(a.out.find(o), std::string::npos) << o;
    }
}

std::string StimulusText(int samples, const char* cycles) {
    return RunVerb(RunStimulusVerb, {"--samples", std::to_string(samples), "--cycles", cycles}).out;
}

// The stimulus delayed by 10 samples, lines ended by CR LF.
std::string DelayedCrLf(const std::string& stimulus, size_t delay) {
    auto lines = Lines(stimulus);
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[(i + lines.size() - delay) % lines.size()] + "\r\n";
    }
    return text;
}

TEST(AnalyseVerb, DelayedResponseGivesNineSamplesAndUnitGain) {
    const TempDir dir;
    const std::string stimulus = StimulusText(1000, "1");
    const std::string ao = dir.Write("ao.txt", stimulus);
    const std::string ai = dir.Write("ai.txt", DelayedCrLf(stimulus, 10));

    const VerbRun json = RunVerb(RunAnalyseVerb, {"--ai", ai, "--ao", ao, "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    // Stimulus crest at 251, response at 261 (260 after the shift): 360 * 9 / 1000.
    EXPECT_EQ(
        json.out,
        "{\"response_crests\": [261], \"stimulus_crests\": [251], \"phase_formula\": "
        "\"=360*((9)/($N$20/$N$17))\", \"phase_degrees\": 3.2399999999999998, \"gain\": 1}\n");

    const VerbRun text = RunVerb(RunAnalyseVerb, {"--ai", ai, "--ao", ao});
    ASSERT_EQ(text.code, 0);
    EXPECT_NE(text.out.find("phase (degrees):  3.24\n"), std::string::npos) << text.out;
}

TEST(AnalyseVerb, NoCrestGivesErrAndNullPhase) {
    const TempDir dir;
    const std::string ao = dir.Write("ao.txt", StimulusText(100, "1"));
    std::string flat;
    for (int i = 0; i < 100; ++i) {
        flat += "0.5\n";
    }
    const std::string ai = dir.Write("ai.txt", flat);
    const VerbRun r = RunVerb(RunAnalyseVerb, {"--ai", ai, "--ao", ao, "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"response_crests\": [], \"stimulus_crests\": [26], \"phase_formula\": \"#ERR\", "
              "\"phase_degrees\": null, \"gain\": 0}\n");
}

TEST(AnalyseVerb, BadFilesAreOneLineErrorsNamingFileAndLine) {
    const TempDir dir;
    const std::string good = dir.Write("good.txt", "0\n1\n0\n");
    std::string tooLong;
    for (int i = 0; i < 32767; ++i) {
        tooLong += "0\n";
    }
    const struct {
        const char* name;
        std::string content;
        std::string errPart;
    } cases[] = {
        {"empty", "", "bad.txt: the file is empty"},
        {"not a number", "0\nabc\n1\n", "bad.txt line 2: \"abc\" is not a number"},
        {"blank line inside", "0\n\n1\n", "bad.txt line 2"},
        {"comma pair", "0\n1.5,-2.25\n1\n", "bad.txt line 2"},
        {"not finite", "0\ninf\n1\n", "bad.txt line 2"},
        {"different length", "0\n1\n", "has 2 lines but"},
        {"too many lines", tooLong, "more than 32766 lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bad = dir.Write("bad.txt", c.content);
        const VerbRun r = RunVerb(RunAnalyseVerb, {"--ai", bad, "--ao", good});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u);
    }
    const VerbRun missing = RunVerb(RunAnalyseVerb, {"--ai", good, "--ao", good + ".missing"});
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace stimresp::app
