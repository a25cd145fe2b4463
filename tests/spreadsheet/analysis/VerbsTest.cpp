// The command-line verbs over the analysis: `stimresp update` runs the update on files of
// a measurement, `stimresp rawdata` the export; bad input is one line on stderr, exit
// code 2, and every file on disk as it was.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "AnalysisTestSupport.h"
#include "app/SampleFile.h"
#include "app/Verbs.h"
#include "common/NumberText.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::spreadsheet {
namespace {

struct VerbRun {
    int code;
    std::string out;
    std::string err;
};

VerbRun RunVerb(app::VerbFunction verb, const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = verb(args, out, err);
    return {code, out.str(), err.str()};
}

// The two data files of a measurement, written as the program writes text files.
struct Files {
    testing::TempFolder folder;
    std::string layout = (folder / "layout.xlsx").string();
    std::string ai = (folder / "ai.txt").string();
    std::string ao = (folder / "ao.txt").string();

    explicit Files(const testing::Measurement& m) {
        xlsx::WriteLayoutWorkbook(layout);
        Write(ai, m.response);
        Write(ao, m.stimulus);
    }
    static void Write(const std::string& path, const std::vector<float>& values) {
        std::ofstream out(path, std::ios::binary);
        for (const float v : values) {
            out << common::ListOutputText(v) << "\r\n";
        }
    }
};

std::vector<std::string> UpdateArgs(const Files& f, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--layout", f.layout, "--ai", f.ai, "--ao", f.ao};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(UpdateVerb, PrintsTheResultsRoundedAndTheStatusTextsWhenVerbose) {
    // 1000 samples of 5 cycles at 10 kHz (50 Hz), the response halved and 10 samples late.
    const Files f(testing::MakeMeasurement(1000, 5, 10000, 0.5, 10));
    const VerbRun r = RunVerb(app::RunUpdateVerb,
                              UpdateArgs(f, {"--cycles", "5", "--rate", "10000", "--verbose"}));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err,
              "Opening Excel. . .\nUpdating Data. . .\nPerforming FFT. . .\nRecalculating. . .\n"
              "Updating window. . .\nStopped.\n");
    // A crest 10 samples late, less the one sample of latency: 360 x 9 / 200 = 16.2; the
    // gain of 0.5 is -6.0206 dB.
    EXPECT_EQ(r.out,
              "gain:             0.5\n"
              "gain (dB):        -6.02\n"
              "phase (degrees):  16.20\n"
              "frequency (Hz):   50\n");
    auto saved = xlsx::ReadWorkbook(f.layout);
    EXPECT_EQ(saved->SheetAt(0).CachedValue({19, 14}), engine::Value::Number(10000));
    EXPECT_TRUE(saved->SheetAt(0).HasFormula({2, 11}));
}

TEST(UpdateVerb, JsonHoldsTheResultsAndTheLog) {
    const testing::Measurement m = testing::MakeMeasurement(512, 4, 51200, 0.25, 3);
    const Files f(m);
    RunVerb(app::RunUpdateVerb, UpdateArgs(f, {"--cycles", "4", "--rate", "102400"}));
    const VerbRun r =
        RunVerb(app::RunUpdateVerb,
                UpdateArgs(f, {"--cycles", "4", "--rate", "51200", "--no-hanning", "--json"}));
    ASSERT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["frequency_hz"], 400.0);
    EXPECT_EQ(j["gain"], 0.25);
    EXPECT_NEAR(j["gain_db"].get<double>(), 20 * std::log10(0.25), 1e-12);
    EXPECT_EQ(j["status_texts"].size(), 6u);
    EXPECT_EQ(j["status_texts"].back(), "Stopped.");
    // Two frequencies logged, 800 Hz first, then 400 Hz appended (not sorted yet).
    ASSERT_EQ(j["log_rows"].size(), 2u);
    EXPECT_EQ(j["log_rows"][0]["frequency_hz"], 800.0);
    EXPECT_EQ(j["log_rows"][1]["frequency_hz"], 400.0);
    EXPECT_EQ(j["log_rows"][1]["angular_frequency"], 400.0 * 6.283185307178);
    EXPECT_EQ(j["log_rows"][1]["phase_degrees"], j["phase_degrees"]);
    auto saved = xlsx::ReadWorkbook(f.layout);
    EXPECT_FALSE(saved->SheetAt(0).HasFormula({2, 11}));
}

