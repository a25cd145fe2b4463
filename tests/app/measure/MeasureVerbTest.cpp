// stimresp measure on the simulated board (virtual clock): the results of a measurement
// against the circuit's sampled response, the options read through the panel's boxes,
// each quality flag provoked once, the averaging of a continuous run, the text files and
// the layout update through the panel, bad input refused before anything is measured, and
// a fault of the board (the program itself, with the fault injected by its settings).
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "VerbTestSupport.h"
#include "app/Verbs.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/xlsx/WorkbookFile.h"
#include "support/CircuitResponse.h"

namespace stimresp::app::measure {
namespace {

using testing::ReadFile;
using testing::RunProgram;
using testing::RunVerb;
using testing::TestFolder;
using testing::VerbRun;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::VirtualBoardEnvironment);

nlohmann::json MeasureJson(std::vector<std::string> args, VerbRun* run = nullptr) {
    args.push_back("--json");
    const VerbRun r = RunVerb(RunMeasureVerb, args);
    if (run != nullptr) {
        *run = r;
    }
    EXPECT_EQ(r.code, 0) << r.err;
    return r.code == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// 1 kHz on the RC, 50 samples a cycle at 50 kHz: the DFT within 0.05 dB and 0.5 degrees of
// the sampled response (-3.022 dB, -44.96 degrees), the crest phase within one sample
// (7.2 degrees) of the lag, each with its own sign.
TEST(MeasureVerb, MeasuresTheRcAtItsCornerWithBothPhases) {
    VerbRun run;
    const nlohmann::json j = MeasureJson({"--samples", "1000", "--cycles", "20"}, &run);
    ASSERT_FALSE(j.is_null());
    EXPECT_EQ(run.err, "");
    const std::complex<double> g = test::SampledResponse(test::Circuit::RcLowPass, 1000.0, 50000.0);
    EXPECT_EQ(j["frequency_hz"].get<double>(), 1000.0);
    EXPECT_NEAR(j["gain_db"].get<double>(), test::Decibels(g), 0.05);
    EXPECT_NEAR(j["gain"].get<double>(), std::abs(g), 0.006);
    EXPECT_NEAR(j["phase_dft_degrees"].get<double>(), test::Degrees(g), 0.5);
    EXPECT_NEAR(j["phase_crest_degrees"].get<double>(), -test::Degrees(g), 7.2);
    EXPECT_EQ(j["flags"], nlohmann::json::array());
    EXPECT_EQ(j["files"], nlohmann::json::array());
    const nlohmann::json& p = j["parameters"];
    EXPECT_EQ(p["device"], 0);
    EXPECT_EQ(p["samples"], 1000);
    EXPECT_EQ(p["rate_hz"].get<double>(), 50000.0);
    EXPECT_EQ(p["cycles"].get<double>(), 20.0);
    EXPECT_EQ(p["amplitude"].get<double>(), 1.0);
    EXPECT_EQ(p["buffers"], 2);
    // A one-shot run of two buffers settles for the first.
    EXPECT_EQ(p["settle_cycles"].get<double>(), 20.0);
    EXPECT_EQ(j["analysed_cycles"].get<double>(), 20.0);
    const std::vector<std::string> statuses = j["status_texts"];
    ASSERT_GE(statuses.size(), 5U);
    EXPECT_EQ(statuses[0], "Initializing Qualvex. . .");
    EXPECT_EQ(statuses[1], "Stopped.");
    EXPECT_EQ(statuses[2], "Running. . .");
    EXPECT_EQ(statuses[3], "Reading buffer 0");
    EXPECT_EQ(statuses[4], "Reading buffer 1");
    EXPECT_EQ(statuses.back(), "Stopped.");

    // The text form: the results, rounded; with --verbose the status texts on stderr as
    // they pass.
    const VerbRun text =
        RunVerb(RunMeasureVerb, {"--samples", "1000", "--cycles", "20", "--verbose"});
    ASSERT_EQ(text.code, 0) << text.err;
    const std::vector<std::string> lines = Lines(text.err);
    EXPECT_EQ(lines, statuses);
    EXPECT_TRUE(text.out.starts_with("frequency (Hz):      1000\n")) << text.out;
    EXPECT_NE(text.out.find("\ngain (dB):           -3.02\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nDFT phase (deg):     -44.9"), std::string::npos) << text.out;
    EXPECT_EQ(RunVerb(RunMeasureVerb, {"--samples", "1000", "--cycles", "20"}).err, "");
    EXPECT_NE(text.out.find("  (workbook, a lag is positive)\n"), std::string::npos);
    EXPECT_NE(text.out.find("  (a lag is negative)\n"), std::string::npos);
    EXPECT_NE(text.out.find("\nflags:               none\n"), std::string::npos);
}

// The high-pass at a thousandth of a hertz passes nothing the board can read: no level of
// -inf dB and no phase, in the text or the JSON.
TEST(MeasureVerb, NoSignalIsNoResponseAboveTheNoise) {
    const std::vector<std::string> args = {"--device", "3", "--samples", "1000", "--rate", "1"};
    const VerbRun text = RunVerb(RunMeasureVerb, args);
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("\ngain:                no response above the noise\n"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find("inf"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("DFT phase"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("low-signal"), std::string::npos) << text.out;
    const nlohmann::json j = MeasureJson(args);
    EXPECT_EQ(j["gain"], 0.0);
    EXPECT_TRUE(j["gain_db"].is_null());
    EXPECT_TRUE(j["phase_dft_degrees"].is_null());
}

// The values go through the boxes' rules, with the window's notes and warnings on stderr.
TEST(MeasureVerb, ReadsTheOptionsThroughThePanelsBoxes) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
        int samples;
        double cycles;
    } cases[] = {
        {"samples at the limit", {"--samples", "32766", "--cycles", "400"}, "", 32766, 400},
        {"cycles at half the samples",
         {"--samples", "100", "--cycles", "50"},
         "Warning: Aliasing will occur with this value!\n",
         100,
         50},
        // Only the last box warns: the samples box saw the old cycles.
        {"samples read before the cycles",
         {"--samples", "1", "--cycles", "0.25", "--settle", "0"},
         "note: no DFT analysis: A buffer of 1 samples at 0.25 cycles holds no whole number of "
         "cycles, which the transform needs.\n",
         1,
         0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerbRun run;
        const nlohmann::json j = MeasureJson(c.args, &run);
        ASSERT_FALSE(j.is_null());
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(j["parameters"]["samples"], c.samples);
        EXPECT_EQ(j["parameters"]["cycles"].get<double>(), static_cast<float>(c.cycles));
    }
    const VerbRun refused = RunVerb(RunMeasureVerb, {"--amplitude", "1e39"});
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err,
              "stimresp measure: --amplitude 1e39 is out of range: beyond single precision\n");
}

struct FlagCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> flags;
};

void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << c.name;
}

class MeasureFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(MeasureFlags, AreRaisedByTheMeasurement) {
    const FlagCase& c = GetParam();
    const nlohmann::json j = MeasureJson(c.args);
    ASSERT_FALSE(j.is_null());
    EXPECT_EQ(j["flags"], nlohmann::json(c.flags));
}

INSTANTIATE_TEST_SUITE_P(
    Flags, MeasureFlags,
    ::testing::Values(
        // 6 V through the wire into the 5 V input.
        FlagCase{"clipped", {"--device", "1", "--cycles", "20", "--amplitude", "6"}, {"clipped"}},
        // 20 microvolts: below the input's step of 153 microvolts and its noise of 50; the
        // noise makes the halves of the span disagree too.
        FlagCase{"low_signal",
                 {"--device", "1", "--cycles", "20", "--amplitude", "2e-5"},
                 {"low-signal", "not-settled"}},
        // The resonance rings up over its first cycles: with no settling part the halves
        // of the run differ.
        FlagCase{"not_settled",
                 {"--device", "2", "--cycles", "40", "--amplitude", "0.5", "--settle", "0"},
                 {"not-settled"}},
        // 30 kHz at 50 kHz: above half the rate, and fewer than 8 samples a cycle.
        FlagCase{"aliasing",
                 {"--device", "1", "--samples", "100", "--cycles", "60"},
                 {"aliasing", "few-samples-per-cycle"}},
        // 7 samples a cycle.
        FlagCase{"few_samples_per_cycle",
                 {"--samples", "700", "--cycles", "100", "--settle", "10"},
                 {"few-samples-per-cycle"}},
        // The resonance again, settled by the default (the first buffer).
        FlagCase{"none", {"--device", "2", "--cycles", "40", "--amplitude", "0.5"}, {}}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return info.param.name; });

