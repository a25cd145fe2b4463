#include "app/Verbs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandLine.h"
#include "common/SaveTargetSupport.h"
#include "daq/BuiltInDrivers.h"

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

std::string Repeat(const std::string& line, size_t times) {
    std::string text;
    text.reserve(line.size() * times);
    for (size_t i = 0; i < times; ++i) {
        text += line;
    }
    return text;
}

using testing::ScratchFolder;

std::string Write(const ScratchFolder& folder, const std::string& name, const std::string& text) {
    testing::WriteText(folder / name, text);
    return (folder / name).string();
}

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

// A number given in full goes through the panel's rule, with the panel's notes.
TEST(StimulusVerb, ReadsValuesLikeTheBoxes) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        size_t lines;
        std::string err;
    } cases[] = {
        {"count of one aliases with one cycle",
         {"--samples", "1"},
         1,
         "Warning: Aliasing will occur with this value!\n"},
        {"half-even rounding", {"--samples", "2.5", "--cycles", "0.5"}, 2, ""},
        {"blanks around a number", {"--samples", " 12 "}, 12, ""},
        {"negative value after its option", {"--samples", "3", "--offset", "-0.5"}, 3, ""},
        {"cycles at half the count warns",
         {"--samples", "10", "--cycles", "5"},
         10,
         "Warning: Aliasing will occur with this value!\n"},
        {"count warning left to the cycles", {"--samples", "2", "--cycles", "0.5"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VerbRun r = RunVerb(RunStimulusVerb, c.args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(Lines(r.out).size(), c.lines);
        EXPECT_EQ(r.err, c.err);
    }
}

// A value the panel's box would replace by its limit is refused on the command line,
// naming the range, and so is one beyond what the box can hold; nothing is printed.
TEST(StimulusVerb, RefusesValuesOutsideTheBoxesLimits) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"count above the limit",
         {"--samples", "40000"},
         "--samples 40000 is out of range: 1 to 32766"},
        {"count beyond the double range",
         {"--samples", "1e999"},
         "--samples 1e999 is out of range: 1 to 32766"},
        {"count of zero", {"--samples", "0"}, "--samples 0 is out of range: 1 to 32766"},
        {"negative cycles",
         {"--samples", "4", "--cycles", "-3"},
         "--cycles -3 is out of range: more than 0, at most 16777216"},
        {"huge cycles",
         {"--cycles", "1e30"},
         "--cycles 1e30 is out of range: more than 0, at most 16777216"},
        {"amplitude beyond single precision",
         {"--amplitude", "1e39"},
         "--amplitude 1e39 is out of range: beyond single precision"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VerbRun r = RunVerb(RunStimulusVerb, c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "stimresp stimulus: " + c.err + "\n");
    }
}

