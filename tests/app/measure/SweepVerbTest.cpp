// stimresp sweep in the test process, on the simulated board's virtual clock: the accuracy
// of the four circuits' sweeps against their exact responses as the board samples them,
// the summary's corners and peak, the crest phase beside the DFT's, the CSV, JSON and text
// output, the workbook's log, and the Bode plots of devices 0 and 2 saved into the build
// folder (sweep-device0.png, sweep-device2.png).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "VerbTestSupport.h"
#include "app/Verbs.h"
#include "app/measure/BoardClock.h"
#include "app/measure/SweepPlan.h"
#include "spreadsheet/engine/Sheet.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/xlsx/WorkbookFile.h"
#include "support/CircuitResponse.h"

namespace stimresp::app::measure {
namespace {

using testing::BuildFolder;
using testing::CsvTable;
using testing::ReadCsv;
using testing::RunVerb;
using testing::TestFolder;
using testing::VerbRun;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::VirtualBoardEnvironment);

struct Distance {
    double gainDb = 0;
    double phaseDegrees = 0;
};

// One sweep through the verb: its CSV and its JSON object, whose points give the board's
// rate and frequency of each row that the references need.
struct Sweep {
    VerbRun run;
    CsvTable csv;
    nlohmann::json json;

    double BoardRate(size_t i) const { return json["points"][i]["board_rate_hz"].get<double>(); }
    double BoardFrequency(size_t i) const {
        return json["points"][i]["board_frequency_hz"].get<double>();
    }
    double SamplesPerCycle(size_t i) const {
        return json["points"][i]["samples"].get<double>() /
               json["points"][i]["cycles"].get<double>();
    }
    bool Refined(size_t i) const { return csv.rows[i].at("flags") == "refined"; }
};

Sweep RunSweep(int device, double from, double to, GridSpacing spacing, int count,
               const std::string& amplitude, const TestFolder& folder,
               std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--device",
                                     std::to_string(device),
                                     "--from",
                                     std::to_string(from),
                                     "--to",
                                     std::to_string(to),
                                     spacing == GridSpacing::Points ? "--points" : "--per-decade",
                                     std::to_string(count),
                                     "--amplitude",
                                     amplitude,
                                     "--csv",
                                     folder / "sweep.csv",
                                     "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    Sweep sweep;
    sweep.run = RunVerb(RunSweepVerb, args);
    sweep.csv = ReadCsv(folder / "sweep.csv");
    if (sweep.run.code == 0) {
        sweep.json = nlohmann::json::parse(sweep.run.out);
    }
    return sweep;
}

// The largest distances of the points without a flag (but refined) from the circuit's
// sampled (or analog) response, every point beyond the bounds reported.
Distance Worst(const Sweep& sweep, test::Circuit circuit, bool analog, double boundDb,
               double boundDegrees) {
    Distance worst;
    for (size_t i = 0; i < sweep.csv.rows.size(); ++i) {
        if (!sweep.csv.rows[i].at("flags").empty() && !sweep.Refined(i)) {
            continue;
        }
        const double f = sweep.BoardFrequency(i);
        const std::complex<double> g = analog
                                           ? test::AnalogResponse(circuit, f)
                                           : test::SampledResponse(circuit, f, sweep.BoardRate(i));
        const double db = std::abs(sweep.csv.Number(i, "gain_db") - test::Decibels(g));
        const double deg = std::abs(test::PhaseDifference(
            sweep.csv.Number(i, "dft_phase_deg_lag_negative"), test::Degrees(g)));
        EXPECT_LE(db, boundDb) << "at " << f << " Hz";
        EXPECT_LE(deg, boundDegrees) << "at " << f << " Hz";
        worst.gainDb = std::max(worst.gainDb, db);
        worst.phaseDegrees = std::max(worst.phaseDegrees, deg);
    }
    return worst;
}

// The crest phase against the circuit's true lag (sampled response), over the points that
// have one (at many samples per cycle the crest rule finds flat tops and often none), and
// the CSV's crest error beside it. Returns the largest distance and how many points have
// a crest phase.
std::pair<double, size_t> WorstCrest(const Sweep& sweep, test::Circuit circuit) {
    double worst = 0.0;
    size_t found = 0;
    for (size_t i = 0; i < sweep.csv.rows.size(); ++i) {
        const std::string& crest = sweep.csv.rows[i].at("crest_phase_deg_lag_positive");
        if (crest.empty()) {
            EXPECT_TRUE(sweep.csv.rows[i].at("crest_error_deg").empty());
            continue;
        }
        ++found;
        const double lag = -test::Degrees(
            test::SampledResponse(circuit, sweep.BoardFrequency(i), sweep.BoardRate(i)));
        worst = std::max(worst, std::abs(test::PhaseDifference(std::stod(crest), lag)));
        // The CSV's crest error is the crest less the negated DFT phase.
        EXPECT_NEAR(sweep.csv.Number(i, "crest_error_deg"),
                    test::PhaseDifference(std::stod(crest),
                                          -sweep.csv.Number(i, "dft_phase_deg_lag_negative")),
                    1e-9);
    }
    return {worst, found};
}

struct AccuracyCase {
    const char* name;
    int device;
    test::Circuit circuit;
    const char* amplitude;  // the resonance's gain of 5 needs half a volt within the 5 V input
    double boundDb;
    double boundDegrees;
};

void PrintTo(const AccuracyCase& c, std::ostream* os) {
    *os << c.name;
}

class SweepAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

// Device 0, 1, 2 and 3 from 10 Hz to 20 kHz in 31 points and the refined ones: every point
// without a flag, each within the bounds of the sampled response and within 0.15 dB and
// 0.5 degrees of the analog one; the summary's readings per circuit.
TEST_P(SweepAccuracy, FullSweepMatchesTheSampledResponse) {
    const AccuracyCase& c = GetParam();
    TestFolder folder;
    const std::string png =
        (BuildFolder() / ("sweep-device" + std::to_string(c.device) + ".png")).string();
    const Sweep sweep =
        RunSweep(c.device, 10, 20000, GridSpacing::Points, 31, c.amplitude, folder, {"--png", png});
    ASSERT_EQ(sweep.run.code, 0) << sweep.run.err;
    // The grid's 31 points in the plan's order, with the refined ones among them.
    const std::vector<PlannedPoint> plan =
        PlanSweep({10, 20000, GridSpacing::Points, 31}, OnSimulatedBoard());
    ASSERT_EQ(sweep.json["points"].size(), sweep.csv.rows.size());
    size_t grid = 0;
    for (size_t i = 0; i < sweep.csv.rows.size(); ++i) {
        EXPECT_EQ(sweep.json["points"][i]["gain_db"].get<double>(), sweep.csv.Number(i, "gain_db"));
        if (sweep.Refined(i)) {
            continue;
        }
        ASSERT_LT(grid, plan.size());
        EXPECT_EQ(sweep.csv.rows[i].at("flags"), "") << "at " << sweep.BoardFrequency(i);
        EXPECT_EQ(static_cast<float>(sweep.csv.Number(i, "frequency_hz")),
                  plan[grid].actualFrequency);
        ++grid;
    }
    EXPECT_EQ(grid, 31U);
    const Distance sampled = Worst(sweep, c.circuit, false, c.boundDb, c.boundDegrees);
    const Distance analog = Worst(sweep, c.circuit, true, 0.15, 0.5);
    const auto [crest, found] = WorstCrest(sweep, c.circuit);
    std::cout << c.name << ": to the sampled response " << sampled.gainDb << " dB, "
              << sampled.phaseDegrees << " degrees; to the analog response " << analog.gainDb
              << " dB, " << analog.phaseDegrees << " degrees; crest phase at " << found << " of "
              << sweep.csv.rows.size() << " points, worst " << crest << " degrees from the lag\n";

    const nlohmann::json& summary = sweep.json["summary"];
    const auto corner = [&](size_t i) {
        return summary["corners"][i]["frequency_hz"].get<double>();
    };
    switch (c.circuit) {
        case test::Circuit::RcLowPass:
            ASSERT_EQ(summary["corners"].size(), 1U);
            EXPECT_NEAR(corner(0), 1000.0, 3.0);
            EXPECT_EQ(summary["pass_band_at"], "low_end");
            EXPECT_TRUE(summary["peak_gain_db"].is_null());
            EXPECT_NEAR(summary["bandwidth_hz"].get<double>(), corner(0), 1e-9);
            break;
        case test::Circuit::Wire:
            EXPECT_TRUE(summary["corners"].empty());
            EXPECT_TRUE(summary["peak_gain_db"].is_null());
            break;
        case test::Circuit::ResonantLowPass:
            // 14.02 dB at 1979.9 Hz, refined.
            EXPECT_NEAR(summary["peak_gain_db"].get<double>(), 14.023, 0.05);
            EXPECT_NEAR(summary["peak_frequency_hz"].get<double>(), 1979.9, 0.002 * 1979.9);
            break;
        case test::Circuit::HighPass:
            ASSERT_EQ(summary["corners"].size(), 1U);
            EXPECT_NEAR(corner(0), 100.0, 0.3);
            EXPECT_TRUE(summary["peak_gain_db"].is_null());
            EXPECT_EQ(summary["pass_band_at"], "high_end");
            EXPECT_FALSE(summary["corners"][0]["falling"].get<bool>());
            break;
    }
    std::cout << c.name << " summary: " << summary.dump() << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Devices, SweepAccuracy,
    ::testing::Values(AccuracyCase{"device0", 0, test::Circuit::RcLowPass, "1", 0.05, 0.5},
                      AccuracyCase{"device1", 1, test::Circuit::Wire, "1", 0.02, 0.2},
                      AccuracyCase{"device2", 2, test::Circuit::ResonantLowPass, "0.5", 0.05, 0.5},
                      AccuracyCase{"device3", 3, test::Circuit::HighPass, "1", 0.05, 0.5}),
    [](const ::testing::TestParamInfo<AccuracyCase>& info) { return info.param.name; });

// The resonance's peak, from a dense sweep around it. A Q of 5 peaks at
// f0 sqrt(1 - 1 / (2 Q^2)) = 1979.9 Hz (1.005 % below f0 = 2 kHz) with
// Q / sqrt(1 - 1 / (4 Q^2)) = 14.02 dB, where f0 itself shows 20 log10(5) = 13.98 dB; the
// sampled response peaks a little lower still. So the peak is checked against the sampled
// response's own maximum (found on a fine grid at the rate of the point nearest it), not
// against 2 kHz, and its gain against 13.98 dB within 0.1 dB.
TEST(SweepVerb, ResonancePeaksAtTheSampledResponsesMaximum) {
    TestFolder folder;
    const Sweep sweep = RunSweep(2, 1000, 4000, GridSpacing::PerDecade, 100, "0.5", folder);
    ASSERT_EQ(sweep.run.code, 0) << sweep.run.err;
    Worst(sweep, test::Circuit::ResonantLowPass, false, 0.05, 0.5);
    size_t nearest = 0;
    for (size_t i = 0; i < sweep.csv.rows.size(); ++i) {
        if (std::abs(sweep.BoardFrequency(i) - 1980.0) <
            std::abs(sweep.BoardFrequency(nearest) - 1980.0)) {
            nearest = i;
        }
    }
    double bestHz = 0.0;
    double bestDb = -100.0;
    for (double f = 1900.0; f <= 2100.0; f += 0.05) {
        const double db = test::Decibels(
            test::SampledResponse(test::Circuit::ResonantLowPass, f, sweep.BoardRate(nearest)));
        if (db > bestDb) {
            bestDb = db;
            bestHz = f;
        }
    }
    const nlohmann::json& summary = sweep.json["summary"];
    const double peakHz = summary["peak_frequency_hz"].get<double>();
    const double peakDb = summary["peak_gain_db"].get<double>();
    EXPECT_NEAR(peakHz, bestHz, 0.002 * bestHz);
    EXPECT_NEAR(peakDb, bestDb, 0.05);
    EXPECT_NEAR(peakDb, 20.0 * std::log10(5.0), 0.1);
    std::cout << "device 2 peak " << peakDb << " dB at " << peakHz << " Hz ("
              << 100.0 * (peakHz - 2000.0) / 2000.0 << " % from 2 kHz); sampled maximum " << bestDb
              << " dB at " << bestHz << " Hz\n";
}

// Where the workbook's crest analysis fails (flat tops at many samples per cycle: no crest
// phase, or one turns off), the readouts say so instead of its raw value, and every phase
// they show lies within -180 (exclusive) to 180 with a lag negative; the CSV keeps the
// workbook's own value in its column and gives the readout in one of its own.
TEST(SweepVerb, ReadoutsShowPhasesWithinATurnAndAFailedCrestPhaseAsFailed) {
    TestFolder folder;
    const std::string csv = folder / "low.csv";
    const VerbRun r = RunVerb(RunSweepVerb, {"--device", "0", "--from", "10", "--to", "100",
                                             "--points", "6", "--csv", csv});
    ASSERT_EQ(r.code, 0) << r.err;
    const CsvTable table = ReadCsv(csv);
    std::istringstream text(r.out);
    std::string line;
    std::getline(text, line);  // the heading
    size_t failed = 0;
    for (size_t row = 0; std::getline(text, line) && !line.empty(); ++row) {
        SCOPED_TRACE(line);
        std::istringstream fields(line);
        std::string frequency, gain, dft, crest;
        fields >> frequency >> gain >> dft >> crest;
        ASSERT_LT(row, table.rows.size());
        const std::map<std::string, std::string>& values = table.rows[row];
        const std::string raw = values.at("crest_phase_deg_lag_positive");
        const std::string readout = values.at("crest_phase_deg_lag_negative");
        const bool withinATurn = !raw.empty() && std::abs(std::stod(raw)) <= 180.0;
        EXPECT_EQ(crest == "failed", !withinATurn);
        EXPECT_EQ(readout.empty(), !withinATurn);
        if (withinATurn) {
            EXPECT_NEAR(std::stod(crest), -std::stod(raw), 0.005);
            EXPECT_NEAR(std::stod(readout), -std::stod(raw), 1e-9);
        }
        failed += withinATurn ? 0 : 1;
        EXPECT_GT(std::stod(dft), -180.0);
        EXPECT_LE(std::stod(dft), 180.0);
    }
    EXPECT_GT(failed, 0U) << "no point where the crest analysis failed: the case shows nothing";
}

// The text output: the points, the summary, the files; the progress on stderr, one line
// per point when stderr is not a terminal.
TEST(SweepVerb, PrintsThePointsAndTheSummaryWithOneProgressLinePerPoint) {
    TestFolder folder;
    const VerbRun r = RunVerb(RunSweepVerb, {"--device", "0", "--from", "100", "--to", "10000",
                                             "--points", "5", "--csv", folder / "a.csv"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("frequency (Hz)  gain (dB)  DFT phase  crest phase  flags\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Pass-band gain: "), std::string::npos);
    EXPECT_NE(r.out.find("-3 dB corner: "), std::string::npos);
    EXPECT_NE(r.out.find("files: " + (folder / "a.csv") + "\n"), std::string::npos);
    std::istringstream lines(r.err);
    std::vector<std::string> progress;
    for (std::string line; std::getline(lines, line);) {
        progress.push_back(line);
    }
    // The grid's points, then the refined ones around the corner.
    ASSERT_GT(progress.size(), 5U) << r.err;
    EXPECT_TRUE(progress[0].starts_with("point 1 of 5: 100 Hz, ")) << progress[0];
    // 10 kHz at the highest rate: the rate box holds 333333 where the board runs at
    // 333333.3, so the panel's frequency is a millionth below the board's 10 kHz.
    EXPECT_TRUE(progress[4].starts_with("point 5 of 5: 9999.99 Hz, ")) << progress[4];
    for (size_t i = 5; i < progress.size(); ++i) {
        EXPECT_TRUE(progress[i].starts_with("refined point " + std::to_string(i - 4) + ": 100"))
            << progress[i];
    }
    EXPECT_NE(r.out.find(std::to_string(progress.size() - 5) + " refined points measured"),
              std::string::npos)
        << r.out;
}

// --distortion on device 4 (a soft clip of 1 % third harmonic at 1 V, then the RC): the
// THD is a|H(3f)| / ((1 - 0.03)|H(f)|) of the circuit as the board samples it, so it
// falls from 1.03 % (-39.7 dB) at low frequencies towards a third of it as the RC takes
// the third harmonic down more than the fundamental; the CSV gets its five columns.
TEST(SweepVerb, DistortionGivesTheThdOfEveryPoint) {
    TestFolder folder;
    const std::string csv = folder / "thd.csv";
    const VerbRun r =
        RunVerb(RunSweepVerb, {"--device", "4", "--from", "20", "--to", "5000", "--per-decade", "3",
                               "--distortion", "--csv", csv, "--png", folder / "thd.png"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("crest phase  THD (dB)  SNR (dB)  flags\n"), std::string::npos);
    const CsvTable table = ReadCsv(csv);
    ASSERT_GE(table.rows.size(), 8U);
    double previous = 0.0;
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const auto& row = table.rows[i];
        SCOPED_TRACE(row.at("frequency_hz"));
        const double f = std::stod(row.at("frequency_hz"));
        const double rate = std::stod(row.at("rate_hz"));
        const double expected =
            20.0 *
            std::log10(0.01 *
                       std::abs(test::SampledResponse(test::Circuit::RcLowPass, 3 * f, rate)) /
                       (0.97 * std::abs(test::SampledResponse(test::Circuit::RcLowPass, f, rate))));
        const double thd = std::stod(row.at("thd_db"));
        EXPECT_NEAR(thd, expected, 0.05);
        EXPECT_NEAR(std::stod(row.at("thd_percent")), 100.0 * std::pow(10.0, thd / 20.0), 1e-9);
        EXPECT_GT(std::stod(row.at("snr_db")), 60.0);
        EXPECT_FALSE(row.at("thd_plus_noise_db").empty());
        if (i > 0) {
            EXPECT_LT(thd, previous + 0.01);
        }
        previous = thd;
    }
}

TEST(SweepVerb, HelpGivesThePlanRuleAndTheSigns) {
    const VerbRun r = RunVerb(RunSweepVerb, {"--help"});
    EXPECT_EQ(r.code, 0);
    std::string flat = r.out;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    EXPECT_NE(flat.find(SweepPlanRule(SimulatedBoardClock()).substr(0, 60)), std::string::npos);
    EXPECT_NE(flat.find("measures the circuit, not the sampling"), std::string::npos);
    EXPECT_NE(flat.find("flagged held-output"), std::string::npos);
    EXPECT_NE(flat.find("counts a lag as positive"), std::string::npos);
    EXPECT_NE(flat.find("so a lag is negative"), std::string::npos);
}

// The workbook logs every point: Sheet2 holds them sorted by frequency, each row within
// 0.05 dB and 0.5 degrees of the sweep's DFT readouts (a lag positive, as the log counts
// it), both charts over exactly those rows; the analysis sheet holds the last point
// measured.
TEST(SweepVerb, LogsEveryPointInTheLayoutWorkbook) {
    TestFolder folder;
    const std::string layout = folder / "layout.xlsx";
    const Sweep sweep =
        RunSweep(0, 10, 20000, GridSpacing::Points, 31, "1", folder, {"--layout", layout});
    ASSERT_EQ(sweep.run.code, 0) << sweep.run.err;
    EXPECT_EQ(sweep.json["files"], nlohmann::json::array({folder / "sweep.csv", layout}));
    const auto book = spreadsheet::xlsx::ReadWorkbook(layout);
    const spreadsheet::engine::Sheet& log = book->SheetAt(1);
    // The grid's 31 points and the refined ones.
    const size_t n = sweep.csv.rows.size();
    ASSERT_GT(n, 31U);
    bool lastMeasuredFound = false;
    for (size_t i = 0; i < n; ++i) {
        const int row = static_cast<int>(i) + 2;
        SCOPED_TRACE("row " + std::to_string(row));
        ASSERT_TRUE(log.CachedValue({row, 1}).IsNumber());
        // The CSV gives the single-precision frequency in its shortest text.
        EXPECT_EQ(static_cast<float>(log.CachedValue({row, 1}).AsNumber()),
                  static_cast<float>(sweep.csv.Number(i, "frequency_hz")));
        // The log agrees with the sweep's DFT readouts: the workbook's own crest values
        // where they are that near, else the DFT's (flat tops at many samples a cycle).
        ASSERT_TRUE(log.CachedValue({row, 3}).IsNumber());
        ASSERT_TRUE(log.CachedValue({row, 5}).IsNumber());
        EXPECT_NEAR(20.0 * std::log10(log.CachedValue({row, 3}).AsNumber()),
                    sweep.csv.Number(i, "gain_db"), 0.05);
        EXPECT_NEAR(test::PhaseDifference(log.CachedValue({row, 5}).AsNumber(),
                                          -sweep.csv.Number(i, "dft_phase_deg_lag_negative")),
                    0.0, 0.5);
        // The analysis sheet's frequency cell is the last point measured, a refined one.
        lastMeasuredFound =
            lastMeasuredFound ||
            (sweep.Refined(i) && std::abs(book->SheetAt(0).CachedValue({14, 14}).AsNumber() -
                                          sweep.csv.Number(i, "frequency_hz")) < 1e-3);
    }
    EXPECT_TRUE(lastMeasuredFound);
    const int end = static_cast<int>(n) + 2;
    EXPECT_TRUE(log.CachedValue({end, 1}).IsEmpty());
    ASSERT_EQ(log.Charts().size(), 2U);
    for (const auto& chart : log.Charts()) {
        EXPECT_EQ(chart.series.at(0).xValues,
                  (spreadsheet::engine::SheetArea{"Sheet2", 2, 1, end - 1, 1}));
    }
    EXPECT_EQ(sweep.json["summary"]["dft_logged_points"].get<size_t>() > 0, true);

    // The sweep's device beside the log.
    EXPECT_EQ(log.CachedValue({1, 6}).AsText(), "Device");
    EXPECT_EQ(log.CachedValue({2, 6}).AsNumber(), 0.0);

    // A second sweep of the same device into the same workbook says what the log holds,
    // replaces the rows of its frequencies and keeps the others.
    const Sweep again =
        RunSweep(0, 100, 1000, GridSpacing::Points, 3, "1", folder, {"--layout", layout});
    ASSERT_EQ(again.run.code, 0) << again.run.err;
    EXPECT_NE(again.run.err.find("note: " + layout + "'s log already holds " + std::to_string(n) +
                                 " points from 10 Hz to 20000 Hz of device 0; this sweep's "
                                 "points join them (--reset-log starts it anew)\n"),
              std::string::npos)
        << again.run.err;
    EXPECT_FALSE(
        spreadsheet::xlsx::ReadWorkbook(layout)->SheetAt(1).CachedValue({end, 1}).IsEmpty());
    // A sweep of another device is refused before anything is measured, the workbook left
    // as it was; with --reset-log it starts the log anew.
    const std::string before = testing::ReadFile(layout);
    const Sweep other =
        RunSweep(2, 100, 1000, GridSpacing::Points, 3, "0.5", folder, {"--layout", layout});
    EXPECT_EQ(other.run.code, 2);
    EXPECT_NE(other.run.err.find("stimresp sweep: " + layout + ": its log holds " +
                                 std::to_string(n + 3) +
                                 " points from 10 Hz to 20000 Hz of device 0, and this sweep is "
                                 "of device 2: pass --reset-log to start it anew, or another "
                                 "--layout\n"),
              std::string::npos)
        << other.run.err;
    EXPECT_EQ(testing::ReadFile(layout), before);
    const Sweep reset = RunSweep(2, 100, 1000, GridSpacing::Points, 3, "0.5", folder,
                                 {"--layout", layout, "--reset-log"});
    ASSERT_EQ(reset.run.code, 0) << reset.run.err;
    const auto cleared = spreadsheet::xlsx::ReadWorkbook(layout);
    EXPECT_FALSE(cleared->SheetAt(1).CachedValue({4, 1}).IsEmpty());
    EXPECT_TRUE(cleared->SheetAt(1).CachedValue({5, 1}).IsEmpty());
    EXPECT_EQ(cleared->SheetAt(1).CachedValue({2, 6}).AsNumber(), 2.0);
}

}  // namespace
}  // namespace stimresp::app::measure