// --average M: a continuous run of ceil(64 / C) + M buffers, all cycles after the first 64
// analysed as one record; --buffers K: K buffers, all but the last settling (at most 64
// cycles).
TEST(MeasureVerb, AveragesTheBuffersOfAContinuousRun) {
    const nlohmann::json averaged =
        MeasureJson({"--continuous", "--average", "4", "--cycles", "10", "--device", "3"});
    ASSERT_FALSE(averaged.is_null());
    EXPECT_EQ(averaged["parameters"]["continuous"], true);
    EXPECT_EQ(averaged["parameters"]["buffers"], 11);
    EXPECT_EQ(averaged["parameters"]["settle_cycles"].get<double>(), 64.0);
    EXPECT_EQ(averaged["analysed_cycles"].get<double>(), 46.0);
    const std::complex<double> g = test::SampledResponse(test::Circuit::HighPass, 500.0, 50000.0);
    EXPECT_NEAR(averaged["gain_db"].get<double>(), test::Decibels(g), 0.05);
    EXPECT_NEAR(averaged["phase_dft_degrees"].get<double>(), test::Degrees(g), 0.5);
    EXPECT_EQ(averaged["flags"], nlohmann::json::array());

    const nlohmann::json counted =
        MeasureJson({"--continuous", "--buffers", "5", "--cycles", "10", "--device", "3"});
    ASSERT_FALSE(counted.is_null());
    EXPECT_EQ(counted["parameters"]["buffers"], 5);
    EXPECT_EQ(counted["parameters"]["settle_cycles"].get<double>(), 40.0);
    EXPECT_EQ(counted["analysed_cycles"].get<double>(), 10.0);
}

// The save buttons write the panel's text files; --append appends to them.
// The distortion of device 4's soft clip u - 0.04 u^3 at 1 V: a third harmonic of
// 0.01 V against a fundamental of 0.97 V, each passed by the RC as the board samples it;
// and the stimulus, the panel's single-precision sine, far below anything the board adds.
TEST(MeasureVerb, GivesTheDistortionOfTheResponseAndOfTheStimulus) {
    const nlohmann::json j =
        MeasureJson({"--device", "4", "--samples", "10000", "--cycles", "201"});
    ASSERT_FALSE(j.is_null());
    const nlohmann::json& d = j["distortion"];
    EXPECT_EQ(d["window"], "rectangular (whole cycles)");
    EXPECT_EQ(d["bandwidth_hz"].get<double>(), 25000.0);
    const double f = 50000.0 * 201 / 10000;
    const double expected =
        20.0 *
        std::log10(0.01 *
                   std::abs(test::SampledResponse(test::Circuit::RcLowPass, 3 * f, 50000.0)) /
                   (0.97 * std::abs(test::SampledResponse(test::Circuit::RcLowPass, f, 50000.0))));
    const nlohmann::json& third = d["response"]["harmonics"][1];
    EXPECT_EQ(third["order"], 3);
    EXPECT_NEAR(third["db_re_fundamental"].get<double>(), expected, 0.05);
    EXPECT_NEAR(d["response"]["thd_db"].get<double>(), expected, 0.05);
    EXPECT_LT(d["stimulus"]["thd_db"].get<double>(), -120.0);

    const nlohmann::json band = MeasureJson(
        {"--device", "4", "--samples", "10000", "--cycles", "201", "--bandwidth", "2000"});
    ASSERT_FALSE(band.is_null());
    // The third harmonic at 3015 Hz leaves a 2 kHz band: THD+N is then the noise alone.
    EXPECT_LT(band["distortion"]["response"]["thd_plus_noise_db"].get<double>(), -70.0);
}