// Each usage error is one line on stderr, exit code 2, nothing on stdout.
TEST(Verbs, OptionsAreReadStrictly) {
    const struct {
        const char* name;
        VerbFunction verb;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"not a number",
         RunStimulusVerb,
         {"--amplitude", "abc"},
         "stimresp stimulus: --amplitude needs a number, got \"abc\" (see stimresp stimulus "
         "--help)"},
        {"a number and more",
         RunStimulusVerb,
         {"--amplitude", "2abc"},
         "stimresp stimulus: --amplitude needs a number, got \"2abc\" (see stimresp stimulus "
         "--help)"},
        {"an exponent without digits",
         RunStimulusVerb,
         {"--cycles=1e"},
         "stimresp stimulus: --cycles needs a number, got \"1e\" (see stimresp stimulus --help)"},
        {"a decimal comma",
         RunStimulusVerb,
         {"--samples", "1,5"},
         "stimresp stimulus: --samples needs a number, got \"1,5\" (\".\" is the decimal point) "
         "(see stimresp stimulus --help)"},
        {"an empty value",
         RunStimulusVerb,
         {"--offset", ""},
         "stimresp stimulus: --offset needs a number, got \"\" (see stimresp stimulus --help)"},
        {"a control character",
         RunStimulusVerb,
         {"--offset", "1\x1b[2J"},
         "stimresp stimulus: --offset needs a number, got \"1\\x1b[2J\" (see stimresp stimulus "
         "--help)"},
        {"a value beyond the single range",
         RunStimulusVerb,
         {"--amplitude", "1e39"},
         "stimresp stimulus: --amplitude 1e39 is out of range: beyond single precision"},
        {"a value missing before the next option",
         RunStimulusVerb,
         {"--samples", "--cycles", "3"},
         "stimresp stimulus: --samples needs a value (see stimresp stimulus --help)"},
        {"a value missing at the end",
         RunStimulusVerb,
         {"--samples"},
         "stimresp stimulus: --samples needs a value (see stimresp stimulus --help)"},
        {"an empty inline value",
         RunStimulusVerb,
         {"--samples="},
         "stimresp stimulus: --samples needs a value (see stimresp stimulus --help)"},
        {"an option given twice",
         RunStimulusVerb,
         {"--samples", "1", "--samples", "2"},
         "stimresp stimulus: --samples is given more than once (see stimresp stimulus --help)"},
        {"an unknown option",
         RunStimulusVerb,
         {"--frequency", "5"},
         "stimresp stimulus: unknown option --frequency (see stimresp stimulus --help)"},
        {"an unknown short option",
         RunStimulusVerb,
         {"-s", "5"},
         "stimresp stimulus: unknown option -s (see stimresp stimulus --help)"},
        {"a stray argument",
         RunStimulusVerb,
         {"5"},
         "stimresp stimulus: unexpected argument \"5\" (see stimresp stimulus --help)"},
        {"a flag with a value",
         RunAnalyseVerb,
         {"--json=1", "--ai", "a", "--ao", "b"},
         "stimresp analyse: --json takes no value (see stimresp analyse --help)"},
        {"a file missing",
         RunAnalyseVerb,
         {"--ai", "x"},
         "stimresp analyse: --ao is required (see stimresp analyse --help)"},
        {"analyse cycles not a number",
         RunAnalyseVerb,
         {"--ai", "x", "--ao", "y", "--cycles", "two"},
         "stimresp analyse: --cycles needs a number, got \"two\" (see stimresp analyse --help)"},
        {"make-layout without its file",
         RunMakeLayoutVerb,
         {},
         "stimresp make-layout: FILE is required (see stimresp make-layout --help)"},
        {"make-layout with two files",
         RunMakeLayoutVerb,
         {"a.xlsx", "b.xlsx"},
         "stimresp make-layout: unexpected argument \"b.xlsx\" (see stimresp make-layout "
         "--help)"},
        {"recalc with three files",
         RunRecalcVerb,
         {"a.xlsx", "b.xlsx", "c\xff.xlsx"},
         "stimresp recalc: unexpected argument \"c\\xff.xlsx\" (see stimresp recalc --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VerbRun r = RunVerb(c.verb, c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err + "\n");
    }
}

TEST(Verbs, TheCommandLineDispatchesOnTheVerbTable) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string outPart;
        std::string err;
    } cases[] = {
        {"no verb", {}, 2, "", ""},
        {"help", {"--help"}, 0, "verbs:\n  stimulus", ""},
        {"unknown verb, shown escaped",
         {"\x1b]0;title\x07"},
         2,
         "",
         "stimresp: unknown verb \"\\x1b]0;title\\x07\" (see stimresp --help)\n"},
        {"a verb", {"stimulus", "--samples", "3"}, 0, "0\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunCommandLine(c.args, out, err), c.code);
        EXPECT_NE(out.str().find(c.outPart), std::string::npos) << out.str();
        if (c.code == 2 && c.err.empty()) {
            EXPECT_NE(err.str().find("usage: stimresp VERB"), std::string::npos) << err.str();
        } else {
            EXPECT_EQ(err.str(), c.err);
        }
    }
}

// The program's help is the one page a new user reads: how to open the window, every verb,
// every variable the program reads, and the test circuits of the simulated board.
TEST(Verbs, TheProgramsHelpNamesTheWindowTheVerbsTheEnvironmentAndTheDevices) {
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(RunCommandLine(std::vector<std::string>{"--help"}, out, err), 0);
    const std::string help = out.str();
    std::vector<std::string> parts = {"stimresp                      the window Acquire",
                                      "STIMRESP_DAQ_DRIVER",
                                      "STIMRESP_SIM_SETTINGS",
                                      "STIMRESP_JACK_SETTINGS",
                                      "STIMRESP_JACK_STATISTICS",
                                      "XDG_DATA_HOME",
                                      "QT_QPA_PLATFORM",
                                      "--version",
                                      "130",
                                      "143"};
    for (const Verb& verb : AllVerbs()) {
        parts.push_back("  " + std::string(verb.name) + " ");
    }
    for (int16_t device = 0; device < 5; ++device) {
        parts.push_back("  " + std::to_string(device) + "  " + daq::SimulatedCircuitText(device) +
                        "\n");
    }
    for (const std::string& part : parts) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(err.str(), "");
    std::ostringstream version;
    EXPECT_EQ(RunCommandLine(std::vector<std::string>{"--version"}, version, err), 0);
    EXPECT_TRUE(version.str().starts_with("stimresp ")) << version.str();
}