TEST(UpdateVerb, LogAndSaveFollowTheirOptions) {
    const Files f(testing::MakeMeasurement(256, 2));
    auto rows = [&](std::vector<std::string> more) {
        more.push_back("--json");
        const VerbRun r = RunVerb(app::RunUpdateVerb, UpdateArgs(f, more));
        EXPECT_EQ(r.code, 0) << r.err;
        return nlohmann::json::parse(r.out)["log_rows"].size();
    };
    // Another rate makes another frequency of the same two cycles.
    EXPECT_EQ(rows({"--cycles", "2"}), 1u);
    EXPECT_EQ(rows({"--cycles", "2", "--rate", "60000", "--no-log"}), 1u);
    EXPECT_EQ(rows({"--cycles", "2", "--rate", "60000"}), 2u);
    EXPECT_EQ(rows({"--cycles", "2", "--rate", "70000", "--reset-log"}), 1u);
    const std::vector<uint8_t> before = testing::ReadBytes(f.layout);
    EXPECT_EQ(rows({"--cycles", "2", "--rate", "80000", "--no-save"}), 2u);
    EXPECT_EQ(testing::ReadBytes(f.layout), before);
    EXPECT_EQ(rows({"--cycles", "2", "--rate", "80000", "--save"}), 2u);
    EXPECT_NE(testing::ReadBytes(f.layout), before);
}

struct BadInput {
    const char* name;
    std::function<std::vector<std::string>(Files&)> prepare;
    std::string errPart;
};