// 301 cycles in 15999 samples share no factor: the span is the whole buffer, all 301
// cycles after the settling part, and its noise is measured (an approximate span of 288
// cycles left the residual negative and the noise floor at exactly 0).
TEST(MeasureVerb, AnalysesExactlyTheWholeCyclesOfABufferWithoutACommonFactor) {
    const nlohmann::json j = MeasureJson({"--device", "1", "--samples", "15999", "--rate", "80000",
                                          "--cycles", "301", "--settle", "301"});
    ASSERT_FALSE(j.is_null());
    EXPECT_EQ(j["analysed_cycles"].get<double>(), 301.0);
    EXPECT_GT(j["noise_floor_volts"].get<double>(), 1e-7);
    EXPECT_NEAR(j["distortion"]["response"]["snr_db"].get<double>(), 83.3, 0.5);
}

TEST(MeasureVerb, SavesTheTextFilesThroughThePanelsButtons) {
    TestFolder folder;
    const std::string ai = folder / "ai.txt";
    const std::string ao = folder / "ao.txt";
    const std::string both = folder / "aiao.txt";
    const std::vector<std::string> args = {"--samples", "4",    "--cycles",    "1",
                                           "--rate",    "1000", "--save-ai",   ai,
                                           "--save-ao", ao,     "--save-both", both};
    const nlohmann::json j = MeasureJson(args);
    ASSERT_FALSE(j.is_null());
    EXPECT_EQ(j["files"], nlohmann::json::array({ai, ao, both}));
    // The stimulus of 4 samples, 1 cycle, 1 V, as the stimulus verb prints it, in lines
    // ended by CR LF.
    std::string stimulus;
    for (const std::string& line : Lines(RunVerb(RunStimulusVerb, {"--samples", "4"}).out)) {
        stimulus += line + "\r\n";
    }
    EXPECT_EQ(ReadFile(ao), stimulus);
    EXPECT_EQ(Lines(ReadFile(ai)).size(), 4U);
    const std::vector<std::string> pairs = Lines(ReadFile(both));
    ASSERT_EQ(pairs.size(), 4U);
    EXPECT_TRUE(pairs[1].starts_with("1,")) << pairs[1];

    std::vector<std::string> again = args;
    again.push_back("--append");
    ASSERT_FALSE(MeasureJson(again).is_null());
    EXPECT_EQ(ReadFile(ao), stimulus + stimulus);
    EXPECT_EQ(Lines(ReadFile(ai)).size(), 8U);
    EXPECT_EQ(Lines(ReadFile(both)).size(), 8U);
}

// --update-layout runs the panel's analysis update on the measurement and saves it: the
// workbook's phase is the crest phase, its log gains the point.
TEST(MeasureVerb, UpdatesTheLayoutWorkbook) {
    TestFolder folder;
    const std::string layout = folder / "layout.xlsx";
    ASSERT_EQ(RunVerb(RunMakeLayoutVerb, {layout}).code, 0);
    const nlohmann::json j =
        MeasureJson({"--samples", "1000", "--cycles", "20", "--update-layout", layout});
    ASSERT_FALSE(j.is_null());
    EXPECT_EQ(j["files"], nlohmann::json::array({layout}));
    ASSERT_TRUE(j.contains("workbook"));
    EXPECT_EQ(j["workbook"]["phase_degrees"].get<double>(), j["phase_crest_degrees"].get<double>());
    EXPECT_EQ(j["workbook"]["frequency_hz"].get<double>(), 1000.0);
    EXPECT_NEAR(j["workbook"]["gain_db"].get<double>(), j["gain_db"].get<double>(), 0.05);
    const std::vector<std::string> statuses = j["status_texts"];
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Performing FFT. . ."), statuses.end());
    const auto book = spreadsheet::xlsx::ReadWorkbook(layout);
    EXPECT_EQ(book->SheetAt(1).CachedValue({2, 1}).AsNumber(), 1000.0);
    EXPECT_TRUE(book->SheetAt(1).CachedValue({3, 1}).IsEmpty());

    // A second frequency adds a row (the log sorts once it held two points before);
    // --no-log leaves the log as it is.
    ASSERT_FALSE(MeasureJson({"--cycles", "5", "--update-layout", layout}).is_null());
    EXPECT_EQ(spreadsheet::xlsx::ReadWorkbook(layout)->SheetAt(1).CachedValue({3, 1}).AsNumber(),
              250.0);
    ASSERT_FALSE(MeasureJson({"--cycles", "7", "--update-layout", layout, "--no-log"}).is_null());
    EXPECT_TRUE(spreadsheet::xlsx::ReadWorkbook(layout)->SheetAt(1).CachedValue({4, 1}).IsEmpty());
}