TEST(Verbs, HelpDescribesEveryOption) {
    const struct {
        VerbFunction verb;
        std::string usage;
        std::vector<const char*> options;
    } cases[] = {
        {RunStimulusVerb,
         "Usage: stimresp stimulus [OPTIONS]",
         {"--samples N", "--cycles C", "--amplitude A", "--offset O", "--help"}},
        {RunAnalyseVerb,
         "Usage: stimresp analyse [OPTIONS]",
         {"--ai FILE", "--ao FILE", "--cycles C", "--json", "--help"}},
        {RunMakeLayoutVerb, "Usage: stimresp make-layout [OPTIONS] FILE", {"FILE", "--help"}},
        {RunRecalcVerb, "Usage: stimresp recalc [OPTIONS] IN [OUT]", {"IN", "OUT", "--help"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usage);
        const VerbRun r = RunVerb(c.verb, {"--help"});
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.out.starts_with(c.usage + "\n")) << r.out;
        for (const char* o : c.options) {
            EXPECT_NE(r.out.find(o), std::string::npos) << o;
        }
        EXPECT_EQ(r.err, "");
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
    const ScratchFolder dir;
    const std::string stimulus = StimulusText(1000, "1");
    const std::string ao = Write(dir, "ao.txt", stimulus);
    const std::string ai = Write(dir, "ai.txt", DelayedCrLf(stimulus, 10));

    const VerbRun json = RunVerb(RunAnalyseVerb, {"--ai", ai, "--ao", ao, "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    // Stimulus crest at 251, response at 261 (260 after the shift): 360 * 9 / 1000.
    EXPECT_EQ(json.out,
              "{\"response_crests\":[261.0],\"stimulus_crests\":[251.0],\"phase_formula\":"
              "\"=360*((9)/($N$20/$N$17))\",\"phase_degrees\":3.2399999999999998,\"gain\":1.0,"
              "\"frequency_hz\":50.0}\n");

    const VerbRun text = RunVerb(RunAnalyseVerb, {"--ai", ai, "--ao", ao});
    ASSERT_EQ(text.code, 0);
    EXPECT_NE(text.out.find("phase (degrees):  3.24\n"), std::string::npos) << text.out;
}

TEST(AnalyseVerb, NoCrestGivesErrAndNullPhase) {
    const ScratchFolder dir;
    const std::string ao = Write(dir, "ao.txt", StimulusText(100, "1"));
    const std::string ai = Write(dir, "ai.txt", Repeat("0.5\n", 100));
    const VerbRun r = RunVerb(RunAnalyseVerb, {"--ai", ai, "--ao", ao, "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"response_crests\":[],\"stimulus_crests\":[26.0],\"phase_formula\":\"#ERR\","
              "\"phase_degrees\":null,\"gain\":0.0,\"frequency_hz\":500.0}\n");
    const VerbRun flat = RunVerb(RunAnalyseVerb, {"--ai", ao, "--ao", ai, "--json"});
    EXPECT_NE(flat.out.find("\"gain\":null"), std::string::npos) << flat.out;
}

// --cycles goes through the cycles box's rule against the files' count, as stimulus does.
TEST(AnalyseVerb, CyclesTakeThePanelsRuleAndNotes) {
    const ScratchFolder dir;
    const std::string ao = Write(dir, "ao.txt", StimulusText(10, "1"));
    const struct {
        const char* cycles;
        int code;
        std::string err;
    } cases[] = {
        {"-3", 2, "stimresp analyse: --cycles -3 is out of range: more than 0, at most 16777216\n"},
        {"5", 0, "Warning: Aliasing will occur with this value!\n"},
        {"1e39", 2,
         "stimresp analyse: --cycles 1e39 is out of range: more than 0, at most 16777216\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cycles);
        const VerbRun r = RunVerb(RunAnalyseVerb, {"--ai", ao, "--ao", ao, "--cycles", c.cycles});
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
    }
}

// The files do not say their samples or cycles: the options are checked against them, and
// crest counts that disagree are named with the transform's phase beside.
TEST(AnalyseVerb, ChecksTheSamplesAndCyclesAgainstTheFiles) {
    const ScratchFolder dir;
    // 1000 samples of 20 cycles, the response the stimulus one sample late.
    const VerbRun made = RunVerb(RunStimulusVerb, {"--samples", "1000", "--cycles", "20"});
    ASSERT_EQ(made.code, 0);
    const std::string ao = Write(dir, "ao.txt", made.out);
    const std::vector<std::string> lines = Lines(made.out);
    std::string late = lines.back() + "\n";
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        late += lines[i] + "\n";
    }
    const std::string ai = Write(dir, "ai.txt", late);
    // The stimulus clipped flat at its tops as a response with no delay: no crest is left,
    // and the DFT, which takes out one sample of latency, shows a lead of one sample,
    // 360 x 20 / 1000 = 7.2 degrees.
    std::string flat;
    for (const std::string& line : lines) {
        flat += std::to_string(std::clamp(std::stod(line), -0.5, 0.5)) + "\n";
    }
    const std::string aiFlat = Write(dir, "flat.txt", flat);
    const struct {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string err;
    } cases[] = {
        {"cycles as the files show", {"--ai", ai, "--ao", ao, "--cycles", "20"}, 0, ""},
        {"cycles left at 1",
         {"--ai", ai, "--ao", ao},
         2,
         "stimresp analyse: the stimulus shows 20 cycles; pass --cycles 20 (see stimresp "
         "analyse --help)\n"},
        {"cycles of another file",
         {"--ai", ai, "--ao", ao, "--cycles", "10"},
         2,
         "stimresp analyse: the stimulus shows 20 cycles; pass --cycles 20 (see stimresp "
         "analyse --help)\n"},
        {"samples as the files hold",
         {"--ai", ai, "--ao", ao, "--cycles", "20", "--samples", "1000"},
         0,
         ""},
        {"samples of another run",
         {"--ai", ai, "--ao", ao, "--cycles", "20", "--samples", "2000"},
         2,
         "stimresp analyse: --samples 2000 does not match the files: they hold 1000 values (see "
         "stimresp analyse --help)\n"},
        {"flat tops",
         {"--ai", aiFlat, "--ao", ao, "--cycles", "20"},
         0,
         "warning: 0 response crests for 20 stimulus crests: flat tops; the crest phase is not "
         "reliable; the DFT phase is 7.20 degrees (a lag is negative)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VerbRun r = RunVerb(RunAnalyseVerb, c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
    }
}

// The messages about sample files, as the user sees them; the good file is the stimulus
// file, the one under test the response file.
TEST(AnalyseVerb, SampleFilesGiveOneLineMessagesAndAcceptTheirUsualForms) {
    const ScratchFolder dir;
    const std::string good3 = Write(dir, "good3.txt", "0\n1\n0\n");
    std::filesystem::create_directory(dir / "folder");
    const std::string folder = (dir / "folder").string();
    const std::string bad = (dir / "bad.txt").string();
    const std::string full = Repeat("0\n", 32766);
    const std::string good32766 = Write(dir, "good32766.txt", full);
    const struct {
        const char* name;
        std::string content;
        std::string stimulus;  // the --ao file
        std::string err;       // "" for a file that is read
    } cases[] = {
        {"empty", "", good3, bad + ": the file is empty"},
        {"only empty lines", "\n\r\n", good3, bad + ": the file holds no value"},
        {"not a number", "0\nabc\n1\n", good3, bad + " line 2: \"abc\" is not a number"},
        {"out of range", "0\n1e39\n1\n", good3, bad + " line 2: \"1e39\" is out of range"},
        {"not finite", "0\ninf\n1\n", good3, bad + " line 2: \"inf\" is not a number"},
        {"two signs", "0\n+-1\n1\n", good3, bad + " line 2: \"+-1\" is not a number"},
        {"comma pair", "0\n1.5,-2.25\n1\n", good3, bad + " line 2: \"1.5,-2.25\" is not a number"},
        {"bytes that are not printable", "0\n\x01\x7f\xff\xc3\xa9\n1\n", good3,
         bad + " line 2: \"\\x01\\x7f\\xff\xc3\xa9\" is not a number"},
        {"a long line shown in part", "0\n" + std::string(60, 'x') + "\n1\n", good3,
         bad + " line 2: \"" + std::string(40, 'x') + "...\" is not a number"},
        {"empty line inside", "0\n\n1\n", good3, bad + " line 2 is empty"},
        {"line of 1001 bytes", "0\n" + std::string(1000, ' ') + "1\n1\n", good3,
         bad + " line 2 is longer than 1000 bytes"},
        {"more than 32766 lines", full + "0\n", good32766, bad + ": more than 32766 lines"},
        {"different length", "0\n1\n", good3, bad + " has 2 lines but " + good3 + " has 3"},
        {"a trailing empty line", "0\n1\n0\n\n", good3, ""},
        {"trailing empty lines ended by CR LF", "0\r\n1\r\n0\r\n\r\n\r\n", good3, ""},
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "0\n1\n0",
         good3, ""},
        {"a line of 1000 bytes", "0\n" + std::string(999, ' ') + "1\r\n0\n", good3, ""},
        {"32766 lines and an empty one", full + "\n", good32766, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::WriteText(bad, c.content);
        const VerbRun r = RunVerb(RunAnalyseVerb, {"--ai", bad, "--ao", c.stimulus});
        if (c.err.empty()) {
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.code, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "stimresp analyse: " + c.err + "\n");
        }
    }
    const struct {
        const char* name;
        std::string file;
        std::string err;
    } unreadable[] = {
        {"missing", bad + ".missing", bad + ".missing: cannot read: No such file or directory"},
        {"a folder", folder, folder + ": cannot read: it is a folder"},
        // Endless bytes without a line end: refused after the first 1001, read as a stream.
        {"endless", "/dev/zero", "/dev/zero line 1 is longer than 1000 bytes"},
    };
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.name);
        const VerbRun r = RunVerb(RunAnalyseVerb, {"--ai", c.file, "--ao", good3});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "stimresp analyse: " + c.err + "\n");
    }
}

TEST(AnalyseVerb, ReadsASampleFileFromAFifo) {
    const ScratchFolder dir;
    const std::string stimulus = StimulusText(1000, "1");
    const std::string ao = Write(dir, "ao.txt", stimulus);
    const std::string fifo = (dir / "ai.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        const std::string text = DelayedCrLf(stimulus, 10);
        for (size_t at = 0; fd >= 0 && at < text.size();) {
            const ssize_t written =
                ::write(fd, text.data() + at, std::min<size_t>(777, text.size() - at));
            if (written <= 0) {
                break;
            }
            at += static_cast<size_t>(written);
        }
        ::close(fd);
    });
    const VerbRun r = RunVerb(RunAnalyseVerb, {"--ai", fifo, "--ao", ao});
    writer.join();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("phase (degrees):  3.24\n"), std::string::npos) << r.out;
}