TEST(UpdateVerb, BadInputIsOneLineAndChangesNoFile) {
    const testing::Measurement m = testing::MakeMeasurement(300, 3);
    const BadInput cases[] = {
        {"missing response file",
         [](Files& f) {
             std::filesystem::remove(f.ai);
             return UpdateArgs(f, {"--cycles", "3"});
         },
         "ai.txt"},
        {"lengths differ",
         [](Files& f) {
             Files::Write(f.ao, std::vector<float>(299, 0.5f));
             return UpdateArgs(f, {"--cycles", "3"});
         },
         "has 300 lines but"},
        {"more than 16384 samples",
         [](Files& f) {
             Files::Write(f.ai, std::vector<float>(16385, 0.5f));
             Files::Write(f.ao, std::vector<float>(16385, 0.25f));
             return UpdateArgs(f, {"--cycles", "3"});
         },
         "ai.txt: The analysis handles at most 16384 samples; this measurement has 16385."},
        {"missing layout",
         [](Files& f) {
             std::filesystem::remove(f.layout);
             return UpdateArgs(f, {"--cycles", "3"});
         },
         "layout.xlsx: opening the workbook failed"},
        {"layout without Sheet2",
         [](Files& f) {
             xlsx::WriteOptions options;
             auto workbook = xlsx::MakeLayoutWorkbook(options);
             workbook->RenameSheet(workbook->SheetAt(1), "Log");
             xlsx::WriteWorkbook(*workbook, f.layout, options);
             return UpdateArgs(f, {"--cycles", "3"});
         },
         "finding the sheets and charts failed: Workbook.Worksheets: the workbook "
         "\"layout.xlsx\" has no sheet named \"Sheet2\""},
        {"layout that cannot be written",
         [](Files& f) {
             ::chmod(f.layout.c_str(), 0444);
             return UpdateArgs(f, {"--cycles", "3"});
         },
         "saving the workbook failed"},
        {"a refused amplitude",
         [](Files& f) {
             return UpdateArgs(f, {"--cycles", "3", "--amplitude", "1e39"});
         },
         "--amplitude 1e39 is out of range: beyond single precision"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        Files f(m);
        const std::vector<std::string> args = c.prepare(f);
        const auto before = [&] {
            std::map<std::string, std::vector<uint8_t>> files;
            for (const auto& entry : std::filesystem::directory_iterator(f.folder.Path())) {
                files[entry.path().filename().string()] = testing::ReadBytes(entry.path());
            }
            return files;
        };
        const auto snapshot = before();
        const VerbRun r = RunVerb(app::RunUpdateVerb, args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.starts_with("stimresp update: ")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(before(), snapshot);
    }
}

TEST(RawDataVerb, WritesTheSamplesAndReplacesAnOlderWorkbook) {
    const testing::Measurement m = testing::MakeMeasurement(700, 7);
    const Files f(m);
    const std::string out = (f.folder / "raw data.xlsx").string();
    for (int pass = 0; pass < 2; ++pass) {
        const VerbRun r = RunVerb(app::RunRawDataVerb, {"--ai", f.ai, "--ao", f.ao, "--out", out});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "wrote 700 samples to the workbook " + out + "\n");
    }
    // The values as the text files hold them, in single precision.
    const std::vector<float> stimulus = app::ReadSampleFile(f.ao, 32766);
    const std::vector<float> response = app::ReadSampleFile(f.ai, 32766);
    auto saved = xlsx::ReadWorkbook(out);
    const engine::Sheet& sheet = saved->SheetAt(0);
    EXPECT_EQ(sheet.UsedRange(), (engine::RangeAddress{{2, 1}, {701, 3}}));
    for (int i = 0; i < 700; ++i) {
        ASSERT_EQ(sheet.CachedValue({i + 2, 1}), engine::Value::Number(i + 1));
        ASSERT_EQ(sheet.CachedValue({i + 2, 2}), engine::Value::Number(stimulus[i]));
        ASSERT_EQ(sheet.CachedValue({i + 2, 3}), engine::Value::Number(response[i]));
    }
}

TEST(RawDataVerb, BadInputIsOneLineAndChangesNoFile) {
    const testing::Measurement m = testing::MakeMeasurement(100, 1);
    const BadInput cases[] = {
        {"lengths differ",
         [](Files& f) {
             Files::Write(f.ao, std::vector<float>(99, 0.5f));
             return std::vector<std::string>{"--ai", f.ai,    "--ao",
                                             f.ao,   "--out", (f.folder / "raw.xlsx").string()};
         },
         "has 100 lines but"},
        {"a folder that is not there",
         [](Files& f) {
             return std::vector<std::string>{
                 "--ai", f.ai, "--ao", f.ao, "--out", (f.folder / "no" / "raw.xlsx").string()};
         },
         "saving the raw-data workbook failed"},
        {"a file that is not a workbook",
         [](Files& f) {
             return std::vector<std::string>{"--ai", f.ai, "--ao", f.ao, "--out", f.ai};
         },
         "saving the raw-data workbook failed"},
        {"more than 32766 samples",
         [](Files& f) {
             Files::Write(f.ai, std::vector<float>(32767, 0.5f));
             return std::vector<std::string>{"--ai", f.ai,    "--ao",
                                             f.ao,   "--out", (f.folder / "raw.xlsx").string()};
         },
         "ai.txt"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        Files f(m);
        const std::vector<std::string> args = c.prepare(f);
        const std::vector<uint8_t> ai = testing::ReadBytes(f.ai);
        const VerbRun r = RunVerb(app::RunRawDataVerb, args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(testing::ReadBytes(f.ai), ai);
        EXPECT_FALSE(std::filesystem::exists(f.folder / "raw.xlsx"));
    }
}

}  // namespace
}  // namespace stimresp::spreadsheet