// Bad input: one line on stderr, exit code 2, nothing measured and no file written.
TEST(MeasureVerb, RefusesBadInputBeforeMeasuring) {
    TestFolder folder;
    const std::string text = folder / "notes.txt";
    testing::WriteText(text, "not a workbook\n");
    const std::string layout = folder / "layout.xlsx";
    ASSERT_EQ(RunVerb(RunMakeLayoutVerb, {layout}).code, 0);
    const std::string ai = folder / "ai.txt";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"buffers of a one-shot run",
         {"--buffers", "3"},
         "stimresp measure: --buffers requires --continuous (see stimresp measure --help)\n"},
        {"a continuous run without an end",
         {"--continuous"},
         "stimresp measure: --continuous needs --buffers K or --average M (see stimresp "
         "measure --help)\n"},
        {"a device that is not there",
         {"--device", "7"},
         "stimresp measure: Error initializing qualvex-sim (device 7); the simulated board's "
         "devices are 0 (RC low-pass, corner 1 kHz), 1 (wire), 2 (resonant low-pass, 2 kHz, "
         "Q = 5), 3 (high-pass, corner 100 Hz) and 4 (soft clip, then the RC low-pass)\n"},
        {"a bandwidth of no width",
         {"--bandwidth", "-1"},
         "stimresp measure: --bandwidth must be above 0 and at most 10000000 Hz, not \"-1\" "
         "(see stimresp measure --help)\n"},
        {"a device that is not a whole number",
         {"--device", "1.5"},
         "stimresp measure: --device must be a whole number from 0 to 32767, not \"1.5\" (see "
         "stimresp measure --help)\n"},
        {"one file for two saves",
         {"--save-ao", ai},
         "stimresp measure: " + ai +
             ": cannot save: --save-ao names the same file as --save-ai; give each output a file "
             "of its own\n"},
        {"a folder that is not there",
         {"--save-ao", folder / "none/ao.txt"},
         "stimresp measure: " + (folder / "none/ao.txt") + ": cannot save: the folder " +
             (folder / "none") + ": No such file or directory\n"},
        {"a layout that is not there",
         {"--update-layout", folder / "missing.xlsx"},
         "stimresp measure: " + (folder / "missing.xlsx") +
             ": cannot update: No such file or directory\n"},
        {"a layout that is a text file",
         {"--update-layout", text},
         "stimresp measure: " + text +
             ": cannot update: it is not a zip archive, not a layout workbook\n"},
        {"a settling part longer than the run",
         {"--settle", "5"},
         "stimresp measure: --settle: After the settling part of 5 cycles no whole cycle is left "
         "to analyse: the run holds 2 cycles. (see stimresp measure --help)\n"},
        {"too few buffers for the average",
         {"--continuous", "--buffers", "3", "--average", "3", "--settle", "10", "--cycles", "10"},
         "stimresp measure: --buffers 3 leaves fewer than 3 buffers after the settling part of "
         "10 cycles (see stimresp measure --help)\n"},
        {"Hanning without a layout",
         {"--hanning"},
         "stimresp measure: --hanning requires --update-layout (see stimresp measure --help)\n"},
        {"too many samples for the analysis",
         {"--samples", "20000", "--update-layout", layout},
         "stimresp measure: The analysis handles at most 16384 samples; this measurement has "
         "20000.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--save-ai", ai});
        const VerbRun r = RunVerb(RunMeasureVerb, args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(ai));
    }
    const VerbRun append = RunVerb(RunMeasureVerb, {"--append"});
    EXPECT_EQ(append.code, 2);
    EXPECT_EQ(append.err,
              "stimresp measure: --append needs --save-ai, --save-ao or --save-both (see stimresp "
              "measure --help)\n");
}