// The process's standard input opened on a file for the scope, the old one put back after.
class StandardInputFrom {
public:
    explicit StandardInputFrom(const std::string& path) : m_saved(::dup(STDIN_FILENO)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(::dup2(fd, STDIN_FILENO), STDIN_FILENO);
        ::close(fd);
    }
    ~StandardInputFrom() {
        ::dup2(m_saved, STDIN_FILENO);
        ::close(m_saved);
    }
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;

private:
    int m_saved;
};

TEST(Verbs, ADashIsTheStandardInputOfTheSampleFiles) {
    const ScratchFolder dir;
    const std::string stimulus = StimulusText(1000, "1");
    const std::string ao = Write(dir, "ao.txt", stimulus);
    const std::string ai = Write(dir, "ai.txt", DelayedCrLf(stimulus, 10));
    const std::string layout = (dir / "layout.xlsx").string();
    ASSERT_EQ(RunVerb(RunMakeLayoutVerb, {layout}).code, 0);
    const std::string book = (dir / "raw.xlsx").string();
    struct Case {
        const char* name;
        VerbFunction verb;
        std::vector<std::string> args;
        std::string input;  // the standard input's file
        std::string out;    // a line of the output
    };
    const Case cases[] = {
        {"analyse, the response",
         RunAnalyseVerb,
         {"--ai", "-", "--ao", ao},
         ai,
         "phase (degrees):  3.24\n"},
        {"analyse, the stimulus",
         RunAnalyseVerb,
         {"--ai", ai, "--ao", "-"},
         ao,
         "phase (degrees):  3.24\n"},
        {"update",
         RunUpdateVerb,
         {"--layout", layout, "--ai", "-", "--ao", ao},
         ai,
         "gain:             1\n"},
        {"rawdata",
         RunRawDataVerb,
         {"--ai", "-", "--ao", ao, "--out", book},
         ai,
         "wrote 1000 samples to the workbook "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StandardInputFrom input(c.input);
        const VerbRun r = RunVerb(c.verb, c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists("-"));
    }
    // Both cannot be the one stream; a short stream is named as the standard input.
    const StandardInputFrom input(Write(dir, "short.txt", "0\n1\n"));
    EXPECT_EQ(RunVerb(RunAnalyseVerb, {"--ai", "-", "--ao", "-"}).err,
              "stimresp analyse: --ai and --ao cannot both be the standard input (\"-\"): give "
              "one a file\n");
    EXPECT_EQ(RunVerb(RunAnalyseVerb, {"--ai", "-", "--ao", ao}).err,
              "stimresp analyse: the standard input has 2 lines but " + ao + " has 1000\n");
}

}  // namespace
}  // namespace stimresp::app