// A fault of the board in the middle of the run: the measurement ends with the panel's
// message, and no file is written.
TEST(MeasureVerb, AFaultOfTheBoardEndsTheMeasurement) {
    TestFolder folder;
    const std::string ai = folder / "ai.txt";
    const VerbRun critical =
        RunProgram({"measure", "--save-ai", ai},
                   {{"STIMRESP_SIM_SETTINGS", "clock=virtual, critical-after=1"}}, folder.Path());
    EXPECT_EQ(critical.code, 2);
    EXPECT_EQ(critical.err, "stimresp measure: the run failed: Critical Error!\n");
    EXPECT_FALSE(std::filesystem::exists(ai));
    const VerbRun lost =
        RunProgram({"measure", "--continuous", "--buffers", "4", "--save-ai", ai},
                   {{"STIMRESP_SIM_SETTINGS", "clock=virtual, data-lost-after=2"}}, folder.Path());
    EXPECT_EQ(lost.code, 2);
    EXPECT_EQ(lost.err, "stimresp measure: the run failed: Data lost!\n");
    EXPECT_FALSE(std::filesystem::exists(ai));
    const VerbRun none =
        RunProgram({"measure"}, {{"STIMRESP_DAQ_DRIVER", "no-such-board"}}, folder.Path());
    EXPECT_EQ(none.code, 2);
    EXPECT_EQ(none.err,
              "stimresp measure: No driver opened. There is no driver \"no-such-board\" "
              "(STIMRESP_DAQ_DRIVER); the drivers are qualvex-sim and jack\n");
}

// What the analyse verb's help says of the crest formula, checked on its output: identical
// files give -360 degrees over the samples per cycle, a response one sample late 0.
TEST(CrestFormula, IdenticalFilesGiveMinusOneSample) {
    TestFolder folder;
    const struct {
        int samples;
        int cycles;
    } cases[] = {{1000, 5}, {1000, 1}, {100, 1}, {640, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples, " + std::to_string(c.cycles) +
                     " cycles");
        const std::string n = std::to_string(c.samples);
        const std::string cycles = std::to_string(c.cycles);
        const std::vector<std::string> lines =
            Lines(RunVerb(RunStimulusVerb, {"--samples", n, "--cycles", cycles}).out);
        std::string same;
        std::string late = lines.back() + "\n";
        for (size_t i = 0; i < lines.size(); ++i) {
            same += lines[i] + "\n";
            if (i + 1 < lines.size()) {
                late += lines[i] + "\n";
            }
        }
        testing::WriteText(folder / "ao.txt", same);
        testing::WriteText(folder / "late.txt", late);
        const auto phase = [&](const std::string& response) {
            const VerbRun r =
                RunVerb(RunAnalyseVerb, {"--ai", folder / response, "--ao", folder / "ao.txt",
                                         "--cycles", cycles, "--json"});
            EXPECT_EQ(r.code, 0) << r.err;
            return nlohmann::json::parse(r.out)["phase_degrees"].get<double>();
        };
        EXPECT_NEAR(phase("ao.txt"), -360.0 * c.cycles / c.samples, 1e-9);
        EXPECT_NEAR(phase("late.txt"), 0.0, 1e-9);
    }
    const VerbRun help = RunVerb(RunAnalyseVerb, {"--help"});
    EXPECT_NE(help.out.find("Identical files, a response without any delay,\ntherefore give "
                            "-360 degrees divided by the samples per cycle"),
              std::string::npos)
        << help.out;
}

}  // namespace
}  // namespace stimresp::app::measure
